// Reading the program's window back fast enough to see a picture within milliseconds of
// its onset: one shared-memory image reused for every grab (MIT-SHM), converted to RGB
// straight from 32-bit pixels. Falls back to xdrive's grab where shared memory is not
// available (a remote display).
#pragma once

#include <X11/Xlib.h>

#include "xdrive/xdrive.h"

namespace pilot {

class WindowGrabber {
  public:
    explicit WindowGrabber(Display *connection);
    ~WindowGrabber();
    WindowGrabber(const WindowGrabber &) = delete;
    WindowGrabber &operator=(const WindowGrabber &) = delete;

    // Fills `image` with the window's pixels; leaves it empty when the window can no
    // longer be read.
    void grab(const xdrive::WindowInfo &window, xdrive::Image &image);

  private:
    bool prepare(int width, int height);
    void release();

    Display *dpy_;
    xdrive::Screen fallback_;
    bool shm_available_ = false;
    XImage *shared_ = nullptr;
    void *segment_info_ = nullptr; // XShmSegmentInfo, kept opaque here
};

} // namespace pilot
