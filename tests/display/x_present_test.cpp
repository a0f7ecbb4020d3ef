// The program's X Present client against a stand-in X server: the Xlib and Present calls
// it makes are linked in its place, with a refresh count that moves on only while the
// client waits for the server. Held here: each frame is asked for on the refresh after
// the current one (at once without a target), its report read back; a frame is never
// drawn into the pixmap on show while another is idle; a compositing manager is found by
// the owner of the screen's _NET_WM_CM_Sn; 24-bit packed pixels are taken and converted.
#include <allegro.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xpresent.h>
#include <xalleg.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/experiment_state.h"
#include "common/monotonic_time.h"
#include "common/x_present.h"
#include "display_rig.h"

namespace {

constexpr int64_t REFRESH_US = 16667; // the stand-in display's refresh
constexpr int PRESENT_OPCODE = 147;
constexpr Window ALLEGRO_WINDOW = 0x200002;
constexpr int64_t WAIT_NS = 1000000000; // what the tests give a frame's report
constexpr PixelPatch NO_PATCH{0, 0, 0, false};

// What the stand-in server is and does.
struct ServerSetup {
    int default_screen = 0;
    int composited_screen = -1; // the screen whose _NET_WM_CM_Sn has an owner; -1 none
    bool has_present = true;
    int depth = 24;
    int bits_per_pixel = 32; // of the window depth's pixmap format
    uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    int width = 5, height = 2;
    bool idle_after_copy = true; // a pixmap is idle once shown (a copy), else once replaced
    int late_by = 0;             // frames come this many refreshes after the one asked for
    bool skip = false;           // frames are reported skipped
    bool silent = false;         // no frame is ever reported
};

// A server whose window depth has pixels of `bits_per_pixel` with these channel masks.
ServerSetup window_pixels(int depth, int bits_per_pixel, uint32_t red, uint32_t green,
                          uint32_t blue) {
    ServerSetup with;
    with.depth = depth;
    with.bits_per_pixel = bits_per_pixel;
    with.red = red;
    with.green = green;
    with.blue = blue;
    return with;
}

// One PresentPixmap request as the server got it.
struct Presented {
    Pixmap pixmap;
    uint32_t options;
    uint64_t target_msc;
    int64_t msc_when_asked; // the refresh the display was on
};

// One drawing into a pixmap: which, what was on show then, and the pixels put.
struct Drawn {
    Pixmap pixmap;
    Pixmap on_show;
    std::vector<uint8_t> bytes; // empty for a fill
};

// A report the server will send when the display reaches `msc`.
struct Scheduled {
    int64_t msc;
    uint32_t serial;
    Pixmap pixmap; // None for a PresentNotifyMSC
};

ServerSetup setup;
int64_t msc = 0;    // the refresh the display is on
int64_t now_ns = 0; // the stand-in CLOCK_MONOTONIC
std::vector<Scheduled> scheduled;
std::deque<XEvent> queue;
std::deque<XPresentCompleteNotifyEvent> complete_events; // what the queued cookies point at
std::deque<XPresentIdleNotifyEvent> idle_events;
std::vector<Presented> presented;
std::vector<uint64_t> notify_targets; // PresentNotifyMSC's target refreshes
std::vector<Drawn> drawn;
unsigned long foreground = 0;   // the GC's colour, as last set
std::vector<std::string> fills; // each XFillRectangle: "x,y wxh colour" (hex)
std::vector<Pixmap> pixmaps;
Pixmap on_show = None;
XImage initialised{};
std::vector<std::string> atoms;
std::map<std::pair<Display *, Window>, long> selected;
Visual visual{};
Screen screens[2]{};
char vendor[] = "stand-in";
char display_name[] = ":7";
std::remove_pointer_t<_XPrivDisplay> client_record{}, allegro_record{};
Display *const client = reinterpret_cast<Display *>(&client_record);
Display *const allegro_display = reinterpret_cast<Display *>(&allegro_record);

int64_t ust_of(int64_t refresh) {
    return refresh * REFRESH_US;
}

void queue_cookie(int evtype, void *data) {
    XEvent event{};
    event.xcookie.type = GenericEvent;
    event.xcookie.extension = PRESENT_OPCODE;
    event.xcookie.evtype = evtype;
    event.xcookie.data = data;
    queue.push_back(event);
}

void queue_complete(uint32_t serial, int64_t refresh, uint8_t mode) {
    XPresentCompleteNotifyEvent done{};
    done.serial_number = serial;
    done.msc = static_cast<uint64_t>(refresh);
    done.ust = static_cast<uint64_t>(ust_of(refresh));
    done.mode = mode;
    complete_events.push_back(done);
    queue_cookie(PresentCompleteNotify, &complete_events.back());
}

void queue_idle(Pixmap pixmap) {
    XPresentIdleNotifyEvent idle{};
    idle.pixmap = pixmap;
    idle_events.push_back(idle);
    queue_cookie(PresentIdleNotify, &idle_events.back());
}

// The report of `s` now: a frame comes on show (and a pixmap goes idle), or a refresh.
void report(const Scheduled &s) {
    if (s.pixmap == None) {
        queue_complete(s.serial, msc, PresentCompleteModeCopy);
        return;
    }
    if (setup.silent)
        return;
    queue_complete(s.serial, msc,
                   setup.skip              ? PresentCompleteModeSkip
                   : setup.idle_after_copy ? PresentCompleteModeCopy
                                           : PresentCompleteModeFlip);
    if (setup.idle_after_copy)
        queue_idle(s.pixmap);
    else if (on_show != None && on_show != s.pixmap)
        queue_idle(on_show);
    on_show = s.pixmap;
}

// The display moves on to refresh `to`, sending every report due by then.
void refresh_to(int64_t to) {
    msc = to;
    now_ns = ust_of(msc) * 1000;
    std::vector<Scheduled> later;
    for (const Scheduled &s : scheduled)
        if (s.msc <= msc)
            report(s);
        else
            later.push_back(s);
    scheduled = later;
}

void reset_server(const ServerSetup &with) {
    setup = with;
    msc = 5000;
    now_ns = ust_of(msc) * 1000 + 3000000; // 3 ms into that refresh
    scheduled.clear();
    queue.clear();
    complete_events.clear();
    idle_events.clear();
    presented.clear();
    notify_targets.clear();
    drawn.clear();
    fills.clear();
    pixmaps.clear();
    on_show = None;
    initialised = XImage{};
    atoms.clear();
    selected.clear();
    visual = Visual{};
    visual.c_class = TrueColor;
    visual.red_mask = setup.red;
    visual.green_mask = setup.green;
    visual.blue_mask = setup.blue;
    for (Screen &screen : screens) {
        screen.width = 1920;
        screen.height = 1080;
    }
    client_record = {};
    client_record.vendor = vendor;
    client_record.display_name = display_name;
    client_record.default_screen = setup.default_screen;
    client_record.nscreens = 2;
    client_record.screens = screens;
    client_record.fd = -1;
    allegro_record = client_record;
}

} // namespace

