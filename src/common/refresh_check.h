// The start-up check of the display's refresh: from about a second of refreshes reported
// by the X Present extension, the refresh interval and its spread, and the decision
// whether frames go through Present (and what to tell the experimenter on standard
// error). Pure: the samples come from x_present.
#pragma once

#include <string>
#include <vector>

#include "common/refresh_limits.h"
#include "common/x_present.h"

// What the check found.
struct RefreshCheck {
    bool present_used;   // frames go through Present; else copied and flushed (XSync)
    bool regular;        // the refresh kept time (only meaningful with Present)
    bool composited;     // a compositing manager owns the screen
    int refreshes;       // refresh intervals measured
    double interval_ms;  // their mean, ms (0 when none)
    double sd_ms;        // their standard deviation, ms
    std::string why_not; // without Present: why, in a few words
};

// Fewest intervals the check needs from its second of refreshes to trust Present.
constexpr int REFRESH_CHECK_MIN_INTERVALS = 10;
// REFRESH_IRREGULAR_SD_MS and REFRESH_IRREGULAR_SHARE (refresh_limits.h) make a refresh
// irregular.
// A report counts as on this machine's monotonic clock when it arrived no earlier than
// the refresh it names and at most this long after it.
constexpr double REFRESH_REPORT_LATENESS_LIMIT_MS = 1000.0;

// Decides from the facts of the display and the samples of the refreshes (oldest
// first). Present is used when the server has it, the window's pixels can be converted,
// enough refreshes came, and their times are on this machine's monotonic clock; an
// irregular refresh or a compositor is reported but does not stop Present being used.
RefreshCheck judge_refresh(const XDisplayFacts &facts, const std::vector<RefreshSample> &samples);

// The one line for standard error, without the line end, for example
// "torvex: display 60.00 Hz (16.667 ms, SD 0.004 ms, 60 refreshes); frames on the
// refresh through X Present".
std::string refresh_report_line(const RefreshCheck &check);

// The same line when the program runs on no X11 window at all.
std::string no_x11_report_line();
