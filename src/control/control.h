// Program control: the loaded assets, the millisecond clock, start-up, the end
// sequence and the one way every fatal error ends the program.
#pragma once

#include <allegro.h>

#include <atomic>
#include <cstdint>

#include "common/experiment_state.h"

// Everything loaded at start-up; kept until the process ends, never freed.
struct Assets {
    DATAFILE *datafile;               // appended to the program: fonts at objects 0, 1, 3
    BITMAP *pictures[STIMULUS_COUNT]; // stimulus k shows S(k+1).pcx
    PALETTE palettes[STIMULUS_COUNT]; // the palette stored in each picture's file
    SAMPLE *reward_sample;            // reward.wav
    SAMPLE *punish_sample;            // punish.wav
    BITMAP *buffer;                   // off-screen frame of SCREEN_W x SCREEN_H
};
extern Assets assets;

// Datafile objects holding the fonts.
constexpr int DIALOG_FONT_OBJECT = 0;
constexpr int LATIN_FONT_OBJECT = 1;
constexpr int CYRILLIC_FONT_OBJECT = 3;

// Milliseconds since the clock was installed; written only by tick_handler, once per
// millisecond from Allegro's timer thread, and only read elsewhere.
extern std::atomic<int32_t> ms_ticks;

// Adds one to ms_ticks; installed with install_int(tick_handler, 1).
void tick_handler();

// Brings the program from its first library call to the open 800 x 600 screen with
// every asset loaded. Returns only when every step succeeded; any failure ends the
// program through fatal_stop.
void start_up();

// Draws a permutation of 0..5 into stimulus_roles with rand() % 6 and rejection.
void assign_stimulus_roles();

// Shows the buffer once more, fades to black and shuts the library down.
void end_experiment();

// Shows `text` with allegro_message, shuts the library down and exits with status 0.
[[noreturn]] void fatal_stop(const char *text);

// The whole run, start-up to summary report; returns the exit status, always 0.
int run_experiment();
