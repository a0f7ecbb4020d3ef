// The one read of the system's monotonic clock, apart so that unit tests of the
// millisecond clock can put a clock they move by hand in its place.
#pragma once

#include <cstdint>

// CLOCK_MONOTONIC now, in nanoseconds: never goes back, unaffected by changes of the
// calendar time.
int64_t monotonic_ns();
