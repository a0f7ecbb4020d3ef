// Parameter and model recovery: subjects simulated on a design with known parameters,
// every model fitted back, and how well the truth returns (correlations with their
// intervals, slopes, bias, fits at a bound, trade-offs, the confusion matrix), with
// the design check's verdicts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "analyse/models/run_seeds.h"
#include "analyse/models/recovery_parts.h"

namespace models {

// The scale a parameter is compared on: log for scale parameters.
double compared(const ParameterTraits &p, double value) {
    // For a scale parameter the value must be positive: std::log gives -inf at zero and NaN below
    // it, and either then carries into pearson and the bias.
    return p.log_scale ? std::log(value) : value;
}

namespace {

// The sums of squares and products of x and y about their means, over n >= 2 pairs.
struct CentredSums {
    double xx = 0, xy = 0, yy = 0;
};
// Two passes, the means first and the deviations after, which avoids the cancellation of summing
// raw squares. Only x.size() is read, so y must be at least as long as x. Example: x = {1, 2, 3},
// y = {2, 4, 6} gives means 2 and 4, xx = 2, xy = 4, yy = 8.
CentredSums centred_sums(const std::vector<double> &x, const std::vector<double> &y) {
    const size_t n = x.size();
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    CentredSums s;
    for (size_t i = 0; i < n; ++i) {
        s.xy += (x[i] - mx) * (y[i] - my);
        s.xx += (x[i] - mx) * (x[i] - mx);
        s.yy += (y[i] - my) * (y[i] - my);
    }
    return s;
}

} // namespace

double pearson(const std::vector<double> &x, const std::vector<double> &y) {
    if (x.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const CentredSums s = centred_sums(x, y);
    // A column that does not vary has a zero sum of squares; NaN is returned in place of a
    // division by zero. With the sums above, r = 4 / sqrt(2 * 8) = 1.
    if (s.xx <= 0 || s.yy <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    return s.xy / std::sqrt(s.xx * s.yy);
}

double least_squares_slope(const std::vector<double> &x, const std::vector<double> &y) {
    if (x.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const CentredSums s = centred_sums(x, y);
    // The slope of the recovered values on the true ones: 4 / 2 = 2 in the example above. A slope
    // of 1 with zero bias means the fits return the truth on the compared scale.
    return s.xx > 0 ? s.xy / s.xx : std::numeric_limits<double>::quiet_NaN();
}

// True parameters drawn over the model's recovery ranges (log-uniform for scales).
std::vector<double> draw_truth(const ModelTraits &traits, std::mt19937_64 &rng) {
    // One uniform draw per parameter, in the parameters' order. For a log-scale range of 0.1 to
    // 10, u = 0.5 gives exp of the mid-point of the logs, which is 1, the geometric mean.
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> truth;
    for (const ParameterTraits &p : traits.parameters) {
        const double u = uniform(rng);
        if (p.log_scale)
            truth.push_back(std::exp(std::log(p.sim_lower) +
                                     u * (std::log(p.sim_upper) - std::log(p.sim_lower))));
        else
            truth.push_back(p.sim_lower + u * (p.sim_upper - p.sim_lower));
    }
    return truth;
}

// The column of parameter `i` over subjects, on its compared scale.
std::vector<double> column(const ParameterTraits &p, const std::vector<std::vector<double>> &rows,
                           size_t i) {
    std::vector<double> values;
    for (const std::vector<double> &row : rows)
        values.push_back(compared(p, row[i]));
    return values;
}

ModelRecovery gather_model(ModelKind kind, size_t fitted_index,
                           const std::vector<std::vector<double>> &truth,
                           const std::vector<SubjectFits> &fits, size_t first, size_t count) {
    const ModelTraits &traits = model_traits(kind);
    ModelRecovery r;
    r.kind = kind;
    std::vector<int> bound_counts(traits.parameters.size(), 0);
    double trials = 0;
    // fitted_index picks which model's fit is read for every subject; recover_study passes the
    // generating model's own position, so this measures a model recovering its own parameters.
    for (size_t s = first; s < first + count; ++s) {
        const ModelFit &fit = fits[s].fits[fitted_index];
        r.truth.push_back(truth[s]);
        r.recovered.push_back(fit.parameters);
        r.recovered_at_bound.push_back(fit.at_bound);
        for (size_t i = 0; i < traits.parameters.size(); ++i)
            bound_counts[i] += fit.at_bound[i] ? 1 : 0;
        trials += fit.trials;
    }
    r.mean_trials = count > 0 ? trials / count : 0;
    for (size_t i = 0; i < traits.parameters.size(); ++i) {
        const ParameterTraits &p = traits.parameters[i];
        // Bias and slope are taken on the compared scale, so for a scale parameter a bias of 0.1
        // means a ratio of exp(0.1), about 1.105.
        const std::vector<double> t = column(p, r.truth, i), f = column(p, r.recovered, i);
        ParameterRecovery pr;
        pr.name = p.name;
        pr.log_scale = p.log_scale;
        pr.subjects = static_cast<int>(t.size());
        pr.correlation = pearson(t, f);
        const CorrelationInterval interval = correlation_interval(pr.correlation, pr.subjects);
        pr.r_low = interval.low;
        pr.r_high = interval.high;
        double bias = 0;
        for (size_t s = 0; s < t.size(); ++s)
            bias += f[s] - t[s];
        // With no subjects the bias is 0, while the correlation, its interval and the slope come
        // out NaN.
        pr.bias = t.empty() ? 0 : bias / t.size();
        pr.slope = least_squares_slope(t, f);
        pr.at_bound = bound_counts[i];
        r.parameters.push_back(pr);
    }
    const size_t k = traits.parameters.size();
    // The diagonal is fixed at 1. Off the diagonal, the correlation between two recovered columns
    // across subjects shows trade-offs between parameters. Each pair is computed in both orders.
    r.recovered_correlations.assign(k, std::vector<double>(k, 1.0));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j)
            if (i != j)
                r.recovered_correlations[i][j] =
                    pearson(column(traits.parameters[i], r.recovered, i),
                            column(traits.parameters[j], r.recovered, j));
    return r;
}

RecoveryStudy simulate_recovery_subjects(const ExperimentConfig &config,
                                         const std::vector<ModelKind> &kinds, size_t n,
                                         std::uint64_t seed, const Progress &simulated) {
    RecoveryStudy study;
    // Subjects are stored model by model, so subject s of the g-th kind sits at g * n + s;
    // recover_study and gather_model rely on this layout.
    for (ModelKind kind : kinds)
        for (size_t s = 0; s < n; ++s) {
            // The seed uses the kind's enumerator value and s, not the kind's position in `kinds`,
            // so a subject's draws do not depend on which other models are listed. The same rng
            // first draws the truth, then gives the simulation its seed.
            std::mt19937_64 rng(derive_seed(seed, static_cast<std::uint64_t>(kind), s));
            study.truth.push_back(draw_truth(model_traits(kind), rng));
            study.subjects.push_back(simulate_subject(kind, study.truth.back(), config, rng()));
            if (simulated)
                simulated(study.subjects.size(), kinds.size() * n);
        }
    return study;
}

RecoveryResult recover_study(const ExperimentConfig &config, const RecoveryOptions &options,
                             const std::vector<ModelKind> &kinds, const RecoveryStudy &study) {
    RecoveryResult result;
    result.config = config;
    result.subjects = options.subjects;
    result.kinds = kinds;
    // This n must equal the n used for simulating, so that `study` holds models * n subjects; a
    // negative count becomes 0.
    const size_t n = static_cast<size_t>(std::max(0, options.subjects));
    const size_t models = result.kinds.size();
    const std::vector<std::vector<double>> &truth = study.truth;

    FitOptions fit = options.fit;
    // The fits get a seed of their own, derived from the run seed, so their starting points are
    // fixed by options.seed yet differ from the simulation's draws.
    fit.seed = recovery_fit_seed(options.seed);
    const std::vector<SubjectFits> fits = fit_subjects(study.subjects, result.kinds, fit);

    result.confusion.assign(models, std::vector<double>(models, 0.0));
    for (size_t g = 0; g < models; ++g) {
        result.models.push_back(gather_model(result.kinds[g], g, truth, fits, g * n, n));
        std::vector<int> best_counts(models, 0);
        // A subject whose best is negative counts towards no column, so a confusion row can sum to
        // less than 1. Example: with n = 50, if 40 subjects are best fitted by their own model,
        // the diagonal entry is 0.8.
        for (size_t s = g * n; s < (g + 1) * n; ++s)
            if (fits[s].best >= 0)
                ++best_counts[fits[s].best];
        // The n > 0 test avoids a division by zero; with no subjects the rows stay all zero.
        for (size_t f = 0; f < models && n > 0; ++f)
            result.confusion[g][f] = static_cast<double>(best_counts[f]) / n;
    }
    return result;
}

RecoveryResult run_recovery(const ExperimentConfig &config, const RecoveryOptions &options) {
    // An empty list of kinds means every model.
    const std::vector<ModelKind> kinds = options.kinds.empty() ? all_models() : options.kinds;
    const size_t n = static_cast<size_t>(std::max(0, options.subjects));
    return recover_study(
        config, options, kinds,
        simulate_recovery_subjects(config, kinds, n, options.seed, options.simulated));
}

// The Fisher transform: atanh(r) has a standard error near 1 / sqrt(n - 3). Example: r = 0.8 and n
// = 28 give z = 1.0986 and half = 1.96 / 5 = 0.392, so the interval is tanh(0.7066) = 0.608 to
// tanh(1.4906) = 0.903. The clamp stops rounding past ±1 from making atanh NaN.
CorrelationInterval correlation_interval(double r, int n) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(r) || n < MIN_INTERVAL_SUBJECTS)
        return {nan, nan};
    constexpr double Z_95 = 1.959963984540054; // the standard normal's 97.5th percentile
    const double z = std::atanh(std::clamp(r, -1.0, 1.0));
    const double half = Z_95 / std::sqrt(n - 3.0);
    return {std::tanh(z - half), std::tanh(z + half)};
}

// The verdict rests on the interval's lower end, and the thresholds are tried highest first. A NaN
// r_low fails every comparison and falls through to "not identifiable".
const char *verdict_for(double r_low, int subjects) {
    if (subjects < MIN_INTERVAL_SUBJECTS)
        return "too few subjects";
    if (r_low >= WELL_IDENTIFIED)
        return "well identified";
    if (r_low >= USABLE)
        return "usable";
    if (r_low >= WEAK)
        return "weak";
    return "not identifiable";
}

const char *verdict_for(const ParameterRecovery &p) {
    return verdict_for(p.r_low, p.subjects);
}

// The verdict is matched by its text, so these strings must equal verdict_for's literals exactly.
bool verdict_is_estimable(const char *verdict) {
    return std::strcmp(verdict, "well identified") == 0 || std::strcmp(verdict, "usable") == 0;
}

std::vector<ParameterVerdict> design_check(const RecoveryResult &recovery) {
    std::vector<ParameterVerdict> verdicts;
    for (const ModelRecovery &m : recovery.models)
        for (const ParameterRecovery &p : m.parameters) {
            ParameterVerdict v;
            v.model = model_traits(m.kind).name;
            v.parameter = p.name;
            v.log_scale = p.log_scale;
            v.subjects = p.subjects;
            v.correlation = p.correlation;
            v.r_low = p.r_low;
            v.r_high = p.r_high;
            v.bias = p.bias;
            // The share of subjects whose fit ended at a bound; 0 when there are no subjects.
            v.at_bound_share = p.subjects > 0 ? static_cast<double>(p.at_bound) / p.subjects : 0;
            // mean_trials belongs to the model and is repeated for each of its parameters.
            v.mean_trials = m.mean_trials;
            v.slope = p.slope;
            v.verdict = verdict_for(p);
            verdicts.push_back(v);
        }
    return verdicts;
}

} // namespace models
