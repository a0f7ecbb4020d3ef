// The probe's view of the program's window, on xdrive's connection: the timed read of
// one row (as a photodiode would watch one spot), the kind of screen shown (xdrive's
// classification), and key presses and clicks through xdrive's XTEST input, the space
// bar stamped with CLOCK_MONOTONIC.
#pragma once

#include <cstdint>
#include <string>

#include "xdrive/screens.h"
#include "xdrive/xdrive.h"

namespace rt_probe {

// One row of the window read back: whether all its pixels have one colour, and when
// the request left and its reply came back (the server read the pixels in between).
struct RowGrab {
    bool ok = false;
    bool uniform = false;
    uint32_t first = 0; // colour of the row's first pixel, 0xRRGGBB
    int64_t sent = 0, replied = 0;
};

// When an XTEST request left and when the server had handled it (XSync returned).
struct Stamp {
    int64_t sent = 0, acked = 0;
    int64_t middle() const { return sent + (acked - sent) / 2; }
};

class XProbe {
  public:
    // Works on `connection` (xdrive::VirtualDisplay's); throws std::runtime_error when
    // the server has no XTEST.
    explicit XProbe(Display *connection);

    // Waits for the program's 800 x 600 drawing window and keeps its position on the
    // root. Returns false after `timeout_ms`.
    bool find_window(int timeout_ms);

    // Row `y` of the window, `width` pixels from the left edge, read through the
    // connection and timed.
    RowGrab row(int y, int width = 800);
    // What the window shows now (missing when it cannot be read).
    xdrive::FrameKind screen_kind();

    // Writes the window as a binary PPM (for looking into a failed run).
    bool save_ppm(const std::string &path);

    // The space bar down or up; returns when the server has handled it.
    Stamp space(bool down);
    // Points at (x, y) of the window and clicks the left button (held `hold_ms`).
    void click(int x, int y, int hold_ms = 80);
    // Types lower-case letters and digits, one key at a time.
    void type(const std::string &text);

  private:
    Display *dpy_;
    xdrive::Screen screen_;
    xdrive::Input input_;
    xdrive::WindowInfo window_;
    xdrive::Image image_; // the latest grab, reused
};

} // namespace rt_probe
