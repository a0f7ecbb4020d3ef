// The probe's goal and what it says of a run: which figures met it, the next step where
// one did not, and its rows of figures left out where they have nothing to count.
#pragma once

#include <string>
#include <vector>

#include "timing_common/timing.h"

namespace rt_probe {

// The figures the goal is judged on.
struct GoalFigures {
    timing::Stats recorded;  // recorded minus true response time, presses counted
    int outside_1ms = 0;     // counted presses more than 1 ms off
    int lost = 0;            // presses inside a window the program did not count
    int late_counted = 0;    // presses after a window's end it counted
    timing::Stats precise;   // the events file's unrounded response times minus true
    double load_before = -1; // the 1-minute load average before the run (-1: unread)
};

// The parts of the goal `f` misses, each with its figure ("recorded - true: SD 0.92 ms,
// at most 0.3"); empty when the goal is met: recorded minus true within +-0.1 ms on
// average with an SD of at most 0.3 ms, every counted press within +-1 ms, none lost and
// none counted after a window's end; the events file's within +-0.1 ms on average with
// an SD of at most 0.2 ms. No press counted misses it too.
std::vector<std::string> goal_misses(const GoalFigures &f);

// What to do next when the goal is missed (see goal_misses): "" when it is met.
std::string next_step(const GoalFigures &f);

// One row of figures ("  LABEL n=.. mean .. sd .. min .. max .. UNIT"), or nothing at
// all where `values` is empty: a row of n=0 would only show zeros.
void print_figures(const char *label, const std::vector<double> &values, const char *unit = "ms");

} // namespace rt_probe
