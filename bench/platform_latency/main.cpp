// platform_latency: measures, on the X server in DISPLAY, how late an Allegro program
// sees a key press and how late a frame copied to `screen` reaches the server, with and
// without the main-thread calls of common/platform_sync, and how well Allegro's 1 ms
// timer keeps step with CLOCK_MONOTONIC. Two processes: this one opens the Allegro
// window; a forked child is a separate X client that presses keys (XTEST) and reads
// pixels back. Both stamp events with CLOCK_MONOTONIC, which they share.
#include <allegro.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/platform_sync.h"
#include "timing_common/timing.h"

namespace {

using timing::now_ns;
using timing::sleep_ns;
using timing::stats_of;

void print_stats(const char *label, const std::vector<double> &v) {
    timing::print_stats(label, v, 44);
}

// ---------------------------------------------------------------------------------------
// The pipe protocol between the Allegro side and the X client: fixed-size messages.

struct Message {
    int32_t kind;
    int32_t value;
    int64_t t1, t2;
};
enum : int32_t { MSG_READY = 1, MSG_PRESSED, MSG_RELEASED, MSG_SEEN, MSG_COPIED, MSG_QUIT };

void send_message(int fd, Message m) {
    if (write(fd, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) {
        perror("platform_latency: pipe write");
        exit(2);
    }
}

Message receive_message(int fd) {
    Message m{};
    size_t got = 0;
    while (got < sizeof m) {
        const ssize_t r = read(fd, reinterpret_cast<char *>(&m) + got, sizeof m - got);
        if (r <= 0) {
            fprintf(stderr, "platform_latency: pipe closed\n");
            exit(2);
        }
        got += static_cast<size_t>(r);
    }
    return m;
}

// ---------------------------------------------------------------------------------------
// The X client (child process): keys through XTEST, pixels through XGetImage.

struct XClient {
    Display *dpy = nullptr;
    Window root = 0;
    KeyCode space = 0;
    int win_x = 0, win_y = 0; // top-left corner of the Allegro window on the root

    void open() {
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) {
            fprintf(stderr, "platform_latency: child cannot open the display\n");
            exit(2);
        }
        root = DefaultRootWindow(dpy);
        space = XKeysymToKeycode(dpy, XK_space);
    }

    // Finds the largest viewable child of the root (the Allegro window) and points at
    // its centre, so that key events go to it (no window manager: focus follows the
    // pointer).
    void find_window() {
        for (int attempt = 0; attempt < 500; ++attempt) {
            Window r, parent, *children = nullptr;
            unsigned count = 0;
            long best_area = 0;
            XQueryTree(dpy, root, &r, &parent, &children, &count);
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
                    static_cast<long>(a.width) * a.height > best_area) {
                    best_area = static_cast<long>(a.width) * a.height;
                    win_x = a.x;
                    win_y = a.y;
                }
            }
            if (children)
                XFree(children);
            if (best_area >= 800L * 600)
                break;
            sleep_ns(10000000);
        }
        XTestFakeMotionEvent(dpy, -1, win_x + 400, win_y + 300, CurrentTime);
        XSync(dpy, False);
    }

    // The pixel at (x, y) of the Allegro window as 0xRRGGBB; the request's send and
    // reply times in *sent and *replied.
    unsigned long pixel(int x, int y, int64_t *sent, int64_t *replied) {
        *sent = now_ns();
        XImage *img = XGetImage(dpy, root, win_x + x, win_y + y, 1, 1, AllPlanes, ZPixmap);
        *replied = now_ns();
        const unsigned long p = img ? XGetPixel(img, 0, 0) & 0xFFFFFF : 0;
        if (img)
            XDestroyImage(img);
        return p;
    }

    // Presses the space bar; returns the time the request left (XSync returns once the
    // server has generated the event).
    int64_t key(bool down) {
        const int64_t t = now_ns();
        XTestFakeKeyEvent(dpy, space, down ? True : False, CurrentTime);
        XSync(dpy, False);
        return t;
    }
};

// Key test, X side: waits for the Allegro side to be polling, then presses after a
// random pause and reports the press time; releases once the press was seen.
void client_key_trial(XClient &x, int to_allegro, int from_allegro, std::mt19937 &rng) {
    receive_message(from_allegro); // MSG_READY
    sleep_ns(std::uniform_int_distribution<int64_t>(15000000, 45000000)(rng));
    const int64_t pressed = x.key(true);
    send_message(to_allegro, {MSG_PRESSED, 0, pressed, 0});
    receive_message(from_allegro); // MSG_SEEN
    sleep_ns(5000000);
    const int64_t released = x.key(false);
    send_message(to_allegro, {MSG_RELEASED, 0, released, 0});
    receive_message(from_allegro); // MSG_SEEN (release)
}

