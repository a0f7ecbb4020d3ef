// The probe's own X client: finds the program's window, reads pixels of it back (one
// row at a time, as a photodiode would watch one spot) and presses keys and clicks
// through XTEST, stamping every request with CLOCK_MONOTONIC.
#pragma once

#include <cstdint>
#include <string>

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
    // Connects to `display`; throws std::runtime_error without a server or XTEST.
    explicit XProbe(const std::string &display);
    ~XProbe();
    XProbe(const XProbe &) = delete;
    XProbe &operator=(const XProbe &) = delete;

    // Waits for a viewable window of 800 x 600 (the program's drawing window) and keeps
    // its position on the root. Returns false after `timeout_ms`.
    bool find_window(int timeout_ms);

    // Row `y` of the window, `width` pixels from the left edge.
    RowGrab row(int y, int width = 800);
    // Counts the pixels brighter than mid-grey in a rectangle of the window.
    long count_light(int x, int y, int w, int h);
    // Whether the fixation cross (two white bars crossing at 400, 300 on black) is shown.
    bool fixation_cross();
    // The colour of one pixel of the window, 0xRRGGBB.
    uint32_t pixel(int x, int y);

    // Writes the window as a binary PPM (for looking into a failed run).
    bool save_ppm(const std::string &path);

    // The space bar down or up; returns when the server has handled it.
    Stamp space(bool down);
    // Points at (x, y) of the window and clicks the left button (held `hold_ms`).
    void click(int x, int y, int hold_ms = 80);
    // Types lower-case letters and digits, one key at a time.
    void type(const std::string &text);

  private:
    void key(unsigned keycode, bool down);
    struct Impl;
    Impl *impl_;
};

} // namespace rt_probe
