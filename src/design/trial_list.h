// Trial lists: the go and no-go pictures of each phase and the blocks of four trials
// built for it at every phase start.
#pragma once

// Flips the role parity, resets the first criterion_window entries of
// criterion_history to -1 and fills trial_list for `phase_index` with
// (max_trials + 3) / 4 blocks of four, so that every trial the run can reach has an
// entry. Draws with rand() % 4; never seeds the generator.
void build_trial_list(int phase_index);

// Puts the role parity back to its program-start value, so that the next build is taken
// as phase 0's of a new run. The program runs once per process and never needs it; a
// simulation that runs the design again and again in one process calls it before each
// run.
void start_trial_lists();
