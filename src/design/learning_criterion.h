// The learning criterion that ends a phase: the newest outcome shifted into the
// criterion history, and K correct among the last N. Shared by the program's phase
// loop and the analysis's simulated subjects, so both end a phase on the same trial.
#pragma once

// Extinction's first trials, which never enter the learning criterion's history.
inline constexpr int EXTINCTION_TRIALS_NOT_COUNTED = 3;

// Enters one recorded trial (`correct` 1 or 0, trial `trial_index` of phase
// `phase_index`) into criterion_history and returns true when the last N outcomes add
// up to at least K (experiment_config's criterion_window and criterion_correct), each
// slot not yet filled in the phase counting -1. Extinction's first three trials leave
// the history untouched and are tested with a sum of 0; so is every trial when N is 0
// or less.
bool criterion_reached(int phase_index, int trial_index, int correct);
