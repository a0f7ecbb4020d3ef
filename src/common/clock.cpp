// Storage and timer callback of the millisecond clock (see clock.h).
#include "common/clock.h"

#include <allegro.h>

std::atomic<int32_t> ms_ticks{0};

void tick_handler() {
    ms_ticks.fetch_add(1, std::memory_order_relaxed);
}
END_OF_FUNCTION(tick_handler)
