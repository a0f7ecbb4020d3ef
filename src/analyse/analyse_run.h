// The analysis program's run: its command line, the data files it gathers, the
// subjects it leaves out and why, and the outputs it writes.
#pragma once

// torvex-analyse --out DIR [--bids DIR] [--no-subject-plots] DATA...
// Returns the exit status: 0 when every subject went into the outputs, 1 when any was
// left out (or an output could not be written), 2 on a usage error.
int run_analyse(int argc, char **argv);

namespace models {
struct StudyGroupFit;
}

// Says on standard error what the group fit of `study` needs read with care: a model
// that did not settle, a prior's spread held at its floor, subjects whose posterior does
// not curve at their estimate.
void say_group_fit_notes(const models::StudyGroupFit &study);