// Frame test, X side: waits until the centre pixel shows the colour announced (light or
// dark), then polls it without pause until it turns to the other one, and reports when
// it first saw the change.
void client_frame_trial(XClient &x, int to_allegro, int from_allegro) {
    const Message ready = receive_message(from_allegro); // MSG_READY, value = 1 when light now
    const bool light_now = ready.value != 0;
    auto is_light = [](unsigned long rgb) { return ((rgb >> 8) & 0xFF) >= 0x80; };
    int64_t sent, replied;
    while (is_light(x.pixel(400, 300, &sent, &replied)) != light_now) {
    }
    send_message(to_allegro, {MSG_READY, 0, 0, 0}); // polling from here on
    int64_t prev_replied = replied;
    const int64_t deadline = now_ns() + 200000000;
    int64_t seen_sent = 0, seen_replied = 0, before = 0;
    while (now_ns() < deadline) {
        if (is_light(x.pixel(400, 300, &sent, &replied)) != light_now) {
            seen_sent = sent;
            seen_replied = replied;
            before = prev_replied;
            break;
        }
        prev_replied = replied;
    }
    // The pixel changed between the previous reply and this request's reply; report the
    // middle of the request that saw it.
    send_message(to_allegro, {MSG_SEEN, seen_sent ? 1 : 0, (seen_sent + seen_replied) / 2, before});
}

[[noreturn]] void run_x_client(int to_allegro, int from_allegro, int key_trials, int frame_trials) {
    XClient x;
    x.open();
    receive_message(from_allegro); // window is up
    x.find_window();
    send_message(to_allegro, {MSG_READY, 0, 0, 0});
    std::mt19937 rng(12345);
    for (int i = 0; i < key_trials; ++i)
        client_key_trial(x, to_allegro, from_allegro, rng);
    for (int i = 0; i < frame_trials; ++i)
        client_frame_trial(x, to_allegro, from_allegro);
    receive_message(from_allegro); // MSG_QUIT
    XCloseDisplay(x.dpy);
    _exit(0);
}

// ---------------------------------------------------------------------------------------
// The Allegro side.

bool g_sync = true; // call the platform_sync functions

void poll_input() {
    if (g_sync)
        process_pending_input();
}

// Busy-waits until key[KEY_SPACE] equals `down`; returns when it was seen, or 0 when
// it was not seen within two seconds.
int64_t wait_for_space_state(bool down) {
    const int64_t give_up = now_ns() + 2000000000LL;
    while ((key[KEY_SPACE] != 0) != down) {
        poll_input();
        if (now_ns() > give_up)
            return 0;
    }
    return now_ns();
}

void allegro_key_trials(int to_client, int from_client, int trials, std::vector<double> *press,
                        std::vector<double> *release, int *lost) {
    for (int i = 0; i < trials; ++i) {
        send_message(to_client, {MSG_READY, 0, 0, 0});
        const int64_t seen_down = wait_for_space_state(true);
        const Message pressed = receive_message(from_client);
        send_message(to_client, {MSG_SEEN, 0, 0, 0});
        const int64_t seen_up = wait_for_space_state(false);
        const Message released = receive_message(from_client);
        send_message(to_client, {MSG_SEEN, 0, 0, 0});
        if (seen_down == 0 || seen_up == 0) {
            ++*lost;
            continue;
        }
        press->push_back((seen_down - pressed.t1) / 1e6);
        release->push_back((seen_up - released.t1) / 1e6);
    }
}

void allegro_frame_trials(int to_client, int from_client, int trials, BITMAP *buffer,
                          std::vector<double> *after_blit, std::vector<double> *after_call,
                          int *missed) {
    std::mt19937 rng(777);
    int colour = 0; // palette index on screen now (desktop_palette: 0 white, 255 black)
    for (int i = 0; i < trials; ++i) {
        send_message(to_client, {MSG_READY, colour == 0 ? 1 : 0, 0, 0});
        receive_message(from_client); // the client is polling
        rest(std::uniform_int_distribution<int>(2, 20)(rng));
        colour = colour == 0 ? 255 : 0;
        clear_to_color(buffer, colour);
        blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        const int64_t blitted = now_ns();
        if (g_sync)
            flush_display();
        const int64_t flushed = now_ns();
        const Message seen = receive_message(from_client);
        if (seen.value == 0) {
            ++*missed;
            continue;
        }
        after_blit->push_back((seen.t1 - blitted) / 1e6);
        after_call->push_back((seen.t1 - flushed) / 1e6);
    }
}

// ---------------------------------------------------------------------------------------
// The 1 ms tick against CLOCK_MONOTONIC.

