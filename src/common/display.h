// Frames to the display, each with its onset: after registration every frame goes
// through the X Present extension on the display's refresh where the server has it
// (the onset is the display system's own time of that refresh), else the library's way
// (a copy to the screen, then XSync; the onset is when the server had taken it). Also
// the palette in force and the frame on show, which fades work on.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <vector>

#include "common/refresh_check.h"
#include "common/trigger_port.h"

// When a frame is to appear.
enum class FrameTiming {
    next_refresh,        // on the refresh after the request (where the library waits for vsync)
    as_soon_as_possible, // at once, without waiting for a refresh
};

// Where a frame's onset comes from.
enum class OnsetSource {
    present, // the refresh the frame came on, as X Present reported it
    xsync,   // the moment the X server had taken the copy (no Present)
};

struct FrameOnset {
    int64_t onset_ns; // CLOCK_MONOTONIC ns when the frame came on the display
    int64_t msc;      // the refresh count it came on; -1 without Present
    OnsetSource source;
    bool missed;            // it came on a later refresh than asked for (Present only)
    TriggerWrite trigger{}; // the code written at this onset (see mark_next_frame)
};

// What open_frame_display found: the events file's sidecar records it.
struct DisplayReport {
    bool x11;            // the program runs on an X11 window
    XDisplayFacts facts; // the server and the window (with x11)
    RefreshCheck check;  // the refresh check (with x11)
};

// Starts the run's frames: shows the first frame (the whole display BACKGROUND_COLOUR
// through the palette in force) into `first_frame`, then watches about a second of the
// display's refreshes and decides whether frames go through Present; says once on
// standard error what it found. Never stops the program: without Present, frames go the
// library's way. Called once, after registration.
DisplayReport open_frame_display(FrameOnset *first_frame);

// The next frame shown (by show_cleared, show_frame, or the first step of show_fade)
// sends trigger `code` (1..255) as soon as its onset is known: when Present reports it
// shown, or when XSync has returned without Present; never before. With a photodiode
// patch (trigger_settings.patch_size) that frame shows the patch white and every other
// frame black, in the window's own pixels whatever the palette. 0 sends nothing.
void mark_next_frame(int code);

// The palette the display shows its frame through.
const RGB *displayed_palette();

// Shows the whole display in BACKGROUND_COLOUR through `palette`.
FrameOnset show_cleared(const RGB *palette, FrameTiming timing);

// Shows a copy of `frame` (the screen's size) through `palette`.
FrameOnset show_frame(const BITMAP *frame, const RGB *palette, FrameTiming timing);

// Fades the frame on show from palette `from` to palette `to` as Allegro's fade_from
// paces it: step c (0..63) of the interpolation on refresh c * 2 / speed after the first,
// each step on the refresh after the one before at most, then `to` itself. Returns each
// step's onset in order.
std::vector<FrameOnset> show_fade(const RGB *from, const RGB *to, int speed);

// True when the display already shows `frame` through `palette`.
bool display_shows(const BITMAP *frame, const RGB *palette);

// Ends the run's frames (before the library shuts the window down).
void close_frame_display();
