// The millisecond clock: ms_ticks and the timer callback that keeps it, the same
// milliseconds read directly on the calling thread, and the stopwatch that times a
// response window. All of them count on CLOCK_MONOTONIC.
#pragma once

#include <atomic>
#include <cstdint>

// Milliseconds since the clock was started; written only by tick_handler, from
// Allegro's timer thread about once a millisecond, and only read elsewhere. Between
// two calls of tick_handler it lags the true count by up to the gap between them.
extern std::atomic<int32_t> ms_ticks;

// Takes the present moment as the clock's origin. Called once, right before
// tick_handler is installed.
void mark_clock_origin();

// Stores in ms_ticks the whole milliseconds elapsed since the origin, however long ago
// the last call was; installed with install_int(tick_handler, 1).
void tick_handler();

// The whole milliseconds elapsed since the origin, read now: the value tick_handler
// would store at this moment, without waiting for the timer thread.
int32_t elapsed_ms();

// The moment a response window opened, on CLOCK_MONOTONIC.
struct WindowClock {
    int64_t start_ns; // CLOCK_MONOTONIC ns when the window opened
};

// Starts a window clock at this moment, read on the calling thread.
WindowClock start_window_clock();

// A window clock started at `onset_ns` (CLOCK_MONOTONIC): the moment the picture came on
// the display, which the program learns of a little later.
WindowClock window_clock_from(int64_t onset_ns);

// CLOCK_MONOTONIC now, ns, as the window clocks read it.
int64_t clock_now_ns();

// The time from the clock's start to `moment_ns`, in milliseconds rounded to the nearest
// whole one (half a millisecond rounds up); 0 for a moment before the start.
int32_t window_ms_at(const WindowClock &clock, int64_t moment_ns);

// The time since `clock` started, in milliseconds rounded to the nearest whole one
// (half a millisecond rounds up), read now on the calling thread. Rounding the
// nanosecond span once keeps a response time within half a millisecond of the span,
// where the difference of two whole-millisecond readings may be off by almost one.
int32_t window_ms(const WindowClock &clock);
