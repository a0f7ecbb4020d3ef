// The assets loaded once at start-up (fonts' datafile, pictures with their palettes,
// sounds, the off-screen frame): filled by program control, drawn and played by the
// trial engine and the participant interface.
#pragma once

#include <allegro.h>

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