// ---- Stand-ins: the Xlib and Present calls, the clock and the wait -----------------------

int64_t monotonic_ns() {
    return now_ns;
}

// Waiting for the server lets the display move on to the next refresh anything waits for;
// with nothing to wait for, the whole timeout passes.
int ppoll(struct pollfd *, nfds_t, const struct timespec *timeout, const sigset_t *) {
    if (scheduled.empty()) {
        now_ns += timeout->tv_sec * 1000000000 + timeout->tv_nsec;
        return 0;
    }
    int64_t next = scheduled.front().msc;
    for (const Scheduled &s : scheduled)
        next = std::min(next, s.msc);
    refresh_to(next);
    return 1;
}

Display *XOpenDisplay(const char *) {
    return client;
}
int XCloseDisplay(Display *) {
    return 0;
}
XErrorHandler XSetErrorHandler(XErrorHandler) {
    return nullptr;
}
int XFlush(Display *) {
    return 1;
}
int XSync(Display *, Bool) {
    return 1;
}
int XFree(void *data) {
    free(data);
    return 1;
}

int XEventsQueued(Display *display, int) {
    return display == client ? static_cast<int>(queue.size()) : 0;
}
int XNextEvent(Display *, XEvent *event) {
    *event = queue.front();
    queue.pop_front();
    return 0;
}
Bool XGetEventData(Display *, XGenericEventCookie *cookie) {
    return cookie->data != nullptr;
}
void XFreeEventData(Display *, XGenericEventCookie *) {}

