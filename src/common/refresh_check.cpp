// The start-up refresh check (see refresh_check.h): intervals between the reported
// refreshes, each divided by the refreshes it spans, their mean and spread, and the
// decision table behind the one line on standard error.
#include "common/refresh_check.h"

#include <cmath>
#include <cstdio>

namespace {

// Nanosecond differences are divided by this as doubles, so each interval keeps its fraction of a
// millisecond.
constexpr double NS_PER_MS = 1e6;

// Why frames cannot go through Present, checked in this order; empty when they can.
std::string reason_against_present(const XDisplayFacts &facts,
                                   const std::vector<RefreshSample> &samples, int intervals) {
    if (!facts.has_present)
        return "the X server has no Present extension";
    if (!facts.format_supported)
        return "the window's pixels are not 16, 24 or 32-bit true colour";
    for (const RefreshSample &sample : samples) {
        // A sample that arrived before its own reported refresh time, or later than the limit
        // after it, shows that the reported times are not on CLOCK_MONOTONIC; a single such sample
        // is enough to refuse Present.
        const double lateness_ms = (sample.arrived_ns - sample.ust_ns) / NS_PER_MS;
        if (lateness_ms < 0 || lateness_ms > REFRESH_REPORT_LATENESS_LIMIT_MS)
            return "X Present's times are not on this machine's monotonic clock";
    }
    if (intervals < REFRESH_CHECK_MIN_INTERVALS) {
        // 96 bytes hold the fixed words plus any int count.
        char text[96];
        snprintf(text, sizeof text, "X Present reported %d refresh intervals in a second",
                 intervals);
        return text;
    }
    return "";
}

} // namespace

RefreshCheck judge_refresh(const XDisplayFacts &facts, const std::vector<RefreshSample> &samples) {
    std::vector<double> intervals_ms;
    for (size_t i = 1; i < samples.size(); ++i) {
        // Reports can skip refreshes, so each interval is divided by the refreshes it spans: msc
        // 100 to 102 over 33.4 ms gives 16.7 ms. Pairs whose count does not rise are left out.
        const int64_t refreshes = samples[i].msc - samples[i - 1].msc;
        if (refreshes > 0)
            intervals_ms.push_back((samples[i].ust_ns - samples[i - 1].ust_ns) / NS_PER_MS /
                                   static_cast<double>(refreshes));
    }
    RefreshCheck check{};
    check.composited = facts.composited;
    // This counts the intervals kept, not the samples, and it is the number compared with
    // REFRESH_CHECK_MIN_INTERVALS.
    check.refreshes = static_cast<int>(intervals_ms.size());
    check.why_not = reason_against_present(facts, samples, check.refreshes);
    // Present is used only when no reason against it was found.
    check.present_used = check.why_not.empty();
    // With no interval, the value-initialized mean, SD and regular stay zero and false.
    if (intervals_ms.empty())
        return check;

    double sum = 0;
    for (double interval : intervals_ms)
        sum += interval;
    check.interval_ms = sum / static_cast<double>(intervals_ms.size());
    double squares = 0;
    bool all_near_mean = true;
    for (double interval : intervals_ms) {
        squares += (interval - check.interval_ms) * (interval - check.interval_ms);
        // Regular needs both conditions: every single interval within the given share of the mean,
        // and the overall SD under the limit.
        if (std::fabs(interval - check.interval_ms) > REFRESH_IRREGULAR_SHARE * check.interval_ms)
            all_near_mean = false;
    }
    // Population SD: the sum of squares is divided by n, not n - 1.
    check.sd_ms = std::sqrt(squares / static_cast<double>(intervals_ms.size()));
    check.regular = all_near_mean && check.sd_ms <= REFRESH_IRREGULAR_SD_MS;
    return check;
}

std::string refresh_report_line(const RefreshCheck &check) {
    // This stays empty when no interval was measured, so the fallback branch appends no
    // parenthesis.
    char measured[128] = "";
    if (check.refreshes > 0)
        snprintf(measured, sizeof measured, "display %.2f Hz (%.3f ms, SD %.3f ms, %d refreshes)",
                 1000.0 / check.interval_ms, check.interval_ms, check.sd_ms, check.refreshes);
    std::string line = "torvex: ";
    if (check.present_used) {
        line += measured;
        if (!check.regular)
            line += ", an irregular refresh (a monitor keeps time to the microsecond: variable "
                    "refresh or a virtual display?)";
        line += "; frames on the refresh through X Present";
    } else {
        line += check.why_not;
        if (check.refreshes > 0)
            line += std::string(" (") + measured + ")";
        line += "; frames copied and flushed with XSync: their onsets are when the X server took "
                "them, not the monitor's refresh";
    }
    // The compositing warning is added whichever way frames go.
    if (check.composited)
        line += "; a compositing manager owns the screen: onsets are when it took each frame, "
                "not when the monitor showed it (run the experiment without one)";
    return line;
}

std::string no_x11_report_line() {
    return "torvex: no X11 window: frames copied by the library, their onsets when copied";
}
