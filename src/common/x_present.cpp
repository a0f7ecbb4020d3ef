// The program's own X connection for frames through the Present extension (see
// x_present.h). Allegro keeps its own connection for input and for the registration
// dialog; this one is used on the main thread only. Allegro's window is reached through
// what its X11 driver exports (the _xwin record, under the driver's lock).
#include "common/x_present.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xpresent.h>
#include <xalleg.h>

#include <cstdio>

#include "common/experiment_state.h"
#include "common/monotonic_time.h"

namespace {

constexpr int PIXMAP_COUNT = 3; // one shown, one being presented, one to draw into
constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t QUERY_TIMEOUT_NS = 200 * NS_PER_MS; // the current refresh count's reply

// A report from the server, kept until the frame or question it answers is looked at.
struct Completion {
    uint32_t serial;
    int64_t ust_ns;
    int64_t msc;
    int mode; // PresentCompleteMode*
    int64_t arrived_ns;
};

struct Slot {
    Pixmap pixmap;
    bool idle;
};

Display *connection = nullptr; // the program's own connection
Window window = None;          // Allegro's drawing window
int window_width = 0;
int window_height = 0;
int window_depth = 0;
Visual *window_visual = nullptr;
PixelFormat pixel_format{};
int present_opcode = 0;
bool present_selected = false;
GC gc = nullptr;
Slot slots[PIXMAP_COUNT];
int shown_slot = -1; // the pixmap holding what the window shows
XImage upload{};     // describes `pixels` to Xlib
std::vector<uint8_t> pixels;
uint32_t next_serial = 1;
std::vector<Completion> completions;
bool exposed = false;
int connection_errors = 0;
XErrorHandler previous_error_handler = nullptr;

// Errors on this connection (a window already gone at shutdown, a refused request) are
// counted, not fatal; errors on Allegro's connection go to the handler that was there.
int on_x_error(Display *display, XErrorEvent *error) {
    if (display == connection) {
        ++connection_errors;
        return 0;
    }
    return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

// Files one event: a Present report, a pixmap given back, an exposure.
void handle_event(XEvent &event) {
    if (event.type == Expose) {
        exposed = true;
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != present_opcode)
        return;
    if (!XGetEventData(connection, &event.xcookie))
        return;
    if (event.xcookie.evtype == PresentCompleteNotify) {
        const auto *done = static_cast<XPresentCompleteNotifyEvent *>(event.xcookie.data);
        completions.push_back(
            Completion{done->serial_number, static_cast<int64_t>(done->ust) * NS_PER_US,
                       static_cast<int64_t>(done->msc), done->mode, monotonic_ns()});
    } else if (event.xcookie.evtype == PresentIdleNotify) {
        const auto *idle = static_cast<XPresentIdleNotifyEvent *>(event.xcookie.data);
        for (Slot &slot : slots)
            if (slot.pixmap == idle->pixmap)
                slot.idle = true;
    }
    XFreeEventData(connection, &event.xcookie);
}

// Handles every event already sent, reading the socket without blocking.
void handle_pending_events() {
    while (XEventsQueued(connection, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(connection, &event);
        handle_event(event);
    }
}

// Waits until `done()` holds, handling events as they come, at most `timeout_ns`.
template <typename Done> bool wait_until(Done done, int64_t timeout_ns) {
    const int64_t deadline = monotonic_ns() + timeout_ns;
    XFlush(connection);
    for (;;) {
        handle_pending_events();
        if (done())
            return true;
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0)
            return false;
        pollfd socket{ConnectionNumber(connection), POLLIN, 0};
        const timespec wait{static_cast<time_t>(left / 1000000000),
                            static_cast<long>(left % 1000000000)};
        ppoll(&socket, 1, &wait, nullptr);
    }
}

// Takes the report of `serial` out of the kept ones; false when it has not come.
bool take_completion(uint32_t serial, Completion *found) {
    for (size_t i = 0; i < completions.size(); ++i)
        if (completions[i].serial == serial) {
            *found = completions[i];
            completions.erase(completions.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

bool wait_for_completion(uint32_t serial, int64_t timeout_ns, Completion *found) {
    return wait_until([&] { return take_completion(serial, found); }, timeout_ns);
}

// The refresh count now, asked of the server (a report for refresh 0 comes at once).
// -1 when no answer came.
int64_t current_msc() {
    const uint32_t serial = next_serial++;
    XPresentNotifyMSC(connection, window, serial, 0, 0, 0);
    Completion now{};
    if (!wait_for_completion(serial, QUERY_TIMEOUT_NS, &now))
        return -1;
    return now.msc;
}

// The pixel layout of the window's depth, from the server's list of pixmap formats.
int bits_per_pixel_of(int depth) {
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(connection, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats != nullptr)
        XFree(formats);
    return bits;
}

// Whether a compositing manager holds the screen's _NET_WM_CM_Sn selection.
bool screen_is_composited() {
    char name[32];
    snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(connection));
    const Atom selection = XInternAtom(connection, name, False);
    return XGetSelectionOwner(connection, selection) != None;
}

// Reads the server's and the window's facts into `facts`; false when the window is gone.
bool read_facts(XDisplayFacts *facts) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(connection, window, &attributes))
        return false;
    window_width = attributes.width;
    window_height = attributes.height;
    window_depth = attributes.depth;
    window_visual = attributes.visual;
    pixel_format =
        PixelFormat{bits_per_pixel_of(window_depth), static_cast<uint32_t>(window_visual->red_mask),
                    static_cast<uint32_t>(window_visual->green_mask),
                    static_cast<uint32_t>(window_visual->blue_mask)};

    facts->vendor = ServerVendor(connection);
    facts->release = VendorRelease(connection);
    facts->screen_width = DisplayWidth(connection, DefaultScreen(connection));
    facts->screen_height = DisplayHeight(connection, DefaultScreen(connection));
    facts->window_width = window_width;
    facts->window_height = window_height;
    facts->composited = screen_is_composited();
    int event_base = 0, error_base = 0;
    facts->has_present =
        XPresentQueryExtension(connection, &present_opcode, &event_base, &error_base) == True;
    facts->format = pixel_format;
    facts->format_supported =
        window_visual->c_class == TrueColor && pixel_format_supported(pixel_format);
    return true;
}

// Turns Allegro's own exposure handling off (or on again) on its windows: it would
// redraw the window from its copy of the screen behind Present's back.
void let_allegro_repaint(bool repaint) {
    XLOCK();
    for (Window allegro_window : {_xwin.window, _xwin.wm_window}) {
        XWindowAttributes attributes{};
        if (allegro_window == None ||
            !XGetWindowAttributes(_xwin.display, allegro_window, &attributes))
            continue;
        const long mask = repaint ? attributes.your_event_mask | ExposureMask
                                  : attributes.your_event_mask & ~ExposureMask;
        XSelectInput(_xwin.display, allegro_window, mask);
    }
    XSync(_xwin.display, False);
    XUNLOCK();
}

// An idle pixmap other than the one on show where there is one; waits for the server to
// give one back otherwise. -1 when none came back in time.
int idle_slot(int64_t timeout_ns) {
    int found = -1;
    auto pick = [&] {
        handle_pending_events();
        for (int i = 0; i < PIXMAP_COUNT; ++i)
            if (slots[i].idle && (found < 0 || found == shown_slot))
                found = i;
        return found >= 0;
    };
    if (!wait_until(pick, timeout_ns))
        return -1;
    return found;
}

// Draws the frame through the palette into the slot's pixmap, then the patch over it
// (white: every channel's bits set).
void draw_into(const Slot &slot, const BITMAP *frame, const RGB *palette, const PixelPatch &patch) {
    uint32_t table[PAL_SIZE];
    build_pixel_table(palette, pixel_format, table);
    if (frame == nullptr) {
        XSetForeground(connection, gc, table[BACKGROUND_COLOUR]);
        XFillRectangle(connection, slot.pixmap, gc, 0, 0, window_width, window_height);
    } else {
        convert_frame(frame, table, pixel_format.bits_per_pixel, pixels.data(),
                      upload.bytes_per_line);
        XPutImage(connection, slot.pixmap, gc, &upload, 0, 0, 0, 0, window_width, window_height);
    }
    if (patch.size > 0) {
        const uint32_t white =
            pixel_format.red_mask | pixel_format.green_mask | pixel_format.blue_mask;
        XSetForeground(connection, gc, patch.white ? white : 0);
        XFillRectangle(connection, slot.pixmap, gc, patch.x, patch.y,
                       static_cast<unsigned>(patch.size), static_cast<unsigned>(patch.size));
    }
}

// Shows `slot` on `target_msc`, or at once; returns the serial of its report.
uint32_t present_slot(int slot, bool as_soon_as_possible, int64_t target_msc) {
    const uint32_t serial = next_serial++;
    XPresentPixmap(connection, window, slots[slot].pixmap, serial, None, None, 0, 0, None, None,
                   None, as_soon_as_possible ? PresentOptionAsync : PresentOptionNone,
                   static_cast<uint64_t>(as_soon_as_possible ? 0 : target_msc), 0, 0, nullptr, 0);
    slots[slot].idle = false;
    shown_slot = slot;
    return serial;
}

} // namespace

bool present_connect(XDisplayFacts *facts) {
    if (system_driver == nullptr || system_driver->id != SYSTEM_XWINDOWS)
        return false;
    XLOCK();
    const bool have_window = _xwin.display != nullptr && _xwin.window != None;
    std::string name = have_window ? DisplayString(_xwin.display) : "";
    window = have_window ? _xwin.window : None;
    XUNLOCK();
    if (!have_window)
        return false;
    connection = XOpenDisplay(name.c_str());
    if (connection == nullptr)
        return false;
    previous_error_handler = XSetErrorHandler(on_x_error);
    if (!read_facts(facts)) {
        present_disconnect();
        return false;
    }
    if (facts->has_present) {
        XPresentSelectInput(connection, window, PresentCompleteNotifyMask | PresentIdleNotifyMask);
        present_selected = true;
    }
    return true;
}

bool present_measure_refresh(int count, int64_t timeout_ns, std::vector<RefreshSample> *samples) {
    if (connection == nullptr || !present_selected)
        return false;
    const int64_t first = current_msc();
    if (first < 0)
        return true; // no report at all: nothing measured
    const uint32_t first_serial = next_serial;
    for (int i = 1; i <= count; ++i)
        XPresentNotifyMSC(connection, window, next_serial++, static_cast<uint64_t>(first + i), 0,
                          0);
    const uint32_t last_serial = next_serial - 1;
    wait_until(
        [&] {
            for (const Completion &report : completions)
                if (report.serial == last_serial)
                    return true;
            return false;
        },
        timeout_ns);
    for (uint32_t serial = first_serial; serial <= last_serial; ++serial) {
        Completion report{};
        if (take_completion(serial, &report))
            samples->push_back(RefreshSample{report.ust_ns, report.msc, report.arrived_ns});
    }
    return true;
}

bool present_take_window() {
    if (connection == nullptr || !present_selected)
        return false;
    const int bytes_per_line = ((window_width * pixel_format.bits_per_pixel / 8) + 3) / 4 * 4;
    pixels.assign(static_cast<size_t>(bytes_per_line) * window_height, 0);
    upload = XImage{};
    upload.width = window_width;
    upload.height = window_height;
    upload.format = ZPixmap;
    upload.data = reinterpret_cast<char *>(pixels.data());
    upload.byte_order = LSBFirst;
    upload.bitmap_unit = 32;
    upload.bitmap_bit_order = LSBFirst;
    upload.bitmap_pad = 32;
    upload.depth = window_depth;
    upload.bytes_per_line = bytes_per_line;
    upload.bits_per_pixel = pixel_format.bits_per_pixel;
    upload.red_mask = pixel_format.red_mask;
    upload.green_mask = pixel_format.green_mask;
    upload.blue_mask = pixel_format.blue_mask;
    if (!XInitImage(&upload))
        return false;
    for (Slot &slot : slots)
        slot = Slot{XCreatePixmap(connection, window, static_cast<unsigned>(window_width),
                                  static_cast<unsigned>(window_height),
                                  static_cast<unsigned>(window_depth)),
                    true};
    gc = XCreateGC(connection, slots[0].pixmap, 0, nullptr);
    XSelectInput(connection, window, ExposureMask);
    const int errors_before = connection_errors;
    XSync(connection, False);
    if (connection_errors != errors_before)
        return false;
    let_allegro_repaint(false);
    return true;
}

void present_release_window() {
    if (connection == nullptr || gc == nullptr)
        return;
    XSelectInput(connection, window, NoEventMask);
    XSync(connection, False);
    let_allegro_repaint(true);
}

PresentDone present_frame(const BITMAP *frame, const RGB *palette, const PixelPatch &patch,
                          bool as_soon_as_possible, int64_t target_msc, int64_t timeout_ns) {
    PresentDone result{false, 0, 0, 0};
    if (connection == nullptr)
        return result;
    present_service();
    const int slot = idle_slot(timeout_ns);
    if (slot < 0)
        return result;
    draw_into(slots[slot], frame, palette, patch);
    if (!as_soon_as_possible && target_msc <= 0) {
        const int64_t now = current_msc();
        if (now < 0)
            return result;
        target_msc = now + 1;
    }
    const uint32_t serial = present_slot(slot, as_soon_as_possible, target_msc);
    Completion report{};
    if (!wait_for_completion(serial, timeout_ns, &report) || report.mode == PresentCompleteModeSkip)
        return result;
    result = PresentDone{true, report.ust_ns, report.msc, as_soon_as_possible ? 0 : target_msc};
    return result;
}

void present_service() {
    if (connection == nullptr || gc == nullptr)
        return;
    handle_pending_events();
    completions.clear(); // reports nobody waits for: repaints, late answers
    if (exposed && shown_slot >= 0) {
        exposed = false;
        present_slot(shown_slot, true, 0);
        XFlush(connection);
    }
}

void present_disconnect() {
    if (connection == nullptr)
        return;
    if (gc != nullptr) {
        for (Slot &slot : slots)
            XFreePixmap(connection, slot.pixmap);
        XFreeGC(connection, gc);
    }
    XCloseDisplay(connection);
    connection = nullptr;
    gc = nullptr;
    present_selected = false;
    shown_slot = -1;
    completions.clear();
}
