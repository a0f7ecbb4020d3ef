// The pieces of the recovery that the group fit's recovery shares: the subjects
// simulated for it, the scale parameters are compared on, Pearson's r, and one
// generating model's recovery gathered from fits.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/models/run_seeds.h"

namespace models {

// The subjects of a recovery: n per model of `kinds` in that order, with their true
// parameters (natural units).
struct RecoveryStudy {
    std::vector<std::vector<double>> truth;
    std::vector<std::vector<ModelTrial>> subjects;
};
// Simulated one after another (the design's lists live in process-wide state), each
// subject's truth and answers from `seed`, its model and its place; `simulated`, when
// set, told of each subject.
RecoveryStudy simulate_recovery_subjects(const ExperimentConfig &config,
                                         const std::vector<ModelKind> &kinds, size_t n,
                                         std::uint64_t seed, const Progress &simulated = {});
// run_recovery on subjects simulated already: every model of `kinds` fitted to each of
// `study` (options.subjects per model, in kinds' order) and the recovery gathered.
RecoveryResult recover_study(const ExperimentConfig &config, const RecoveryOptions &options,
                             const std::vector<ModelKind> &kinds, const RecoveryStudy &study);
// The seed of the recovery's fits under the recovery's seed.
inline std::uint64_t recovery_fit_seed(std::uint64_t seed) {
    return derive_seed(seed, 0x66697473); // "fits"
}

// A parameter's value on the scale it is compared on: log for scale parameters.
double compared(const ParameterTraits &p, double value);
// Pearson's r; NaN for fewer than two values or a column that does not vary.
double pearson(const std::vector<double> &x, const std::vector<double> &y);
// True parameters drawn over the model's recovery ranges (log-uniform for scales).
std::vector<double> draw_truth(const ModelTraits &traits, std::mt19937_64 &rng);
// The column of parameter `i` over `rows`, on its compared scale.
std::vector<double> column(const ParameterTraits &p, const std::vector<std::vector<double>> &rows,
                           size_t i);
// The recovery of `kind` from the fits fits[s].fits[fitted_index] of subjects first ..
// first + count - 1, whose truths are truth[s].
ModelRecovery gather_model(ModelKind kind, size_t fitted_index,
                           const std::vector<std::vector<double>> &truth,
                           const std::vector<SubjectFits> &fits, size_t first, size_t count);

} // namespace models
