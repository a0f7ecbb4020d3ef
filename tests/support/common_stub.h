// Stand-ins for the ground services of src/common in unit tests: fatal_stop throws
// FatalStop instead of ending the process, and ms_ticks and assets are plain storage
// the test sets (elapsed_ms and window clocks read ms_ticks), and pause_between_polls
// only counts.
#pragma once

#include <stdexcept>
#include <string>

#include "common/assets.h"
#include "common/clock.h"
#include "common/fatal_stop.h"
#include "common/scheduling.h"

// How many times pause_between_polls was called; tests reset it.
extern int polling_pauses;

// Thrown by the stand-in fatal_stop; what() is the text the program would show.
struct FatalStop : std::runtime_error {
    explicit FatalStop(const std::string &text) : std::runtime_error(text) {}
};
