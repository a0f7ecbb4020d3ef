// Each trial's response window from the configuration in force: the window whose whole
// seconds are the trial's DUR, and where both configured windows have them, what the
// trial's RT shows of its window.
#include "analyse/measures/response_windows.h"

#include <algorithm>

// The window of trial `t` among the configured `shorter` and `longer` (ms); empty when it
// cannot be told.
static std::optional<int> window_of(const Trial &t, int shorter, int longer) {
    const bool fits_shorter = shorter / 1000 == t.duration_s;
    const bool fits_longer = longer / 1000 == t.duration_s;
    if (fits_shorter != fits_longer)
        return fits_shorter ? shorter : longer;
    if (!fits_shorter)
        return std::nullopt; // neither: the data and the configuration disagree
    if (shorter == longer)
        return shorter;
    // A press comes at most at its window's end; without one the RT is read once the
    // window has closed, at its end + 1 ms or later. An RT that only one window allows
    // tells which the trial had.
    if (t.responded == 1 && t.response_time_ms > shorter)
        return longer;
    if (t.responded == 0 && t.response_time_ms <= longer)
        return shorter;
    return std::nullopt;
}

TrialWindows trial_windows(const AnalysedSubject &s) {
    TrialWindows windows;
    if (!s.events.configuration)
        return windows;
    const EventsConfiguration &c = *s.events.configuration;
    windows.source = WindowSource::configuration;
    windows.window_1_ms = c.trial_duration_1;
    windows.window_2_ms = c.trial_duration_2;
    const int shorter = std::min(c.trial_duration_1, c.trial_duration_2);
    const int longer = std::max(c.trial_duration_1, c.trial_duration_2);
    for (const Trial &t : s.subject.trials)
        windows.ms.push_back(window_of(t, shorter, longer));
    return windows;
}
