// The probe's view of the window (see x_probe.h): xdrive for finding, grabbing and
// classifying the window and for input; Xlib only for the timed row read.
#include "rt_probe/x_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdexcept>

#include "timing_common/timing.h"

namespace rt_probe {

using timing::now_ns;
using xdrive::milliseconds;

// screen_ and input_ work on the same connection as dpy_.
XProbe::XProbe(Display *connection) : dpy_(connection), screen_(connection), input_(connection) {
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
}

bool XProbe::find_window(int timeout_ms) {
    const auto found = screen_.wait_for_program_window(milliseconds(timeout_ms), 800, 600);
    if (found)
        window_ = *found;
    return found.has_value();
}

RowGrab XProbe::row(int y, int width) {
    RowGrab g;
    // XGetImage waits for its reply, so the server read the pixels between sent and replied.
    g.sent = now_ns();
    XImage *img =
        XGetImage(dpy_, window_.id, 0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    g.replied = now_ns();
    // On failure ok and uniform stay false.
    if (img == nullptr)
        return g;
    g.ok = true;
    // Only the low 24 bits (RGB) are compared. The loop stops at the first pixel that differs.
    g.first = static_cast<uint32_t>(XGetPixel(img, 0, 0) & 0xFFFFFF);
    g.uniform = true;
    for (int x = 1; x < width && g.uniform; ++x)
        g.uniform = static_cast<uint32_t>(XGetPixel(img, x, 0) & 0xFFFFFF) == g.first;
    XDestroyImage(img);
    return g;
}

xdrive::FrameKind XProbe::screen_kind() {
    screen_.grab(window_, image_);
    return xdrive::classify_frame(image_, nullptr).kind;
}

bool XProbe::save_ppm(const std::string &path) {
    screen_.grab(window_, image_);
    // An empty image means the grab failed.
    return !image_.empty() && image_.save_ppm(path);
}

Stamp XProbe::space(bool down) {
    Stamp s;
    s.sent = now_ns();
    if (down)
        input_.press(XK_space);
    else
        input_.release(XK_space);
    s.acked = now_ns();
    return s;
}

void XProbe::click(int x, int y, int hold_ms) {
    // Coordinates are relative to the window, so the window's root position found by find_window
    // is added. The 60 ms pauses before the press and after the release give the program time to
    // see the pointer.
    input_.move_pointer(window_.x + x, window_.y + y);
    timing::sleep_ns(60000000);
    input_.click(window_.x + x, window_.y + y, 1, milliseconds(hold_ms));
    timing::sleep_ns(60000000);
}

void XProbe::type(const std::string &text) {
    // Both 40 ms timings are passed to xdrive's typing.
    input_.type(text, milliseconds(40), milliseconds(40));
}

} // namespace rt_probe
