// The probe's log of the X server's key stamps (see key_stamps.h): XInput2 raw key
// presses selected on the root window for every master device, so that the server sends
// them to this connection whichever window has the focus.
#include "rt_probe/key_stamps.h"

#include <poll.h>

#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "timing_common/timing.h"

namespace rt_probe {

namespace {

constexpr int POLL_TIMEOUT_MS = 100; // so that the thread sees its stop within that
constexpr int64_t LOOK_AGAIN_NS = 20000;

} // namespace

KeyStampLog::KeyStampLog(const std::string &display_name) : display_name_(display_name) {
    thread_ = std::thread(&KeyStampLog::listen, this);
    // Listening must have begun before the first press it is asked about.
    const int64_t give_up = timing::now_ns() + 2000000000;
    while (!listening_ && !stop_ && timing::now_ns() < give_up)
        timing::sleep_ns(1000000);
}

KeyStampLog::~KeyStampLog() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::optional<KeyStamp> KeyStampLog::first_after(int64_t sent_ns, int64_t give_up_ns) const {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (const KeyStamp &s : stamps_)
                if (s.arrived_ns >= sent_ns)
                    return s;
        }
        if (!listening_ || timing::now_ns() > give_up_ns)
            return std::nullopt;
        timing::sleep_ns(LOOK_AGAIN_NS);
    }
}

// Blocks on the connection between events, so that each is read (and its arrival taken)
// as soon as the server has written it.
void KeyStampLog::listen() {
    Display *dpy = XOpenDisplay(display_name_.c_str());
    if (dpy == nullptr) {
        fprintf(stderr, "rt_probe: no connection for the key stamps\n");
        stop_ = true;
        return;
    }
    int opcode = 0, event_base = 0, error_base = 0, major = 2, minor = 2; // 2.1 on: raw events whatever grabs
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event_base, &error_base) ||
        XIQueryVersion(dpy, &major, &minor) != Success) {
        fprintf(stderr, "rt_probe: the X server has no XInput 2.2: no key stamps\n");
        XCloseDisplay(dpy);
        stop_ = true;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XSync(dpy, False);
    listening_ = true;
    while (!stop_) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            const int64_t arrived = timing::now_ns();
            if (event.type != GenericEvent || event.xcookie.extension != opcode ||
                !XGetEventData(dpy, &event.xcookie))
                continue;
            if (event.xcookie.evtype == XI_RawKeyPress) {
                const auto *raw = static_cast<XIRawEvent *>(event.xcookie.data);
                std::lock_guard<std::mutex> hold(lock_);
                stamps_.push_back(KeyStamp{static_cast<uint32_t>(raw->time), arrived, raw->detail});
            }
            XFreeEventData(dpy, &event.xcookie);
        }
        pollfd socket{ConnectionNumber(dpy), POLLIN, 0};
        poll(&socket, 1, POLL_TIMEOUT_MS);
    }
    listening_ = false;
    XCloseDisplay(dpy);
}

int64_t widen_stamp_ms(uint32_t server_ms, int64_t after_ns) {
    const int64_t after_ms = after_ns / 1000000;
    const uint32_t age = static_cast<uint32_t>(after_ms) - server_ms; // modulo 2^32
    return after_ms - static_cast<int64_t>(age);
}

} // namespace rt_probe
