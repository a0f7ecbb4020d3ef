// Storage and timer callback of the millisecond clock (see clock.h). Every value is
// computed from CLOCK_MONOTONIC, so the clock neither drifts nor falls behind when the
// timer thread is woken late: a late call catches up in one step.
#include "common/clock.h"

#include <allegro.h>

#include "common/monotonic_time.h"

std::atomic<int32_t> ms_ticks{0};

// CLOCK_MONOTONIC at the origin, ns; set on the main thread before the timer thread
// first calls tick_handler.
static std::atomic<int64_t> origin_ns{0};

void mark_clock_origin() {
    origin_ns.store(monotonic_ns(), std::memory_order_relaxed);
}

int32_t elapsed_ms() {
    const int64_t elapsed_ns = monotonic_ns() - origin_ns.load(std::memory_order_relaxed);
    return static_cast<int32_t>(elapsed_ns / 1000000);
}

void tick_handler() {
    ms_ticks.store(elapsed_ms(), std::memory_order_relaxed);
}
END_OF_FUNCTION(tick_handler)

WindowClock start_window_clock() {
    return WindowClock{monotonic_ns()};
}

WindowClock window_clock_from(int64_t onset_ns) {
    return WindowClock{onset_ns};
}

int64_t clock_now_ns() {
    return monotonic_ns();
}

int32_t window_ms_at(const WindowClock &clock, int64_t moment_ns) {
    const int64_t span_ns = moment_ns - clock.start_ns;
    if (span_ns < 0)
        return 0;
    return static_cast<int32_t>((span_ns + 500000) / 1000000);
}

int32_t window_ms(const WindowClock &clock) {
    return window_ms_at(clock, monotonic_ns());
}
