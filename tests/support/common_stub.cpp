// Stand-in for src/common's fatal_stop.cpp, clock.cpp and assets.cpp in unit tests
// (see common_stub.h).
#include "support/common_stub.h"

Assets assets;
std::atomic<int32_t> ms_ticks{0};

void mark_clock_origin() {}

void tick_handler() {
    ms_ticks.fetch_add(1);
}

// The simulated clock has no lag between ticks: a read on the main thread is ms_ticks.
int32_t elapsed_ms() {
    return ms_ticks;
}

// Window clocks run on the simulated milliseconds too.
WindowClock start_window_clock() {
    return WindowClock{static_cast<int64_t>(ms_ticks) * 1000000};
}

WindowClock window_clock_from(int64_t onset_ns) {
    return WindowClock{onset_ns};
}

int64_t clock_now_ns() {
    return static_cast<int64_t>(ms_ticks) * 1000000;
}

// Rounded to the nearest whole millisecond, as the real clock does; 0 before the start.
int32_t window_ms_at(const WindowClock &clock, int64_t moment_ns) {
    const int64_t span_ns = moment_ns - clock.start_ns;
    return span_ns < 0 ? 0 : static_cast<int32_t>((span_ns + 500000) / 1000000);
}

int32_t window_ms(const WindowClock &clock) {
    return window_ms_at(clock, clock_now_ns());
}

int polling_pauses = 0;

void pause_between_polls() {
    ++polling_pauses;
}

void fatal_stop(const char *text) {
    throw FatalStop(text);
}
