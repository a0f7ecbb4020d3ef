// The group fit of a learning model to a study: the fitting scales, each subject's
// likelihood handed to the EM engine, one prior per group, and the integrated BIC from
// the likelihood integrated over the fitted priors.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analyse/models/group_em.h"
#include "analyse/models/run_seeds.h"

namespace models {

namespace {

// Picks the branch whose exponential never exceeds 1, so neither form overflows: z = -800 gives
// exp(-800)/(1 + exp(-800)), which underflows to 0 instead of the 1/(1 + exp(800)) form that would
// need exp(800).
double logistic(double z) {
    return z >= 0 ? 1 / (1 + std::exp(-z)) : std::exp(z) / (1 + std::exp(z));
}

// logit(u), held within LOGIT_LIMIT of 0 so that a bound comes out finite.
double logit(double u) {
    // log(u) - log1p(-u) is log(u / (1 - u)); u = 0 or u = 1 gives an infinite log, which the
    // clamp turns into -LOGIT_LIMIT or LOGIT_LIMIT. u = 0.5 gives 0.
    return std::clamp(std::log(u) - std::log1p(-u), -LOGIT_LIMIT, LOGIT_LIMIT);
}

// The log of span between the log bounds: a scale parameter's log interval.
double log_span(const ParameterTraits &p) {
    // Needs positive bounds: lower 0.1 and upper 10 give log(100), about 4.605.
    return std::log(p.upper) - std::log(p.lower);
}

// Where the iBIC's draws come from: the run's seed and the model.
constexpr std::uint64_t IBIC_STREAM = 0x69626963; // "ibic"

// Throws std::invalid_argument unless `group` is empty or gives every subject a group
// within 0 .. groups - 1.
void check_groups(const std::vector<std::vector<ModelTrial>> &subjects,
                  const std::vector<int> &group, int groups) {
    // An empty `group` puts everyone in one group; a partial list cannot be matched to subjects.
    if (!group.empty() && group.size() != subjects.size())
        throw std::invalid_argument("group fit: a group for every subject, or none");
    for (int g : group)
        if (g < 0 || g >= groups)
            throw std::invalid_argument("group fit: a group index outside 0 .. groups - 1");
}

// The EM's view of a study: each subject's likelihood under `kind`, its group, and the
// individual fit's own starting points for the subject and model.
EmProblem study_problem(ModelKind kind, const std::vector<std::vector<ModelTrial>> &subjects,
                        const std::vector<int> &group, int groups, const FitOptions &fit) {
    const ModelTraits &traits = model_traits(kind);
    const int k = static_cast<int>(traits.parameters.size());
    EmProblem problem;
    problem.parameters = traits.parameters;
    problem.groups = groups;
    problem.starts = fit.starts > 0 ? fit.starts : STARTS_PER_PARAMETER * k;
    for (size_t i = 0; i < subjects.size(); ++i) {
        SubjectLikelihood s;
        const std::vector<ModelTrial> &trials = subjects[i];
        // The lambda holds `trials` by reference into `subjects`, so the caller's study must
        // outlive every call of nll made through the returned problem.
        s.nll = [kind, &trials](const double *p) {
            return negative_log_likelihood(kind, p, trials);
        };
        s.trials = static_cast<int>(trials.size());
        // Mixing the run seed, the subject index and the model gives each subject and model its
        // own reproducible starting points.
        s.seed = derive_seed(fit.seed, i, static_cast<std::uint64_t>(kind));
        s.group = group.empty() ? 0 : group[i];
        problem.subjects.push_back(s);
    }
    return problem;
}

} // namespace

// A log-scaled parameter always takes log_logit; otherwise a negative lower bound keeps it raw.
// Bounds 0 .. 1 give logit, bounds -5 .. 5 give raw.
FittingScale fitting_scale(const ParameterTraits &p) {
    if (p.log_scale)
        return FittingScale::log_logit;
    return p.lower < 0 ? FittingScale::raw : FittingScale::logit;
}

// Maps x to its position u in 0 .. 1 between the bounds (linear or in logs), then takes logit(u).
// Bounds 0 .. 10 and x = 5 give u = 0.5 and 0; bounds 0.1 .. 10 and x = 1 give u = 2.303 / 4.605 =
// 0.5 and 0.
double to_fitting(const ParameterTraits &p, double x) {
    switch (fitting_scale(p)) {
    case FittingScale::logit:
        return logit((x - p.lower) / (p.upper - p.lower));
    case FittingScale::log_logit:
        return logit((std::log(x) - std::log(p.lower)) / log_span(p));
    case FittingScale::raw:
        break;
    }
    return x;
}

// Inverse of to_fitting within the clamp: phi = 0 gives the midpoint for logit and the geometric
// midpoint for log_logit, for example 1 for bounds 0.1 .. 10.
double from_fitting(const ParameterTraits &p, double phi) {
    switch (fitting_scale(p)) {
    case FittingScale::logit:
        return p.lower + (p.upper - p.lower) * logistic(phi);
    case FittingScale::log_logit:
        return std::exp(std::log(p.lower) + log_span(p) * logistic(phi));
    case FittingScale::raw:
        break;
    }
    return phi;
}

// dx/dphi by the chain rule, where the logistic's slope is s(1 - s). Bounds 0 .. 10 at phi = 0
// give 10 * 0.25 = 2.5; log_logit adds the factor x, because d exp(y) = exp(y) dy.
double natural_slope(const ParameterTraits &p, double phi) {
    const double s = logistic(phi);
    switch (fitting_scale(p)) {
    case FittingScale::logit:
        return (p.upper - p.lower) * s * (1 - s);
    case FittingScale::log_logit:
        return from_fitting(p, phi) * log_span(p) * s * (1 - s);
    case FittingScale::raw:
        break;
    }
    return 1;
}

// Both maps increase with phi, so a fitting-scale quantile (mean + z sd) maps straight to the
// natural-scale quantile, for example z = 1.96 for an upper 97.5% point.
double prior_quantile(const ParameterTraits &p, double mean, double sd, double z) {
    return from_fitting(p, mean + z * sd);
}

GroupModelFit fit_group(ModelKind kind, const std::vector<std::vector<ModelTrial>> &subjects,
                        const std::vector<int> &group, int groups, const GroupFitOptions &options) {
    // Without a group list, `groups` is ignored and one prior is fitted.
    groups = group.empty() ? 1 : groups;
    check_groups(subjects, group, groups);
    const EmProblem problem = study_problem(kind, subjects, group, groups, options.fit);
    const EmResult em = run_em(problem, options);
    GroupModelFit fit;
    fit.kind = kind;
    fit.priors = em.priors;
    fit.subjects = em.subjects;
    fit.iterations = em.iterations;
    fit.converged = em.converged;
    fit.log_posterior = em.log_posterior;
    fit.hessian_failures = em.hessian_failures;
    // Only subjects with trials count: `fitted` and the trial total feed the iBIC's penalty.
    for (const std::vector<ModelTrial> &trials : subjects)
        if (!trials.empty()) {
            ++fit.fitted;
            fit.trials += static_cast<long>(trials.size());
        }
    // With nobody fitted, the summed posterior would read 0, so NaN marks the fit as empty.
    if (fit.fitted == 0)
        fit.log_posterior = std::nan("");
    integrated_bic(fit, subjects, group, options.ibic_samples,
                   derive_seed(options.fit.seed, IBIC_STREAM, static_cast<std::uint64_t>(kind)),
                   options.fit.threads);
    return fit;
}

// For each model in turn: the grouped fit, a pooled one-prior fit when groups are given, and
// `preferred` as the lowest finite grouped iBIC. A tie keeps the earlier model.
StudyGroupFit fit_study_groups(const std::vector<std::vector<ModelTrial>> &subjects,
                               const std::vector<ModelKind> &kinds,
                               const std::vector<std::string> &groups,
                               const std::vector<int> &group_of, const GroupFitOptions &options,
                               const Progress &models_done) {
    StudyGroupFit study;
    study.kinds = kinds;
    study.groups = groups;
    study.group_of = group_of;
    const int count = static_cast<int>(groups.size());
    for (size_t m = 0; m < kinds.size(); ++m) {
        study.fits.push_back(fit_group(kinds[m], subjects, group_of, count, options));
        if (!group_of.empty())
            study.pooled.push_back(fit_group(kinds[m], subjects, {}, 1, options));
        // A NaN iBIC never becomes preferred, so `preferred` stays -1 if no model has a finite
        // one.
        if (std::isfinite(study.fits.back().ibic) &&
            (study.preferred < 0 ||
             study.fits.back().ibic < study.fits[static_cast<size_t>(study.preferred)].ibic))
            study.preferred = static_cast<int>(m);
        // Reports models completed out of the total after each model.
        if (models_done)
            models_done(m + 1, kinds.size());
    }
    return study;
}

double integrated_bic(GroupModelFit &fit, const std::vector<std::vector<ModelTrial>> &subjects,
                      const std::vector<int> &group, int samples, std::uint64_t seed, int threads) {
    const int groups = static_cast<int>(fit.priors.size());
    check_groups(subjects, group, groups);
    // Default options are enough here: the draws come from `seed` and the subject index, not from
    // the subjects' own seeds.
    const EmProblem problem = study_problem(fit.kind, subjects, group, groups, FitOptions{});
    const std::vector<double> evidence =
        integrated_log_likelihoods(problem, fit.priors, fit.subjects, samples, seed, threads);
    // Only priors that had subjects are charged parameters in the penalty.
    int groups_fitted = 0;
    for (const GaussianPrior &prior : fit.priors)
        groups_fitted += prior.subjects > 0 ? 1 : 0;
    fit.ibic_samples = samples;
    fit.integrated_log_likelihood = 0;
    // Each subject keeps its evidence, NaN when it has no trials; only non-empty subjects are
    // summed, so NaN stays out of the total.
    for (size_t i = 0; i < subjects.size(); ++i) {
        fit.subjects[i].log_evidence = evidence[i];
        if (!subjects[i].empty())
            fit.integrated_log_likelihood += evidence[i];
    }
    const double k = static_cast<double>(model_traits(fit.kind).parameters.size());
    if (fit.fitted == 0)
        fit.integrated_log_likelihood = fit.ibic = std::nan("");
    else
        fit.ibic = -2 * fit.integrated_log_likelihood +
                   2 * k * groups_fitted * std::log(static_cast<double>(fit.trials));
    return fit.ibic;
}

// One grouped fit per model in the order of `kinds`, with no pooled fit or preferred model.
std::vector<GroupModelFit> fit_groups(const std::vector<std::vector<ModelTrial>> &subjects,
                                      const std::vector<ModelKind> &kinds,
                                      const std::vector<int> &group, int groups,
                                      const GroupFitOptions &options) {
    std::vector<GroupModelFit> fits;
    for (ModelKind kind : kinds)
        fits.push_back(fit_group(kind, subjects, group, groups, options));
    return fits;
}

} // namespace models
