// Stand-in for src/control/control.cpp in unit tests (see control_stub.h).
#include "support/control_stub.h"

Assets assets;
std::atomic<int32_t> ms_ticks{0};

void tick_handler() {
    ms_ticks.fetch_add(1);
}

void fatal_stop(const char *text) {
    throw FatalStop(text);
}
