// What the learning models' benchmarks share: the designs they simulate on, the study
// the fit is timed on, and the wall clock.
#pragma once

#include <chrono>
#include <vector>

#include "analyse/models/models.h"

namespace bench_models {

// The example torvex.cfg: TrialDuration 1000 2000, MaxTrials 400, NumReversals 3,
// Criteria 8 10.
inline ExperimentConfig example_design() {
    return models::design_config(1000, 2000, 400, 3, 8, 10);
}
// A long design: the example with NumReversals 8 and Criteria 9 10.
inline ExperimentConfig long_design() {
    return models::design_config(1000, 2000, 400, 8, 9, 10);
}
// Reversals enough that every subject runs into the limit of 200 trials.
inline ExperimentConfig speed_design() {
    return models::design_config(1000, 2000, 200, 40, 8, 10);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Simulated rw subjects at the pilot's default (alpha 0.7, temperature 0.25: beta 8)
// spread a little, every one running 200 trials.
inline std::vector<std::vector<models::ModelTrial>> speed_subjects(int count) {
    std::vector<std::vector<models::ModelTrial>> subjects;
    for (int i = 0; i < count; ++i) {
        const double alpha = 0.2 + 0.6 * (i % 10) / 9.0;
        const double beta = 2.0 + (i % 7) * 2.0;
        subjects.push_back(
            models::simulate_subject(models::ModelKind::rw, {alpha, beta}, speed_design(), i + 1));
    }
    return subjects;
}

} // namespace bench_models
