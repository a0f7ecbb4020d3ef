// The phase loop: every phase in order, trials until the learning criterion, the
// trial limit over the whole run, and F6 to cut a phase short or end the run.
#pragma once

// Runs phases 0 .. phase_count - 1; returns after the last phase, at the trial limit
// (after "Maximum number of trials exceeded"), or when F6 aborts a response window.
void run_phases();
