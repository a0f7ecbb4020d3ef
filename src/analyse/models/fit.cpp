// The maximum-likelihood fit: NLopt's BOBYQA within the bounds from several seeded
// starting points, searched in a unit box (scale parameters on the log scale); each
// model fitted to a subject, and many subjects spread over threads.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include <nlopt.hpp>

#include "analyse/models/optimiser.h"
#include "analyse/models/run_seeds.h"
#include "common/index_loop.h"

namespace models {

namespace {

// A point of the unit box this close to 0 or 1 counts as sitting on the bound.
constexpr double BOUND_MARGIN = 1e-6;
// Starting points other than the first are drawn this far inside the box.
constexpr double START_MARGIN = 0.02;

// The natural value of a parameter at position u (0..1) of its search interval: linear
// between the bounds, or on the log scale for a scale parameter.
double to_natural(const ParameterTraits &p, double u) {
    u = std::clamp(u, 0.0, 1.0);
    if (p.log_scale)
        return std::exp(std::log(p.lower) + u * (std::log(p.upper) - std::log(p.lower)));
    return p.lower + u * (p.upper - p.lower);
}

double value_at(const std::vector<double> &y, std::vector<double> &, void *data) {
    const auto &g = *static_cast<const std::function<double(const double *)> *>(data);
    return g(y.data());
}

// How far a local search goes: the starts stop at COARSE, the best of them is polished
// to FINE.
struct Tolerance {
    double x; // on the search coordinates
    double f; // on the value
};
constexpr Tolerance COARSE{1e-5, 1e-7};
constexpr Tolerance FINE{1e-9, 1e-11};

// BOBYQA's first trust-region radius on the unit box.
constexpr double INITIAL_STEP = 0.1;

// One local search of g within `box` from `y` (moved in place to where it ends);
// returns the value there.
double local_search(const std::function<double(const double *)> &g, const SearchBox &box,
                    std::vector<double> &y, Tolerance tolerance, double initial_step) {
    const unsigned n = static_cast<unsigned>(y.size());
    nlopt::opt opt(nlopt::LN_BOBYQA, n);
    opt.set_lower_bounds(box.lower);
    opt.set_upper_bounds(box.upper);
    opt.set_min_objective(value_at, const_cast<std::function<double(const double *)> *>(&g));
    opt.set_initial_step(initial_step);
    opt.set_xtol_abs(tolerance.x);
    opt.set_ftol_abs(tolerance.f);
    opt.set_maxeval(4000);
    double value = std::numeric_limits<double>::infinity();
    try {
        opt.optimize(y, value);
    } catch (const std::exception &) {
        // a round-off stop leaves the best point found in y; it is valued again below
    }
    return g(y.data());
}

// The starting points on the unit box: the middle, then points drawn with `seed`.
std::vector<std::vector<double>> unit_starts(size_t k, int starts, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> inside(START_MARGIN, 1.0 - START_MARGIN);
    std::vector<std::vector<double>> points;
    for (int s = 0; s < std::max(1, starts); ++s) {
        std::vector<double> u(k, 0.5);
        if (s > 0)
            for (double &x : u)
                x = inside(rng);
        points.push_back(u);
    }
    return points;
}

} // namespace

BoxMinimum minimise_from_points(const std::function<double(const double *)> &g,
                                const SearchBox &box,
                                const std::vector<std::vector<double>> &starts,
                                double initial_step) {
    std::vector<double> values(starts.size());
    std::vector<double> best_y;
    double best = std::numeric_limits<double>::infinity();
    for (size_t s = 0; s < starts.size(); ++s) {
        std::vector<double> y = starts[s];
        values[s] = local_search(g, box, y, COARSE, initial_step);
        if (best_y.empty() || values[s] < best) {
            best = values[s];
            best_y = y;
        }
    }
    best = local_search(g, box, best_y, FINE, initial_step);

    BoxMinimum m;
    m.x = best_y;
    for (size_t i = 0; i < best_y.size(); ++i) {
        const double margin = BOUND_MARGIN * (box.upper[i] - box.lower[i]);
        m.at_bound.push_back(best_y[i] <= box.lower[i] + margin ||
                             best_y[i] >= box.upper[i] - margin);
    }
    m.value = best;
    m.starts = static_cast<int>(starts.size());
    m.starts_at_best = static_cast<int>(std::count_if(
        values.begin(), values.end(), [best](double v) { return v - best <= BEST_TOLERANCE; }));
    return m;
}

std::vector<std::vector<double>> seeded_starts(const std::vector<ParameterTraits> &parameters,
                                               int starts, std::uint64_t seed) {
    std::vector<std::vector<double>> points = unit_starts(parameters.size(), starts, seed);
    for (std::vector<double> &point : points)
        for (size_t i = 0; i < point.size(); ++i)
            point[i] = to_natural(parameters[i], point[i]);
    return points;
}

BoxMinimum minimise_in_box(const std::function<double(const double *)> &f,
                           const std::vector<ParameterTraits> &parameters, int starts,
                           std::uint64_t seed) {
    const size_t k = parameters.size();
    const std::function<double(const double *)> on_unit_box = [&](const double *u) {
        double natural[MAX_PARAMETERS];
        for (size_t i = 0; i < k; ++i)
            natural[i] = to_natural(parameters[i], u[i]);
        return f(natural);
    };
    const SearchBox unit{std::vector<double>(k, 0.0), std::vector<double>(k, 1.0)};
    BoxMinimum m =
        minimise_from_points(on_unit_box, unit, unit_starts(k, starts, seed), INITIAL_STEP);
    for (size_t i = 0; i < k; ++i)
        m.x[i] = to_natural(parameters[i], m.x[i]);
    return m;
}

ModelFit fit_model(ModelKind kind, const std::vector<ModelTrial> &trials, const FitOptions &options,
                   std::uint64_t start_seed) {
    const ModelTraits &traits = model_traits(kind);
    const size_t k = traits.parameters.size();
    ModelFit fit;
    fit.kind = kind;
    fit.trials = static_cast<int>(trials.size());
    if (trials.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        fit.parameters.assign(k, nan);
        fit.at_bound.assign(k, false);
        fit.nll = fit.aic = fit.bic = fit.likelihood_per_trial = nan;
        fit.starts = 0;
        return fit;
    }
    const std::function<double(const double *)> nll = [&](const double *p) {
        return negative_log_likelihood(kind, p, trials);
    };
    const int starts =
        options.starts > 0 ? options.starts : STARTS_PER_PARAMETER * static_cast<int>(k);
    const BoxMinimum m = minimise_in_box(nll, traits.parameters, starts, start_seed);
    fit.parameters = m.x;
    fit.at_bound = m.at_bound;
    fit.nll = m.value;
    fit.aic = 2 * m.value + 2.0 * k;
    fit.bic = 2 * m.value + k * std::log(static_cast<double>(fit.trials));
    fit.likelihood_per_trial = std::exp(-m.value / fit.trials);
    fit.starts = m.starts;
    fit.starts_at_best = m.starts_at_best;
    return fit;
}

// Every model in `kinds` fitted to one subject (the `subject`-th), each model's starts
// seeded from the run's seed, the subject and the model; the best model by BIC.
static SubjectFits fit_one_subject(const std::vector<ModelTrial> &trials,
                                   const std::vector<ModelKind> &kinds, const FitOptions &options,
                                   std::uint64_t subject) {
    SubjectFits result;
    result.answers = answer_pattern(trials);
    for (ModelKind kind : kinds) {
        const std::uint64_t seed =
            derive_seed(options.seed, subject, static_cast<std::uint64_t>(kind));
        result.fits.push_back(fit_model(kind, trials, options, seed));
    }
    for (size_t m = 0; m < result.fits.size() && !trials.empty(); ++m)
        if (result.best < 0 || result.fits[m].bic < result.fits[result.best].bic)
            result.best = static_cast<int>(m);
    return result;
}

std::vector<SubjectFits> fit_subjects(const std::vector<std::vector<ModelTrial>> &subjects,
                                      const std::vector<ModelKind> &kinds,
                                      const FitOptions &options) {
    std::vector<SubjectFits> results(subjects.size());
    std::mutex progress;
    size_t done = 0;
    for_each_index(subjects.size(), options.threads, [&](size_t i) {
        results[i] = fit_one_subject(subjects[i], kinds, options, i);
        if (options.progress) {
            std::lock_guard<std::mutex> lock(progress);
            options.progress(++done, subjects.size());
        }
    });
    return results;
}

std::vector<ModelComparison> compare_models(const std::vector<ModelKind> &kinds,
                                            const std::vector<SubjectFits> &fits) {
    std::vector<ModelComparison> comparison;
    for (size_t m = 0; m < kinds.size(); ++m) {
        ModelComparison c;
        c.kind = kinds[m];
        double per_trial = 0;
        for (const SubjectFits &subject : fits) {
            if (subject.best < 0)
                continue; // no trials
            ++c.fitted;
            c.summed_bic += subject.fits[m].bic;
            per_trial += subject.fits[m].likelihood_per_trial;
            c.best += subject.best == static_cast<int>(m) ? 1 : 0;
        }
        if (c.fitted == 0)
            c.summed_bic = c.mean_per_trial = std::nan("");
        else
            c.mean_per_trial = per_trial / static_cast<double>(c.fitted);
        comparison.push_back(c);
    }
    return comparison;
}

} // namespace models
