// Learning-curve fixtures written as one letter per trial, so that a test's data and
// the values worked out from it by hand stand side by side.
#pragma once

#include <string>
#include <vector>

#include "analyse/report/plots.h"

// Appends one phase's trials to `trials`. Picture a and picture b are the phase's two
// pictures; each letter is one trial:
//   letter  picture  pressed  correct
//   h       a        yes      yes      (hit: a is go)
//   m       a        no       no       (miss)
//   x       a        yes      no       (a is no-go, as in extinction)
//   w       a        no       yes
//   c       b        no       yes      (correct rejection: b is no-go)
//   f       b        yes      no       (false alarm)
// Presses take `press_ms` milliseconds.
inline void add_phase(std::vector<PlotTrial> &trials, int phase_index, const std::string &label,
                      int a, int b, const std::string &pattern, int press_ms = 400) {
    for (char letter : pattern) {
        const bool on_a = letter == 'h' || letter == 'm' || letter == 'x' || letter == 'w';
        const bool pressed = letter == 'h' || letter == 'x' || letter == 'f';
        const bool correct = letter == 'h' || letter == 'w' || letter == 'c';
        trials.push_back(
            {phase_index, label, on_a ? a : b, pressed, correct, pressed ? press_ms : 2001});
    }
}
