// Trial lists: the go and no-go pictures of each phase and the blocks of four trials
// built for it at every phase start.
#pragma once

// Flips the role parity, resets the first criterion_window entries of
// criterion_history to -1 and fills trial_list for `phase_index` with
// (max_trials + 3) / 4 blocks of four, so that every trial the run can reach has an
// entry. Draws with rand() % 4; never seeds the generator.
void build_trial_list(int phase_index);