Status XGetWindowAttributes(Display *display, Window window, XWindowAttributes *attributes) {
    *attributes = XWindowAttributes{};
    attributes->width = setup.width;
    attributes->height = setup.height;
    attributes->depth = setup.depth;
    attributes->visual = &visual;
    attributes->your_event_mask = selected[{display, window}];
    return 1;
}
int XSelectInput(Display *display, Window window, long mask) {
    selected[{display, window}] = mask;
    return 1;
}

// The server's pixmap formats: the window's depth with the setup's pixel size among
// other depths with other sizes.
XPixmapFormatValues *XListPixmapFormats(Display *, int *count) {
    const XPixmapFormatValues formats[] = {{1, 1, 32},
                                           {8, 8, 32},
                                           {16, 16, 32},
                                           {setup.depth, setup.bits_per_pixel, 32},
                                           {32, 32, 32}};
    auto *list = static_cast<XPixmapFormatValues *>(malloc(sizeof formats));
    memcpy(list, formats, sizeof formats);
    *count = static_cast<int>(sizeof formats / sizeof formats[0]);
    return list;
}

Atom XInternAtom(Display *, const char *name, Bool) {
    atoms.push_back(name);
    return static_cast<Atom>(atoms.size());
}
Window XGetSelectionOwner(Display *, Atom selection) {
    const std::string owned = "_NET_WM_CM_S" + std::to_string(setup.composited_screen);
    return setup.composited_screen >= 0 && atoms.at(selection - 1) == owned ? 0x600001 : None;
}

Status XInitImage(XImage *image) {
    initialised = *image;
    return 1;
}
Pixmap XCreatePixmap(Display *, Drawable, unsigned, unsigned, unsigned) {
    pixmaps.push_back(0x400001 + pixmaps.size());
    return pixmaps.back();
}
int XFreePixmap(Display *, Pixmap) {
    return 1;
}
GC XCreateGC(Display *, Drawable, unsigned long, XGCValues *) {
    static char gc;
    return reinterpret_cast<GC>(&gc);
}
int XFreeGC(Display *, GC) {
    return 1;
}
int XSetForeground(Display *, GC, unsigned long colour) {
    foreground = colour;
    return 1;
}
int XFillRectangle(Display *, Drawable pixmap, GC, int x, int y, unsigned w, unsigned h) {
    char fill[64];
    snprintf(fill, sizeof fill, "%d,%d %ux%u %lx", x, y, w, h, foreground);
    fills.push_back(fill);
    drawn.push_back(Drawn{pixmap, on_show, {}});
    return 1;
}
int XPutImage(Display *, Drawable pixmap, GC, XImage *image, int, int, int, int, unsigned,
              unsigned height) {
    const auto *data = reinterpret_cast<const uint8_t *>(image->data);
    drawn.push_back(
        Drawn{pixmap, on_show, std::vector<uint8_t>(data, data + image->bytes_per_line * height)});
    return 1;
}

Bool XPresentQueryExtension(Display *, int *opcode, int *event_base, int *error_base) {
    *opcode = PRESENT_OPCODE;
    *event_base = *error_base = 0;
    return setup.has_present ? True : False;
}
XID XPresentSelectInput(Display *, Window, unsigned) {
    return 1;
}
void XPresentNotifyMSC(Display *, Window, uint32_t serial, uint64_t target, uint64_t, uint64_t) {
    notify_targets.push_back(target);
    const Scheduled s{static_cast<int64_t>(target), serial, None};
    if (s.msc <= msc)
        report(s);
    else
        scheduled.push_back(s);
}

// A frame asked for at once, or for a refresh already come, is copied now (in the middle
// of the refresh); one for a later refresh comes on it, or `late_by` after.
void XPresentPixmap(Display *, Window, Pixmap pixmap, uint32_t serial, XserverRegion, XserverRegion,
                    int, int, RRCrtc, XSyncFence, XSyncFence, uint32_t options, uint64_t target_msc,
                    uint64_t, uint64_t, XPresentNotify *, int) {
    presented.push_back(Presented{pixmap, options, target_msc, msc});
    const bool now = (options & PresentOptionAsync) != 0 || static_cast<int64_t>(target_msc) <= msc;
    const Scheduled s{(now ? msc : static_cast<int64_t>(target_msc)) + setup.late_by, serial,
                      pixmap};
    if (s.msc <= msc)
        report(s);
    else
        scheduled.push_back(s);
}

