// CLOCK_MONOTONIC in nanoseconds (see monotonic_time.h).
#include "common/monotonic_time.h"

#include <time.h>

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
