// The millisecond clock: ms_ticks and the timer callback that keeps it, and the same
// milliseconds read directly on the calling thread. Both count whole milliseconds of
// CLOCK_MONOTONIC from the moment the clock was started.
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
