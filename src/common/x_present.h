// The program's own connection to the X server its window is on: what the server and
// the window are, the refresh timing read from the X Present extension, and frames put
// into the window only through PresentPixmap, each waited for until the server reports
// the refresh it came on. The only code besides platform_sync that speaks X11.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/palette_conversion.h"

// What the X server and the program's window are.
struct XDisplayFacts {
    std::string vendor; // XServerVendor
    int release;        // XVendorRelease
    int screen_width;   // the X screen, pixels
    int screen_height;
    int window_width; // the program's window, pixels
    int window_height;
    bool composited;       // a compositing manager owns the screen (_NET_WM_CM_Sn)
    bool has_present;      // the server has the Present extension
    PixelFormat format;    // the window's pixels
    bool format_supported; // frames can be converted to that format
};

// One refresh as Present reported it.
struct RefreshSample {
    int64_t ust_ns;     // when the refresh began, CLOCK_MONOTONIC ns
    int64_t msc;        // its count
    int64_t arrived_ns; // when the program learnt of it, CLOCK_MONOTONIC ns
};

// How the server reported one presented frame.
struct PresentDone {
    bool ok;            // false: no report within the time allowed (or the connection failed)
    int64_t ust_ns;     // the refresh the frame came on, CLOCK_MONOTONIC ns
    int64_t msc;        // that refresh's count
    int64_t target_msc; // the refresh asked for (0 for as soon as possible)
};

// Opens the program's own connection to the display of Allegro's X11 window and fills
// `facts`. Returns false, with nothing open, when Allegro runs on no X11 window or the
// connection cannot be made.
bool present_connect(XDisplayFacts *facts);

// Asks Present for the next `count` refreshes one by one and fills `samples` with those
// reported within `timeout_ns`. Returns false when the connection failed.
bool present_measure_refresh(int count, int64_t timeout_ns, std::vector<RefreshSample> *samples);

// Takes the window over for Present: Allegro stops redrawing it on exposure, the program
// repaints it instead, and the pixmaps and conversion buffer are made. Returns false
// when that fails (the window stays Allegro's).
bool present_take_window();

// Gives the window back to Allegro (its exposure handling on again) when frames are not
// to go through Present after all.
void present_release_window();

// A square drawn over a frame in the window's own pixels, after the palette has made
// them: pure white or pure black whatever the palette.
struct PixelPatch {
    int x, y, size; // window pixels; size 0: no patch
    bool white;
};

// Puts `frame` (8 bits, the window's size; null for the whole window in palette index
// BACKGROUND_COLOUR) through `palette` into the window, with `patch` over it: on refresh
// `target_msc` (0: the refresh after the current one) or, with `as_soon_as_possible`, at
// once. Waits until the server reports it shown, at most `timeout_ns`.
PresentDone present_frame(const BITMAP *frame, const RGB *palette, const PixelPatch &patch,
                          bool as_soon_as_possible, int64_t target_msc, int64_t timeout_ns);

// Handles whatever the server has sent (a repaint after the window was exposed, a pixmap
// given back); never waits. Called from every polling loop's pass.
void present_service();

// Closes the connection (before Allegro destroys the window). Harmless when not open.
void present_disconnect();
