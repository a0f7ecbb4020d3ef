// Each trial's response window in milliseconds where the session's configuration is
// known (the events file's sidecar gives TrialDuration1 and TrialDuration2), and where
// it is not only the data file's DUR: the window in whole seconds, the fraction dropped.
#pragma once

#include <optional>
#include <vector>

#include "analyse/measures/analysed_subject.h"

// Where a subject's windows come from.
enum class WindowSource {
    configuration, // the configuration in force: windows in milliseconds
    dur,           // no configuration known: DUR's whole seconds only
};

struct TrialWindows {
    WindowSource source = WindowSource::dur;
    // With the configuration, per trial its window in ms; empty for a trial whose window
    // cannot be told (the two windows share its DUR and its RT fits both, or neither
    // configured window has its DUR).
    std::vector<std::optional<int>> ms;
    int window_1_ms = 0, window_2_ms = 0; // the configuration's TrialDuration1 and 2
};

// The windows of `s`'s trials. A trial's DUR is its window's whole seconds, so the
// configured window with that DUR is its window; where both have it, a press later than
// the shorter one, or no press with an RT within the longer one, tells.
TrialWindows trial_windows(const AnalysedSubject &s);
