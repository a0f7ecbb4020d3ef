// Stand-ins for program control in unit tests: fatal_stop throws FatalStop instead of
// ending the process, and ms_ticks and assets are plain storage the test sets.
#pragma once

#include <stdexcept>
#include <string>

#include "control/control.h"

// Thrown by the stand-in fatal_stop; what() is the text the program would show.
struct FatalStop : std::runtime_error {
    explicit FatalStop(const std::string &text) : std::runtime_error(text) {}
};