namespace {

[[maybe_unused]] ::testing::Environment *const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

// Each test runs the client on Allegro's X11 window (its driver's record filled in as the
// X11 driver would) against a fresh stand-in server.
class XPresentClient : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_driver_ = system_driver;
        xwindows_driver_ = *system_driver;
        xwindows_driver_.id = SYSTEM_XWINDOWS;
        system_driver = &xwindows_driver_;
        _xwin.display = allegro_display;
        _xwin.window = ALLEGRO_WINDOW;
        _xwin.wm_window = None;
        fill_palette(palette_);
    }
    void TearDown() override {
        present_disconnect();
        _xwin.display = nullptr;
        _xwin.window = None;
        system_driver = saved_driver_;
    }

    // Connects to a server set up as `with` and takes the window over.
    XDisplayFacts connect(const ServerSetup &with = ServerSetup{}) {
        reset_server(with);
        XDisplayFacts facts{};
        EXPECT_TRUE(present_connect(&facts));
        return facts;
    }
    void connect_and_take(const ServerSetup &with = ServerSetup{}) {
        connect(with);
        ASSERT_TRUE(present_take_window());
    }

    PALETTE palette_;
    SYSTEM_DRIVER *saved_driver_ = nullptr;
    SYSTEM_DRIVER xwindows_driver_{};
};

