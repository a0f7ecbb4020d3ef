// The probe's own log of the display's refreshes (see refresh_log.h): a thread with its
// own X connection asks Present for a report on each next refresh, one at a time.
#include "rt_probe/refresh_log.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xpresent.h>

#include <algorithm>
#include <cmath>

namespace rt_probe {

namespace {

// poll() waits at most this long on the connection's socket, so after the destructor sets stop_
// the loop sees it within about 100 ms even when no report comes; the destructor's join can wait
// that long.
constexpr int POLL_TIMEOUT_MS = 100; // so that the thread sees its stop within that

} // namespace

// thread_ is declared last, so display_name_, stop_, lock_ and refreshes_ are all constructed
// before the thread starts in log_refreshes.
RefreshLog::RefreshLog(const std::string &display_name)
    : display_name_(display_name), thread_(&RefreshLog::log_refreshes, this) {}

RefreshLog::~RefreshLog() {
    // The thread checks stop_ once per pass of its outer loop, then destroys its window and closes
    // its own connection before join returns.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<Refresh> RefreshLog::refreshes() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A copy taken under the lock, so the caller can search it while the thread keeps appending.
    return refreshes_;
}

// A mapped 1 x 1 window in the screen's bottom-right corner, outside the program's
// window, so that its refreshes are the screen's; then one report per refresh.
void RefreshLog::log_refreshes() {
    // A connection used only by this thread; when it cannot be opened, refreshes() stays empty for
    // the object's life.
    Display *dpy = XOpenDisplay(display_name_.c_str());
    if (dpy == nullptr)
        return;
    int opcode = 0, event_base = 0, error_base = 0;
    // opcode is kept to pick out Present's generic events in the loop below.
    if (XPresentQueryExtension(dpy, &opcode, &event_base, &error_base) != True) {
        XCloseDisplay(dpy);
        return;
    }
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(
        dpy, RootWindow(dpy, screen), DisplayWidth(dpy, screen) - 1, DisplayHeight(dpy, screen) - 1,
        1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(dpy, window);
    XPresentSelectInput(dpy, window, PresentCompleteNotifyMask);
    // Only one request is outstanding at a time: each report asks for the next refresh, so a
    // report must arrive before another is asked for.
    uint64_t next = 0; // 0: the first report names the current refresh
    uint32_t serial = 0;
    XPresentNotifyMSC(dpy, window, ++serial, next, 0, 0);
    XFlush(dpy);
    while (!stop_) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            // When XGetEventData fails there is no data to free, so skipping XFreeEventData is
            // right.
            if (event.type != GenericEvent || event.xcookie.extension != opcode ||
                !XGetEventData(dpy, &event.xcookie))
                continue;
            if (event.xcookie.evtype == PresentCompleteNotify) {
                const auto *done = static_cast<XPresentCompleteNotifyEvent *>(event.xcookie.data);
                // The report asked with target 0 only tells the current count and is not logged.
                if (next != 0) {
                    std::lock_guard<std::mutex> hold(lock_);
                    // Present gives ust in microseconds; times 1000 gives the nanoseconds that
                    // Refresh holds.
                    refreshes_.push_back(Refresh{static_cast<int64_t>(done->msc),
                                                 static_cast<int64_t>(done->ust) * 1000});
                }
                // For example, a report for refresh 500 asks for 501.
                next = done->msc + 1;
                XPresentNotifyMSC(dpy, window, ++serial, next, 0, 0);
                XFlush(dpy);
            }
            XFreeEventData(dpy, &event.xcookie);
        }
        // Sleeps until the server sends something or the timeout passes, then rechecks stop_.
        pollfd socket{ConnectionNumber(dpy), POLLIN, 0};
        poll(&socket, 1, POLL_TIMEOUT_MS);
    }
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
}

double since_refresh_ms(const std::vector<Refresh> &refreshes, int64_t onset_ns) {
    // upper_bound finds the first refresh after the onset, so the one before it is the latest at
    // or before it. This needs refreshes ordered by time, as the log appends them. With refreshes
    // at 0, 16.7 and 33.3 ms and an onset at 20 ms, the result is 3.3.
    auto after = std::upper_bound(
        refreshes.begin(), refreshes.end(), onset_ns,
        [](int64_t onset, const Refresh &refresh) { return onset < refresh.ust_ns; });
    if (after == refreshes.begin())
        return -1;
    return (onset_ns - (after - 1)->ust_ns) / 1e6;
}

double since_refresh_ms(const std::vector<Refresh> &refreshes, int64_t msc, int64_t onset_ns) {
    auto at =
        std::lower_bound(refreshes.begin(), refreshes.end(), msc,
                         [](const Refresh &refresh, int64_t count) { return refresh.msc < count; });
    if (at == refreshes.end() || at->msc != msc)
        return NAN;
    return (onset_ns - at->ust_ns) / 1e6;
}

RefreshGrid fit_refresh_grid(const std::vector<Refresh> &refreshes) {
    RefreshGrid grid;
    if (refreshes.size() < 2)
        return grid;
    grid.first_msc = refreshes.front().msc;
    // x and y are measured from the first entry, which keeps the sums small enough for double to
    // hold them precisely.
    const double origin = static_cast<double>(refreshes.front().ust_ns);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(refreshes.size());
    for (const Refresh &r : refreshes) {
        const double x = static_cast<double>(r.msc - grid.first_msc);
        const double y = static_cast<double>(r.ust_ns) - origin;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // Ordinary least squares. With msc 10, 11, 12 at 0, 16.7 and 33.4 ms, x is 0, 1, 2, the slope
    // is 16.7 ms and the intercept is 0.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    grid.ok = true;
    grid.interval_ns = slope;
    grid.first_ns = origin + intercept;
    double squares = 0;
    for (const Refresh &r : refreshes) {
        const double residual = static_cast<double>(r.ust_ns) - grid.at_ns(r.msc);
        squares += residual * residual;
    }
    // The root mean square of the residuals, divided by n rather than n - 1.
    grid.residual_sd_ms = std::sqrt(squares / n) / 1e6;
    return grid;
}

double grid_phase_ms(const RefreshGrid &grid, int64_t onset_ns) {
    // Call this only with grid.ok. floor also rounds down onsets before first_ns, so the phase
    // stays between 0 and one interval. With an interval of 16.7 ms and first_ns 0, an onset at 40
    // ms counts 2 refreshes and gives 6.6 ms.
    const double refreshes = std::floor((onset_ns - grid.first_ns) / grid.interval_ns);
    return (onset_ns - (grid.first_ns + refreshes * grid.interval_ns)) / 1e6;
}

} // namespace rt_probe
