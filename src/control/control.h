// Program control, the top of the program: start-up, the end sequence and the run
// sequence. The ground it stands on (assets, clock, fatal_stop) is in src/common.
#pragma once

#include <allegro.h>

// Brings the program from its first library call to the open 800 x 600 screen with
// every asset loaded. Returns only when every step succeeded; any failure ends the
// program through fatal_stop.
void start_up();

// Draws a permutation of 0..5 into stimulus_roles with rand() % 6 and rejection.
void assign_stimulus_roles();

// True when `datafile` has at least four objects and objects 0, 1 and 3 are fonts.
bool datafile_has_fonts(const DATAFILE *datafile);

// The run's first frame (black), the display's refresh check and the events file's
// sidecar with the run's anchors: after registration, before the first instruction
// screen.
void start_frames();

// Shows the buffer once more where the display does not already show it, fades to
// black, ends the events file and shuts the library down.
void end_experiment();

// The whole run, start-up to summary report; returns the exit status, always 0.
int run_experiment();
