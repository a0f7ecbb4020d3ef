// Expectation-maximisation over any subjects' likelihoods (the group fit's engine, and
// its seam for tests): the E-step's MAP under a Gaussian prior on the fitting scale, the
// Hessian at it, the M-step, and the likelihood integrated over the fitted prior.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analyse/models/models.h"

namespace models {

// One subject as the EM sees it: its negative log-likelihood over natural parameters.
struct SubjectLikelihood {
    std::function<double(const double *)> nll;
    int trials = 0;         // 0: no data, left out of the fit
    std::uint64_t seed = 0; // its first E-step's starting points
    int group = 0;          // the prior it is fitted under
};

struct EmProblem {
    std::vector<ParameterTraits> parameters;
    std::vector<SubjectLikelihood> subjects;
    int groups = 1;
    int starts = 1; // of each subject's first E-step
};

struct EmResult {
    std::vector<GaussianPrior> priors; // per group
    std::vector<SubjectMap> subjects;
    int iterations = 0;
    bool converged = false;
    double log_posterior = 0; // summed over the subjects with trials
    long hessian_failures = 0;
};

// The first prior: mean at the middle of the search box, SD such that two of them reach
// where starting points are drawn (2 on a logit scale; a quarter of the bounds' span
// for a raw parameter).
GaussianPrior initial_prior(const std::vector<ParameterTraits> &parameters);

// Runs EM to convergence or options.max_iterations, threads over subjects. Every
// subject's prior comes from its group; a group without subjects keeps the first prior.
EmResult run_em(const EmProblem &problem, const GroupFitOptions &options);

// The Hessian (k x k, row-major) of f at x by central differences with `step`.
std::vector<double> numerical_hessian(const std::function<double(const double *)> &f,
                                      const std::vector<double> &x, double step);
// The diagonal of the inverse of the symmetric k x k `matrix` by its Cholesky factor.
// Returns false, `diagonal` untouched, when the matrix is not positive definite (or holds
// a value that is not finite).
bool inverse_diagonal(const std::vector<double> &matrix, std::vector<double> &diagonal);

// The lower Cholesky factor L of the symmetric k x k `matrix` (row-major), matrix = L
// L^T. Returns false, `factor` untouched, when the matrix is not positive definite.
bool cholesky(const std::vector<double> &matrix, std::vector<double> &factor);

// Each subject's log of its likelihood integrated over its group's prior, by importance
// sampling from the prior and from the Laplace approximation at its MAP (maps[i]), with
// `samples` draws from `seed` and the subject's index; NaN for a subject without trials.
// Threads over subjects.
std::vector<double> integrated_log_likelihoods(const EmProblem &problem,
                                               const std::vector<GaussianPrior> &priors,
                                               const std::vector<SubjectMap> &maps, int samples,
                                               std::uint64_t seed, int threads);

} // namespace models
