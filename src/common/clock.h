// The millisecond clock: ms_ticks and the timer callback that keeps it. Read by the
// trial engine for the response window and response times.
#pragma once

#include <atomic>
#include <cstdint>

// Milliseconds since the clock was installed; written only by tick_handler, once per
// millisecond from Allegro's timer thread, and only read elsewhere.
extern std::atomic<int32_t> ms_ticks;

// Adds one to ms_ticks; installed with install_int(tick_handler, 1).
void tick_handler();
