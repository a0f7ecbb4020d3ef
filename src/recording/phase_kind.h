// The kind of a phase (practice, learning or reversal, practice extinction,
// extinction) from its index and the configured phase numbering: the one rule behind
// the data file's LABEL column and the summary report's row names.
#pragma once

#include "common/experiment_state.h"
#include "design/learning_criterion.h" // EXTINCTION_TRIALS_NOT_COUNTED

// The phase kinds, in the order of the label tables that name them.
enum PhaseKind { PHASE_PRACTICE, PHASE_REVERSAL, PHASE_PRACTICE_EXTINCTION, PHASE_EXTINCTION };

// The data file's LABEL of each phase kind.
// PHASE_PRACTICE  PHASE_REVERSAL  PHASE_PRACTICE_EXTINCTION  PHASE_EXTINCTION
inline const char *const PHASE_LABELS[] = {"PRAC", "REV", "tEXT", "EXT"};

// Practice for index 0, extinction and practice extinction at their configured indices,
// reversal otherwise. Where a phase count of 2 or 1 puts practice extinction or
// extinction on index 0, that kind wins over practice, as the trial list built for
// that phase does.
inline PhaseKind phase_kind(int phase_index, const ExperimentConfig &config) {
    if (phase_index == config.practice_extinction_phase)
        return PHASE_PRACTICE_EXTINCTION;
    if (phase_index == config.extinction_phase)
        return PHASE_EXTINCTION;
    return phase_index == 0 ? PHASE_PRACTICE : PHASE_REVERSAL;
}
