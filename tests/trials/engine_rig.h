// A simulated clock, keyboard and display for unit tests of the trial engine: the
// stand-in platform_sync, display, key presses and events file, Allegro's waiting,
// palette, sound, message and text calls interposed to record what the engine does,
// and memory bitmaps for screen and buffer.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rig {

constexpr int32_t FOREVER = INT32_MAX;

// A key held down from tick `from` up to, not including, tick `until`.
struct KeyHold {
    int scancode; // KEY_SPACE or KEY_F6
    int32_t from;
    int32_t until;
};

// Replaces the key script and applies it at once. key[KEY_SPACE] and key[KEY_F6] are
// down exactly while some hold covers the current tick.
void hold_keys(std::vector<KeyHold> holds);

// The clock. It moves only when the engine waits: rest(ms) moves it by ms, and every
// pass of a polling loop after the first moves it by 1 ms (the first pass after any
// other recorded call sees the tick at which the loop began). The key script is
// applied whenever it moves. Throws RunawayLoop past a few simulated hours.
int32_t now();
void advance_clock(int32_t ms);

struct RunawayLoop : std::runtime_error {
    RunawayLoop() : std::runtime_error("clock ran past its limit: a polling loop never ended") {}
};

// What the engine did, in order, one line each, for example:
//   "show [cross] desktop next refresh" (a frame shown through a palette; "at once"
//   when it waits for no refresh), "fade black to picture 2 speed 32 [blank]",
//   "row fixation" and "rows fade x5" (frames filed in the events file), "events trial
//   3 trl 2 stim 4", "events phase 0", "events end trial", "events append",
//   "response at 1300" (the press time filed, in ms of the clock), "rest 1000 [cross]",
//   "poll 1000 [picture 2]", "play reward 255 128 1000 0",
//   "text Correct ! at 400,286 ink 0 bg -1", "clear_keybuf",
//   "message Maximum number of trials exceeded".
// Tests and stand-ins add their own lines with record().
std::vector<std::string> &events();
void record(const std::string &event);

// The recorded lines that start with `prefix`.
std::vector<std::string> events_starting(const std::string &prefix);

// Frames shown from here on are reported `ms` after their onset: the clock moves on by
// that much before the show call returns (0 unless set).
void set_report_lag(int32_t ms);

// The input handling's record of the space bar's newest press, made at `time_ms` of the
// clock (as press_time_ns gives it); none unless set.
void stage_space_press(int32_t time_ms);

// What a bitmap shows: "blank" (all BACKGROUND_COLOUR), "cross" (exactly the
// fixation cross's pixel count of INK_COLOUR, the centre inked), "text" (other ink on
// the background), "picture n" (stimulus n stretched over all of it) or "other".
std::string describe(BITMAP *bitmap);

// Gives Allegro a driverless display of w x h: SCREEN_W/SCREEN_H read a test
// GFX_DRIVER, and screen and assets.buffer are fresh memory bitmaps filled with a
// colour the engine never uses.
void open_display(int w, int h);

// Every glyph of this font is a solid block GLYPH_W x GLYPH_H, so a line of n
// characters inks exactly a rectangle n * GLYPH_W wide.
constexpr int GLYPH_W = 6;
constexpr int GLYPH_H = 14;
FONT *block_font();

// Test pictures: 40 x 30 in PICTURE_FILL + n, with the bottom-right pixel in
// PICTURE_CORNER + n, so a whole-screen stretch puts that colour in the screen's
// bottom-right corner.
constexpr int PICTURE_FILL = 20;
constexpr int PICTURE_CORNER = 100;
constexpr int UNUSED_COLOUR = 7;

} // namespace rig

// Base fixture: Allegro without hardware (installed once), an 800 x 600 display, the
// block font, the clock at 0, no keys, no events, no polling pauses, English texts, language 0,
// score 0, the six test pictures and two dummy samples in assets. A test still running after 20
// real seconds (a loop that never polls) ends the executable with a message.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};