// Two counters advanced by the same 1 ms timer callback: the one the program keeps
// (one added per call) and, for comparison, whole milliseconds of CLOCK_MONOTONIC since
// the callback was installed, stored by the same call.
std::atomic<int32_t> g_ticks{0};
std::atomic<int32_t> g_clock_ms{0};
int64_t g_clock_origin = 0;
void tick_handler() {
    g_ticks.fetch_add(1, std::memory_order_relaxed);
    g_clock_ms.store(static_cast<int32_t>((now_ns() - g_clock_origin) / 1000000),
                     std::memory_order_relaxed);
}
END_OF_FUNCTION(tick_handler)

struct TickStep {
    int64_t t;     // CLOCK_MONOTONIC when the change was seen
    int32_t ticks; // the counter's new value
};

// Busy-polls both counters for `seconds`, as a response window does, and records every
// change of each with its time.
void record_ticks(double seconds, std::vector<TickStep> *counted, std::vector<TickStep> *clock) {
    counted->reserve(static_cast<size_t>(seconds * 1100) + 16);
    clock->reserve(static_cast<size_t>(seconds * 1100) + 16);
    int32_t last = g_ticks.load(), last_clock = g_clock_ms.load();
    while (g_ticks.load() == last) {
    }
    last = g_ticks.load();
    last_clock = g_clock_ms.load();
    const int64_t start = now_ns();
    counted->push_back({start, last});
    clock->push_back({start, last_clock});
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
    for (;;) {
        poll_input();
        const int32_t v = g_ticks.load(), c = g_clock_ms.load();
        if (v == last && c == last_clock)
            continue;
        const int64_t t = now_ns();
        if (v != last)
            counted->push_back({t, v});
        if (c != last_clock)
            clock->push_back({t, c});
        last = v;
        last_clock = c;
        if (t >= end)
            break;
    }
}

// The counter's value at time t: that of the last change seen at or before t.
int32_t ticks_at(const std::vector<TickStep> &steps, int64_t t) {
    auto it = std::upper_bound(steps.begin(), steps.end(), t,
                               [](int64_t v, const TickStep &s) { return v < s.t; });
    return it == steps.begin() ? steps.front().ticks : std::prev(it)->ticks;
}

void report_ticks(const std::vector<TickStep> &steps) {
    const double span_ms = (steps.back().t - steps.front().t) / 1e6;
    const int32_t span_ticks = steps.back().ticks - steps.front().ticks;
    printf("  recorded %.0f ms: %d ticks, %.1f ppm off CLOCK_MONOTONIC\n", span_ms, span_ticks,
           (span_ticks / span_ms - 1.0) * 1e6);
    std::vector<double> gaps;
    int multi = 0, longest_jump = 0;
    double max_lag = -1e9, min_lag = 1e9;
    for (size_t i = 1; i < steps.size(); ++i) {
        gaps.push_back((steps[i].t - steps[i - 1].t) / 1e6);
        const int jump = steps[i].ticks - steps[i - 1].ticks;
        if (jump > 1)
            ++multi;
        longest_jump = std::max(longest_jump, jump);
    }
    for (const TickStep &s : steps) {
        const double lag = (s.t - steps.front().t) / 1e6 - (s.ticks - steps.front().ticks);
        max_lag = std::max(max_lag, lag);
        min_lag = std::min(min_lag, lag);
    }
    print_stats("time between counter changes", gaps);
    printf("  changes by more than 1: %d of %zu (largest jump %d)\n", multi, gaps.size(),
           longest_jump);
    printf("  elapsed ms minus ticks, over the record: %.3f .. %.3f ms\n", min_lag, max_lag);
    // An RT taken as a difference of two counter readings, against the true interval,
    // for intervals of 150 to 1000 ms starting at random moments.
    std::mt19937 rng(4242);
    const int64_t t0 = steps.front().t, t_end = steps.back().t - 1000000000LL;
    std::vector<double> err, err_ideal;
    for (int i = 0; i < 20000 && t_end > t0; ++i) {
        const int64_t a = std::uniform_int_distribution<int64_t>(t0, t_end)(rng);
        const int64_t d = std::uniform_int_distribution<int64_t>(150000000, 1000000000)(rng);
        err.push_back((ticks_at(steps, a + d) - ticks_at(steps, a)) - d / 1e6);
        // The same with a perfect 1 ms counter (whole milliseconds of CLOCK_MONOTONIC).
        err_ideal.push_back(static_cast<double>((a + d) / 1000000 - a / 1000000) - d / 1e6);
    }
    print_stats("interval by ticks minus true interval", err);
    print_stats("same, perfect 1 ms counter", err_ideal);
}

// ---------------------------------------------------------------------------------------
// Real-time scheduling, standing in for a machine the program has to itself.

bool set_fifo(pid_t tid, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(tid, SCHED_FIFO, &param) == 0;
}

