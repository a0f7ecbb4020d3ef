// What the X server's copy of one frame costs: Xvfb's Present takes the refresh's time
// and then copies the presented pixmap into the window, so a picture lands in the
// framebuffer about one such copy after the onset the program records. Timed here with
// the probe's own window and pixmap, independently of the program.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace rt_probe {

// The cost of copying a `width` x `height` pixmap into a mapped window of that size, ms,
// once per round: CopyArea then XSync, minus an XSync alone just before it. Empty when
// the window or pixmap cannot be made.
std::vector<double> frame_copy_ms(Display *dpy, int width, int height, int rounds);

} // namespace rt_probe
