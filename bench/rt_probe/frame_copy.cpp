// The X server's copy of one frame, timed (see frame_copy.h).
#include "rt_probe/frame_copy.h"

#include "timing_common/timing.h"

namespace rt_probe {

std::vector<double> frame_copy_ms(Display *dpy, int width, int height, int rounds) {
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True; // on top at (0, 0), no window manager in the way
    const Window window = XCreateWindow(dpy, root, 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect, &attributes);
    // Made at the screen's default depth, the depth the window takes from the root, since
    // XCopyArea needs both drawables at one depth.
    const Pixmap frame =
        XCreatePixmap(dpy, window, w, h, static_cast<unsigned>(DefaultDepth(dpy, screen)));
    const GC gc = XCreateGC(dpy, window, 0, nullptr);
    XMapRaised(dpy, window);
    XSetForeground(dpy, gc, WhitePixel(dpy, screen));
    XFillRectangle(dpy, frame, gc, 0, 0, w, h);
    // Syncs once before timing, so that mapping the window and filling the pixmap are done and no
    // round counts them.
    XSync(dpy, False);

    std::vector<double> costs;
    for (int i = 0; i < rounds; ++i) {
        const int64_t before = timing::now_ns();
        // A bare round trip: subtracting it from the copy's interval leaves the copy alone; e.g.
        // 0.2 ms here and 1.5 ms for CopyArea plus XSync give 1.3 ms. A round can come out
        // negative when this round trip happens to be the slower one.
        XSync(dpy, False);
        const int64_t synced = timing::now_ns();
        XCopyArea(dpy, frame, window, gc, 0, 0, w, h, 0, 0);
        XSync(dpy, False);
        const int64_t copied = timing::now_ns();
        costs.push_back(((copied - synced) - (synced - before)) / 1e6);
    }
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, frame);
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
    return costs;
}

} // namespace rt_probe
