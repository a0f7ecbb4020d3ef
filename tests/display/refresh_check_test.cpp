// The start-up refresh check's decision table (Present missing, pixels that cannot be
// made, too few refreshes, times off this machine's clock, an irregular refresh, a
// compositor, a normal display) and the one line it gives on standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/refresh_check.h"

namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t START_NS = 50000000000; // the first refresh's time, CLOCK_MONOTONIC

XDisplayFacts usual_display() {
    XDisplayFacts facts{};
    facts.vendor = "The X.Org Foundation";
    facts.has_present = true;
    facts.format_supported = true;
    return facts;
}

// `count` refreshes, the i-th `interval_us(i)` after the one before (msc counting up by
// one each), each reported 40 us after it came.
std::vector<RefreshSample> refreshes(int count, std::function<int64_t(int)> interval_us) {
    std::vector<RefreshSample> samples;
    int64_t ust = START_NS;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ust += interval_us(i) * NS_PER_US;
        samples.push_back(RefreshSample{ust, 1000 + i, ust + 40 * NS_PER_US});
    }
    return samples;
}

int64_t steady_60hz(int) {
    return 16667;
}

struct CheckCase {
    const char *name;
    std::function<XDisplayFacts()> facts;
    std::function<std::vector<RefreshSample>()> samples;
    bool present_used;
    bool regular;
    std::string line; // the standard error line, whole
};

void PrintTo(const CheckCase &c, std::ostream *os) {
    *os << c.name;
}

class RefreshDecision : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RefreshDecision, DecidesAndSaysIt) {
    const CheckCase &c = GetParam();

    const RefreshCheck check = judge_refresh(c.facts(), c.samples());

    EXPECT_EQ(check.present_used, c.present_used);
    if (c.present_used) {
        EXPECT_EQ(check.regular, c.regular);
    }
    EXPECT_EQ(refresh_report_line(check), c.line);
}

const char COPIED[] = "; frames copied and flushed with XSync: their onsets are when the X "
                      "server took them, not the monitor's refresh";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RefreshDecision, ::testing::Values(
    CheckCase{"normal_60_hz", usual_display, [] { return refreshes(61, steady_60hz); }, true, true,
              "torvex: display 60.00 Hz (16.667 ms, SD 0.000 ms, 60 refreshes); frames on the "
              "refresh through X Present"},
    CheckCase{"normal_with_a_skipped_report",  // one report missing: that interval spans two refreshes
              usual_display,
              [] { auto s = refreshes(61, steady_60hz); s.erase(s.begin() + 30); return s; },
              true, true,
              "torvex: display 60.00 Hz (16.667 ms, SD 0.000 ms, 59 refreshes); frames on the "
              "refresh through X Present"},
    CheckCase{"irregular_millisecond_timer",  // a virtual display's 16 and 17 ms ticks
              usual_display,
              [] { return refreshes(61, [](int i) { return i % 2 ? 16000 : 17300; }); },
              true, false,
              "torvex: display 60.06 Hz (16.650 ms, SD 0.650 ms, 60 refreshes), an irregular "
              "refresh (a monitor keeps time to the microsecond: variable refresh or a virtual "
              "display?); frames on the refresh through X Present"},
    CheckCase{"one_long_interval",  // steady but for one refresh more than a quarter late
              usual_display,
              [] { return refreshes(201, [](int i) { return i == 20 ? 21000 : 16667; }); },
              true, false,
              "torvex: display 59.92 Hz (16.689 ms, SD 0.306 ms, 200 refreshes), an irregular "
              "refresh (a monitor keeps time to the microsecond: variable refresh or a virtual "
              "display?); frames on the refresh through X Present"},
    CheckCase{"one_interval_a_fifth_late",  // within a quarter: still regular
              usual_display,
              [] { return refreshes(201, [](int i) { return i == 20 ? 20000 : 16667; }); },
              true, true,
              "torvex: display 59.94 Hz (16.684 ms, SD 0.235 ms, 200 refreshes); frames on the "
              "refresh through X Present"},
    CheckCase{"composited",
              [] { auto f = usual_display(); f.composited = true; return f; },
              [] { return refreshes(61, steady_60hz); }, true, true,
              "torvex: display 60.00 Hz (16.667 ms, SD 0.000 ms, 60 refreshes); frames on the "
              "refresh through X Present; a compositing manager owns the screen: onsets are "
              "when it took each frame, not when the monitor showed it (run the experiment "
              "without one)"},
    CheckCase{"no_present",
              [] { auto f = usual_display(); f.has_present = false; return f; },
              [] { return std::vector<RefreshSample>{}; }, false, false,
              std::string("torvex: the X server has no Present extension") + COPIED},
    CheckCase{"paletted_window",
              [] { auto f = usual_display(); f.format_supported = false; return f; },
              [] { return refreshes(61, steady_60hz); }, false, false,
              std::string("torvex: the window's pixels are not 16, 24 or 32-bit true colour "
                          "(display 60.00 Hz (16.667 ms, SD 0.000 ms, 60 refreshes))") + COPIED},
    CheckCase{"too_few_refreshes",  // a display switched off answers once a second
              usual_display, [] { return refreshes(2, [](int) { return 1000000; }); }, false, false,
              std::string("torvex: X Present reported 1 refresh intervals in a second "
                          "(display 1.00 Hz (1000.000 ms, SD 0.000 ms, 1 refreshes))") + COPIED},
    CheckCase{"reports_before_their_refresh",  // another clock than this machine's
              usual_display,
              [] { auto s = refreshes(61, steady_60hz); for (auto &r : s) r.arrived_ns = r.ust_ns - 5000000; return s; },
              false, false,
              std::string("torvex: X Present's times are not on this machine's monotonic clock "
                          "(display 60.00 Hz (16.667 ms, SD 0.000 ms, 60 refreshes))") + COPIED},
    CheckCase{"reports_long_after_their_refresh",
              usual_display,
              [] { auto s = refreshes(61, steady_60hz); s[7].arrived_ns += 2000000000; return s; },
              false, false,
              std::string("torvex: X Present's times are not on this machine's monotonic clock "
                          "(display 60.00 Hz (16.667 ms, SD 0.000 ms, 60 refreshes))") + COPIED}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

} // namespace