// This thread (the polling loop) at 10; every other thread of the process, all
// Allegro's (timer, X input), at 30 so that they preempt the loop.
bool raise_allegro_threads() {
    const pid_t self = getpid();
    bool ok = set_fifo(0, 10);
    DIR *dir = opendir("/proc/self/task");
    while (const dirent *entry = dir ? readdir(dir) : nullptr) {
        const pid_t tid = static_cast<pid_t>(atoi(entry->d_name));
        if (tid > 0 && tid != self)
            ok = set_fifo(tid, 30) && ok;
    }
    if (dir)
        closedir(dir);
    return ok;
}

// ---------------------------------------------------------------------------------------

void usage() {
    fprintf(stderr,
            "usage: platform_latency [--no-sync] [--realtime] [--keys N] [--frames N]\n"
            "                        [--tick-seconds S]\n"
            "  --realtime: SCHED_FIFO, the polling thread at 10, Allegro's threads at 30 and\n"
            "              the X client at 20, as if the program had the machine to itself\n"
            "  needs DISPLAY (run under xvfb-run)\n");
    exit(2);
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int key_trials = 40, frame_trials = 40;
    double tick_seconds = 20;
    bool realtime = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-sync")
            g_sync = false;
        else if (a == "--realtime")
            realtime = true;
        else if (a == "--keys" && i + 1 < argc)
            key_trials = atoi(argv[++i]);
        else if (a == "--frames" && i + 1 < argc)
            frame_trials = atoi(argv[++i]);
        else if (a == "--tick-seconds" && i + 1 < argc)
            tick_seconds = atof(argv[++i]);
        else
            usage();
    }

    int to_client[2], to_allegro[2];
    if (pipe(to_client) != 0 || pipe(to_allegro) != 0)
        return 2;
    const pid_t child = fork();
    if (child == 0) {
        close(to_client[1]);
        close(to_allegro[0]);
        if (realtime)
            set_fifo(0, 20);
        run_x_client(to_allegro[1], to_client[0], key_trials, frame_trials);
    }
    close(to_client[0]);
    close(to_allegro[1]);
    const int out = to_client[1], in = to_allegro[0];

    if (allegro_init() != 0) {
        fprintf(stderr, "platform_latency: allegro_init failed (no display?)\n");
        return 2;
    }
    install_keyboard();
    install_timer();
    LOCK_VARIABLE(g_ticks);
    LOCK_VARIABLE(g_clock_ms);
    g_clock_origin = now_ns();
    LOCK_FUNCTION(tick_handler);
    install_int(tick_handler, 1);
    if (realtime && !raise_allegro_threads())
        fprintf(stderr, "platform_latency: no right to use SCHED_FIFO; running without\n");
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) != 0) {
        fprintf(stderr, "platform_latency: set_gfx_mode failed: %s\n", allegro_error);
        return 2;
    }
    set_palette(desktop_palette);
    BITMAP *buffer = create_bitmap(SCREEN_W, SCREEN_H);
    clear_to_color(screen, 0);
    flush_display();
    rest(200);

    send_message(out, {MSG_READY, 0, 0, 0});
    receive_message(in); // the client found the window and points at it

    printf("platform_latency: main-thread calls %s (gfx driver: %s)%s\n", g_sync ? "ON" : "OFF",
           gfx_driver ? gfx_driver->name : "?", realtime ? ", real-time scheduling" : "");
    std::vector<double> press, release, after_blit, after_call;
    int missed = 0, lost = 0;
    allegro_key_trials(out, in, key_trials, &press, &release, &lost);
    allegro_frame_trials(out, in, frame_trials, buffer, &after_blit, &after_call, &missed);
    send_message(out, {MSG_QUIT, 0, 0, 0});

    printf("key[] changes after the XTEST request (poll loop %s process_pending_input):\n",
           g_sync ? "with" : "without");
    print_stats("press", press);
    print_stats("release", release);
    if (lost)
        printf("  presses or releases not seen within 2 s: %d\n", lost);
    printf("frame seen by another client (pixel read back):\n");
    print_stats("after blit() returned", after_blit);
    print_stats(g_sync ? "after flush_display() returned" : "after blit() (no flush call)",
                after_call);
    if (missed)
        printf("  frames never seen within 200 ms: %d\n", missed);

    if (tick_seconds > 0) {
        std::vector<TickStep> counted, clock;
        record_ticks(tick_seconds, &counted, &clock);
        printf("1 ms timer callback (install_int(handler, 1)) vs CLOCK_MONOTONIC, main thread\n"
               "busy-polling%s; the counter as the program keeps it (one per call):\n",
               g_sync ? " with process_pending_input" : "");
        report_ticks(counted);
        printf("the same callback storing whole ms of CLOCK_MONOTONIC instead:\n");
        report_ticks(clock);
    }
    waitpid(child, nullptr, 0);
    return 0;
}
END_OF_MAIN()