TEST_F(XPresentClient, ACompositorIsFoundByTheOwnerOfTheDefaultScreensSelection) {
    const struct {
        int default_screen;
        int composited_screen;
        bool composited;
    } cases[] = {
        {0, 0, true},   // a compositing manager on the screen
        {0, -1, false}, // none at all
        {1, 0, false},  // one on another screen than the program's
        {1, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("screen " + std::to_string(c.default_screen) + ", compositor on " +
                     std::to_string(c.composited_screen));
        ServerSetup with;
        with.default_screen = c.default_screen;
        with.composited_screen = c.composited_screen;
        EXPECT_EQ(connect(with).composited, c.composited);
        present_disconnect();
    }
}

// The window's pixels as the server lists them for its depth, the image the client
// describes to Xlib, and a 5 x 2 frame (indices 2 1 3 5 0, then 0 5 4 1 2) converted into
// rows padded to four bytes.
TEST_F(XPresentClient, WindowPixelsAreTakenFromTheDepthsFormatAndFramesConvertedIntoThem) {
    const struct {
        const char *name;
        int depth, bits_per_pixel;
        uint32_t red, green, blue;
        int bytes_per_line;
        std::vector<uint8_t> red_pixel, mixed_pixel; // index 2 and index 5
    } cases[] = {
        {"24-bit packed", 24, 24, 0xFF0000, 0x00FF00, 0x0000FF, 16, {0, 0, 255}, {4, 64, 129}},
        {"24-bit in 32", 24, 32, 0xFF0000, 0x00FF00, 0x0000FF, 20, {0, 0, 255, 0}, {4, 64, 129, 0}},
        {"16-bit 565", 16, 16, 0xF800, 0x07E0, 0x001F, 12, {0x00, 0xF8}, {0x00, 0x7A}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ServerSetup with = window_pixels(c.depth, c.bits_per_pixel, c.red, c.green, c.blue);
        const XDisplayFacts facts = connect(with);
        EXPECT_EQ(facts.format.bits_per_pixel, c.bits_per_pixel);
        EXPECT_TRUE(facts.format_supported);
        ASSERT_TRUE(present_take_window());
        EXPECT_EQ(initialised.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(initialised.bytes_per_line, c.bytes_per_line);
        EXPECT_EQ(initialised.depth, c.depth);
        EXPECT_EQ(initialised.byte_order, LSBFirst);

        BITMAP *frame = create_bitmap_ex(8, 5, 2);
        const int rows[2][5] = {{2, 1, 3, 5, 0}, {0, 5, 4, 1, 2}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                putpixel(frame, x, y, rows[y][x]);
        ASSERT_TRUE(present_frame(frame, palette_, NO_PATCH, false, 0, WAIT_NS).ok);
        destroy_bitmap(frame);

        ASSERT_EQ(drawn.size(), 1u);
        const std::vector<uint8_t> &bytes = drawn[0].bytes;
        ASSERT_EQ(bytes.size(), static_cast<size_t>(2 * c.bytes_per_line));
        const size_t size = c.red_pixel.size();
        auto pixel = [&](int x, int y) {
            const auto at = bytes.begin() + y * c.bytes_per_line + x * static_cast<long>(size);
            return std::vector<uint8_t>(at, at + static_cast<long>(size));
        };
        EXPECT_EQ(pixel(0, 0), c.red_pixel);
        EXPECT_EQ(pixel(3, 0), c.mixed_pixel);
        EXPECT_EQ(pixel(1, 1), c.mixed_pixel) << "the second row starts a padded row further";
        EXPECT_EQ(pixel(4, 1), c.red_pixel);
        present_disconnect();
    }
}

// A frame for the next refresh is asked for on the refresh after the one the display is
// on, whichever that is when it is asked: the current one would copy it at once, in the
// middle of a refresh. Its report gives its refresh, that refresh's time and the target.
TEST_F(XPresentClient, AFrameForTheNextRefreshIsAskedForOnTheRefreshAfterTheCurrentOne) {
    connect_and_take();
    for (int late_by : {0, 1, 3}) {
        SCOPED_TRACE("late by " + std::to_string(late_by));
        setup.late_by = late_by;
        refresh_to(msc + 7); // time passes between frames
        const int64_t current = msc;

        const PresentDone done = present_frame(nullptr, palette_, NO_PATCH, false, 0, WAIT_NS);

        ASSERT_TRUE(done.ok);
        ASSERT_FALSE(presented.empty());
        EXPECT_EQ(presented.back().options, static_cast<uint32_t>(PresentOptionNone));
        EXPECT_EQ(presented.back().target_msc, static_cast<uint64_t>(current + 1));
        EXPECT_EQ(done.target_msc, current + 1);
        EXPECT_EQ(done.msc, current + 1 + late_by);
        EXPECT_EQ(done.ust_ns, ust_of(current + 1 + late_by) * 1000);
    }
}

TEST_F(XPresentClient, AFrameForAGivenRefreshIsAskedForOnThatOne) {
    connect_and_take();
    const int64_t target = msc + 12;

    const PresentDone done = present_frame(nullptr, palette_, NO_PATCH, false, target, WAIT_NS);

    ASSERT_TRUE(done.ok);
    EXPECT_EQ(presented.back().target_msc, static_cast<uint64_t>(target));
    EXPECT_EQ(done.msc, target);
    EXPECT_EQ(done.target_msc, target);
    EXPECT_TRUE(notify_targets.empty()) << "no need to ask for the current refresh";
}

// A frame at once names no refresh, even where one is given: however late the server
// shows it, it has none to miss (the display counts a miss against the target), and no
// round trip for the current refresh delays it.
TEST_F(XPresentClient, AFrameAtOnceNamesNoTargetRefresh) {
    connect_and_take();
    setup.late_by = 2;
    for (int64_t given : {int64_t{0}, msc + 5}) {
        SCOPED_TRACE("target given " + std::to_string(given));
        notify_targets.clear();

        const PresentDone done = present_frame(nullptr, palette_, NO_PATCH, true, given, WAIT_NS);

        ASSERT_TRUE(done.ok);
        EXPECT_EQ(presented.back().options, static_cast<uint32_t>(PresentOptionAsync));
        EXPECT_EQ(presented.back().target_msc, 0u);
        EXPECT_EQ(done.target_msc, 0);
        EXPECT_EQ(done.msc, presented.back().msc_when_asked + 2);
        EXPECT_TRUE(notify_targets.empty());
    }
}

TEST_F(XPresentClient, ASkippedOrUnreportedFrameIsNotShown) {
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skipped" : "never reported");
        ServerSetup with;
        with.skip = skip;
        with.silent = !skip;
        connect_and_take(with);
        const int64_t asked_at = now_ns;

        EXPECT_FALSE(present_frame(nullptr, palette_, NO_PATCH, false, 0, WAIT_NS).ok);
        if (!skip) {
            EXPECT_GE(now_ns - asked_at, WAIT_NS) << "waited the whole time allowed";
        }
        present_disconnect();
    }
}

// Whether the server copies each pixmap (idle at once, the one on show included) or
// flips to it (idle when the next replaces it), every frame is drawn into an idle pixmap
// that is not the one on show: drawing into that one would change what a repaint after
// an exposure shows, or what the display shows before the frame's refresh.
TEST_F(XPresentClient, AFrameIsNeverDrawnIntoThePixmapOnShowWhileAnotherIsIdle) {
    for (bool copies : {true, false}) {
        SCOPED_TRACE(copies ? "copies" : "flips");
        ServerSetup with;
        with.idle_after_copy = copies;
        connect_and_take(with);
        BITMAP *frame = create_bitmap_ex(8, with.width, with.height);
        clear_to_color(frame, 2);
        for (int n = 0; n < 6; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n + 1));
            const bool cleared = n % 2 == 0;
            ASSERT_TRUE(
                present_frame(cleared ? nullptr : frame, palette_, NO_PATCH, n % 3 == 2, 0, WAIT_NS)
                    .ok);
            ASSERT_EQ(drawn.size(), static_cast<size_t>(n + 1));
            EXPECT_NE(drawn.back().pixmap, drawn.back().on_show);
            EXPECT_EQ(presented.back().pixmap, drawn.back().pixmap);
            EXPECT_EQ(on_show, drawn.back().pixmap);
        }
        destroy_bitmap(frame);
        present_disconnect();
    }
}

// The refresh check's samples: the next `count` refreshes one by one, each with its
// count and time as reported.
TEST_F(XPresentClient, TheRefreshesMeasuredAreTheNextOnesInTurn) {
    connect(ServerSetup{});
    const int64_t first = msc;
    std::vector<RefreshSample> samples;

    ASSERT_TRUE(present_measure_refresh(4, WAIT_NS, &samples));

    ASSERT_EQ(samples.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(samples[i].msc, first + 1 + i);
        EXPECT_EQ(samples[i].ust_ns, ust_of(first + 1 + i) * 1000);
        EXPECT_GE(samples[i].arrived_ns, samples[i].ust_ns);
    }
}

// The photodiode patch is filled over the frame, after it, in the window's own white (every
// channel's bits set, whatever the depth) or black; a patch of size 0 fills nothing.
TEST_F(XPresentClient, ThePhotodiodePatchIsFilledOverTheFrameInTheWindowsWhiteOrBlack) {
    const struct {
        const char *name;
        int depth, bits_per_pixel;
        uint32_t red, green, blue;
        PixelPatch patch;
        const char *fill; // the fill after the frame's image; null: none
    } cases[] = {
        {"white, 24-bit", 24, 32, 0xFF0000, 0x00FF00, 0x0000FF, {3, 0, 2, true}, "3,0 2x2 ffffff"},
        {"white, 16-bit 565", 16, 16, 0xF800, 0x07E0, 0x001F, {0, 1, 1, true}, "0,1 1x1 ffff"},
        {"white, 24-bit BGR",
         24,
         32,
         0x0000FF,
         0x00FF00,
         0xFF0000,
         {1, 0, 2, true},
         "1,0 2x2 ffffff"},
        {"black", 24, 32, 0xFF0000, 0x00FF00, 0x0000FF, {3, 0, 2, false}, "3,0 2x2 0"},
        {"no patch", 24, 32, 0xFF0000, 0x00FF00, 0x0000FF, NO_PATCH, nullptr},
    };
    BITMAP *frame = create_bitmap_ex(8, 5, 2);
    clear_to_color(frame, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ServerSetup with = window_pixels(c.depth, c.bits_per_pixel, c.red, c.green, c.blue);
        connect_and_take(with);
        ASSERT_TRUE(present_frame(frame, palette_, c.patch, false, 0, WAIT_NS).ok);
        ASSERT_FALSE(drawn.empty());
        EXPECT_FALSE(drawn[0].bytes.empty()) << "the frame's image comes first";
        if (c.fill == nullptr)
            EXPECT_TRUE(fills.empty());
        else
            EXPECT_EQ(fills, std::vector<std::string>{c.fill});
        present_disconnect();
    }
    destroy_bitmap(frame);
}

} // namespace
