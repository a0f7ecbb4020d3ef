// The probe's own X client (see x_probe.h): Xlib for reading pixels back, XTEST for
// keys and the pointer.
#include "rt_probe/x_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <stdexcept>

#include "timing_common/timing.h"

namespace rt_probe {

using timing::now_ns;

struct XProbe::Impl {
    Display *dpy = nullptr;
    Window root = 0;
    int win_x = 0, win_y = 0;
};

XProbe::XProbe(const std::string &display) : impl_(new Impl) {
    impl_->dpy = XOpenDisplay(display.c_str());
    if (impl_->dpy == nullptr)
        throw std::runtime_error("cannot connect to " + display);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(impl_->dpy, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
    impl_->root = DefaultRootWindow(impl_->dpy);
}

XProbe::~XProbe() {
    if (impl_->dpy)
        XCloseDisplay(impl_->dpy);
    delete impl_;
}

// Searches the window tree below `w` for a viewable window of exactly 800 x 600 and
// returns its position on the root. Allegro puts its drawing window inside a window
// of its own, full-screen (centred) or managed.
static bool find_drawing_window(Display *dpy, Window root, Window w, int *x, int *y) {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root_return, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (a.width == 800 && a.height == 600) {
            Window child;
            found = XTranslateCoordinates(dpy, children[i], root, 0, 0, x, y, &child);
        } else {
            found = find_drawing_window(dpy, root, children[i], x, y);
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool XProbe::find_window(int timeout_ms) {
    const int64_t give_up = now_ns() + static_cast<int64_t>(timeout_ms) * 1000000;
    while (now_ns() < give_up) {
        if (find_drawing_window(impl_->dpy, impl_->root, impl_->root, &impl_->win_x, &impl_->win_y))
            return true;
        timing::sleep_ns(10000000);
    }
    return false;
}

RowGrab XProbe::row(int y, int width) {
    RowGrab g;
    g.sent = now_ns();
    XImage *img = XGetImage(impl_->dpy, impl_->root, impl_->win_x, impl_->win_y + y,
                            static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    g.replied = now_ns();
    if (img == nullptr)
        return g;
    g.ok = true;
    g.first = static_cast<uint32_t>(XGetPixel(img, 0, 0) & 0xFFFFFF);
    g.uniform = true;
    for (int x = 1; x < width && g.uniform; ++x)
        g.uniform = static_cast<uint32_t>(XGetPixel(img, x, 0) & 0xFFFFFF) == g.first;
    XDestroyImage(img);
    return g;
}

static bool light(unsigned long rgb) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 3 * 0x80;
}

long XProbe::count_light(int x, int y, int w, int h) {
    XImage *img = XGetImage(impl_->dpy, impl_->root, impl_->win_x + x, impl_->win_y + y,
                            static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (img == nullptr)
        return -1;
    long n = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            n += light(XGetPixel(img, i, j)) ? 1 : 0;
    XDestroyImage(img);
    return n;
}

uint32_t XProbe::pixel(int x, int y) {
    XImage *img = XGetImage(impl_->dpy, impl_->root, impl_->win_x + x, impl_->win_y + y, 1, 1,
                            AllPlanes, ZPixmap);
    if (img == nullptr)
        return 0;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return p;
}

// The cross at 800 x 600: vertical bar x 396..404, y 270..330; horizontal bar x 370..430,
// y 296..304. Looks at the bars' ends and centre (white) and the four quadrants between
// the arms (black), in one read of the 80 x 80 square around the centre.
bool XProbe::fixation_cross() {
    const int x0 = 360, y0 = 260;
    XImage *img = XGetImage(impl_->dpy, impl_->root, impl_->win_x + x0, impl_->win_y + y0, 80, 80,
                            AllPlanes, ZPixmap);
    if (img == nullptr)
        return false;
    auto at = [&](int x, int y) { return light(XGetPixel(img, x - x0, y - y0)); };
    const bool white = at(400, 300) && at(400, 272) && at(400, 328) && at(372, 300) && at(428, 300);
    const bool black = !at(380, 280) && !at(420, 280) && !at(380, 320) && !at(420, 320) &&
                       !at(365, 265) && !at(435, 335);
    XDestroyImage(img);
    return white && black;
}

bool XProbe::save_ppm(const std::string &path) {
    XImage *img = XGetImage(impl_->dpy, impl_->root, impl_->win_x, impl_->win_y, 800, 600,
                            AllPlanes, ZPixmap);
    FILE *f = img ? fopen(path.c_str(), "wb") : nullptr;
    if (f) {
        fprintf(f, "P6\n800 600\n255\n");
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                              static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                fwrite(rgb, 1, 3, f);
            }
        fclose(f);
    }
    if (img)
        XDestroyImage(img);
    return f != nullptr;
}

void XProbe::key(unsigned keycode, bool down) {
    XTestFakeKeyEvent(impl_->dpy, keycode, down ? True : False, CurrentTime);
    XSync(impl_->dpy, False);
}

Stamp XProbe::space(bool down) {
    static const unsigned code = XKeysymToKeycode(impl_->dpy, XK_space);
    Stamp s;
    s.sent = now_ns();
    key(code, down);
    s.acked = now_ns();
    return s;
}

void XProbe::click(int x, int y, int hold_ms) {
    XTestFakeMotionEvent(impl_->dpy, -1, impl_->win_x + x, impl_->win_y + y, CurrentTime);
    XSync(impl_->dpy, False);
    timing::sleep_ns(60000000);
    XTestFakeButtonEvent(impl_->dpy, 1, True, CurrentTime);
    XSync(impl_->dpy, False);
    timing::sleep_ns(static_cast<int64_t>(hold_ms) * 1000000);
    XTestFakeButtonEvent(impl_->dpy, 1, False, CurrentTime);
    XSync(impl_->dpy, False);
    timing::sleep_ns(60000000);
}

void XProbe::type(const std::string &text) {
    for (char c : text) {
        const char name[2] = {c, '\0'};
        const KeySym sym = XStringToKeysym(name);
        const unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(impl_->dpy, sym);
        if (code == 0)
            throw std::runtime_error(std::string("no key types '") + c + "'");
        key(code, true);
        timing::sleep_ns(40000000);
        key(code, false);
        timing::sleep_ns(40000000);
    }
}

} // namespace rt_probe
