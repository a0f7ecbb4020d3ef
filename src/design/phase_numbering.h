// The phase numbering every run derives from NumReversals: practice, the reversal
// phases, practice extinction and extinction, the last.
#pragma once

#include "common/experiment_state.h"

// Sets the derived fields of `config` from its num_reversals: phase_count
// num_reversals + 4, practice extinction and extinction its last two phases.
inline void derive_phase_numbering(ExperimentConfig &config) {
    config.phase_count = config.num_reversals + 4;
    config.extinction_phase = config.phase_count - 1;
    config.practice_extinction_phase = config.phase_count - 2;
}
