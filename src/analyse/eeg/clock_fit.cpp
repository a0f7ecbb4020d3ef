// The robust clock fit (see clock_fit.h): iteratively reweighted least squares with
// Tukey's bisquare on the recording's time minus torvex's, a small dense solve per step.
#include "analyse/eeg/clock_fit.h"

#include <algorithm>
#include <cmath>

namespace eeg {

namespace {

constexpr double BISQUARE_C = 4.685;    // the cut-off in robust scales (95 % efficiency)
constexpr double MAD_TO_SIGMA = 1.4826; // a normal distribution's sigma per MAD
constexpr int MAX_ITERATIONS = 50;
constexpr double CONVERGED_S = 1e-9; // the parameters' change, in seconds of the fit, to stop
constexpr size_t CURVE_MIN_POINTS = 10;
constexpr double CURVE_MIN_SPAN_S = 60;

// Solves the p x p system `a` x = `b` in place by Gaussian elimination with partial
// pivoting. Returns false when it is singular (a pivot below 1e-12 of the largest entry).
bool solve(std::vector<std::vector<double>> a, std::vector<double> &b) {
    const size_t p = b.size();
    double largest = 0;
    for (const std::vector<double> &row : a)
        for (double v : row)
            largest = std::max(largest, std::fabs(v));
    if (largest == 0)
        return false;
    for (size_t col = 0; col < p; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < p; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        if (std::fabs(a[pivot][col]) < 1e-12 * largest)
            return false;
        std::swap(a[pivot], a[col]);
        std::swap(b[pivot], b[col]);
        for (size_t row = col + 1; row < p; ++row) {
            const double f = a[row][col] / a[col][col];
            for (size_t k = col; k < p; ++k)
                a[row][k] -= f * a[col][k];
            b[row] -= f * b[col];
        }
    }
    for (size_t col = p; col-- > 0;) {
        for (size_t k = col + 1; k < p; ++k)
            b[col] -= a[col][k] * b[k];
        b[col] /= a[col][col];
    }
    return true;
}

// The fit's working state: the points as (u, y = r - t, part), the shape's columns.
struct Design {
    std::vector<double> u, y;
    std::vector<int> part;
    bool slope = true; // a drift column (false: one torvex time only)
    bool curve = false;
};

// The residual of point i under `m`.
double residual(const Design &d, const ClockModel &m, size_t i) {
    return d.y[i] - (m.intercept[d.part[i]] + m.b1 * d.u[i] + m.b2 * d.u[i] * d.u[i]);
}

// The starting point: the median slope of pairs half a part apart, each part's median.
void start_estimate(const Design &d, int parts, ClockModel &m) {
    std::vector<std::vector<size_t>> members(parts);
    for (size_t i = 0; i < d.u.size(); ++i)
        members[d.part[i]].push_back(i);
    std::vector<double> slopes;
    for (std::vector<size_t> &list : members) {
        std::sort(list.begin(), list.end(), [&](size_t a, size_t b) { return d.u[a] < d.u[b]; });
        const size_t half = list.size() / 2;
        for (size_t k = 0; k + half < list.size() && half > 0; ++k) {
            const double du = d.u[list[k + half]] - d.u[list[k]];
            if (du > 0)
                slopes.push_back((d.y[list[k + half]] - d.y[list[k]]) / du);
        }
    }
    m.b1 = d.slope ? median_value(slopes) : 0;
    m.b2 = 0;
    for (int k = 0; k < parts; ++k) {
        std::vector<double> offsets;
        for (size_t i : members[k])
            offsets.push_back(d.y[i] - m.b1 * d.u[i]);
        m.intercept[k] = median_value(offsets);
    }
}

// The robust scale of the residuals under `m`, at least `floor`.
double robust_scale(const Design &d, const ClockModel &m, double floor) {
    std::vector<double> e(d.u.size());
    for (size_t i = 0; i < e.size(); ++i)
        e[i] = residual(d, m, i);
    const double centre = median_value(e);
    for (double &v : e)
        v = std::fabs(v - centre);
    return std::max(MAD_TO_SIGMA * median_value(e), floor);
}

// One weighted least-squares step with bisquare weights at `sigma`; parts whose points all
// lost their weight keep their intercept. Returns false when the system is singular.
bool reweighted_step(const Design &d, int parts, double sigma, ClockModel &m,
                     double &slope_variance) {
    const size_t shape_columns = (d.slope ? 1 : 0) + (d.curve ? 1 : 0);
    std::vector<double> part_weight(parts, 0);
    std::vector<double> w(d.u.size());
    for (size_t i = 0; i < w.size(); ++i) {
        const double z = residual(d, m, i) / (BISQUARE_C * sigma);
        w[i] = std::fabs(z) < 1 ? (1 - z * z) * (1 - z * z) : 0;
        part_weight[d.part[i]] += w[i];
    }
    std::vector<int> column(parts, -1);
    size_t p = shape_columns;
    for (int k = 0; k < parts; ++k)
        if (part_weight[k] > 0)
            column[k] = static_cast<int>(p++);
    std::vector<std::vector<double>> a(p, std::vector<double>(p, 0));
    std::vector<double> b(p, 0);
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == 0)
            continue;
        double x[3];
        size_t idx[3], n = 0;
        if (d.slope)
            x[n] = d.u[i], idx[n++] = 0;
        if (d.curve)
            x[n] = d.u[i] * d.u[i], idx[n++] = d.slope ? 1 : 0;
        x[n] = 1, idx[n++] = static_cast<size_t>(column[d.part[i]]);
        for (size_t r = 0; r < n; ++r) {
            b[idx[r]] += w[i] * x[r] * d.y[i];
            for (size_t c = 0; c < n; ++c)
                a[idx[r]][idx[c]] += w[i] * x[r] * x[c];
        }
    }
    std::vector<double> unit(p, 0);
    if (d.slope) {
        unit[0] = 1;
        if (!solve(a, unit))
            return false;
        slope_variance = unit[0];
    }
    if (!solve(a, b))
        return false;
    size_t next = 0;
    m.b1 = d.slope ? b[next++] : 0;
    m.b2 = d.curve ? b[next++] : 0;
    for (int k = 0; k < parts; ++k)
        if (column[k] >= 0)
            m.intercept[k] = b[column[k]];
    return true;
}

} // namespace

double median_value(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1)
        return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<long>(middle)) + upper) /
           2;
}

double ClockModel::predict(double t, int part) const {
    const double u = (t - centre) / scale;
    return t + intercept[part] + b1 * u + b2 * u * u;
}

double ClockModel::rate(double t) const {
    const double u = (t - centre) / scale;
    return 1 + (b1 + 2 * b2 * u) / scale;
}

ClockModel fit_clock(const std::vector<ClockPoint> &points, int parts, ClockShape shape,
                     double sigma_floor) {
    ClockModel m;
    m.intercept.assign(parts, 0);
    m.has_part.assign(parts, false);
    if (points.empty() || parts <= 0)
        return m;
    double lo = points[0].t, hi = points[0].t;
    for (const ClockPoint &q : points) {
        lo = std::min(lo, q.t);
        hi = std::max(hi, q.t);
        m.has_part[q.part] = true;
    }
    m.centre = (lo + hi) / 2;
    m.scale = hi > lo ? (hi - lo) / 2 : 1;
    Design d;
    for (const ClockPoint &q : points) {
        d.u.push_back((q.t - m.centre) / m.scale);
        d.y.push_back(q.r - q.t);
        d.part.push_back(q.part);
    }
    d.slope = hi > lo;
    d.curve = shape == ClockShape::curve && points.size() >= CURVE_MIN_POINTS &&
              hi - lo >= CURVE_MIN_SPAN_S;
    start_estimate(d, parts, m);
    double slope_variance = 0;
    for (int iteration = 0; iteration < MAX_ITERATIONS; ++iteration) {
        const double sigma = robust_scale(d, m, sigma_floor);
        const ClockModel before = m;
        if (!reweighted_step(d, parts, sigma, m, slope_variance)) {
            m = before;
            break;
        }
        double change = std::fabs(m.b1 - before.b1) + std::fabs(m.b2 - before.b2);
        for (int k = 0; k < parts; ++k)
            change += std::fabs(m.intercept[k] - before.intercept[k]);
        if (change < CONVERGED_S)
            break;
    }
    m.sigma = robust_scale(d, m, sigma_floor);
    m.slope_se = m.sigma * std::sqrt(std::max(slope_variance, 0.0)) / m.scale;
    m.fitted = true;
    return m;
}

} // namespace eeg
