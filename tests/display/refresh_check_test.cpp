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

namespace {

// Samples from the given intervals (ns, msc counting up by one each), each reported
// `lateness_ns` after its refresh.
std::vector<RefreshSample> from_intervals(const std::vector<int64_t> &intervals_ns,
                                          int64_t lateness_ns = 40 * NS_PER_US) {
    std::vector<RefreshSample> samples{RefreshSample{START_NS, 1000, START_NS + lateness_ns}};
    for (int64_t interval : intervals_ns) {
        const int64_t ust = samples.back().ust_ns + interval;
        samples.push_back(RefreshSample{ust, samples.back().msc + 1, ust + lateness_ns});
    }
    return samples;
}

// `count` intervals of `ns` each, with `last` in place of the last one where given.
std::vector<int64_t> intervals(int count, int64_t ns, int64_t last = 0) {
    std::vector<int64_t> list(static_cast<size_t>(count), ns);
    if (last > 0)
        list.back() = last;
    return list;
}

// `count` intervals alternating between `a` and `b` ns.
std::vector<int64_t> alternating(int count, int64_t a, int64_t b) {
    std::vector<int64_t> list;
    for (int i = 0; i < count; ++i)
        list.push_back(i % 2 ? b : a);
    return list;
}

struct EdgeCase {
    const char *name;
    std::vector<RefreshSample> samples;
    bool present_used;
    bool regular;
    int refreshes;
};

void PrintTo(const EdgeCase &c, std::ostream *os) {
    *os << c.name;
}

class RefreshEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RefreshEdge, DecidesOnTheRightSideOfEachThreshold) {
    const EdgeCase &c = GetParam();

    const RefreshCheck check = judge_refresh(usual_display(), c.samples);

    EXPECT_EQ(check.present_used, c.present_used) << check.why_not;
    EXPECT_EQ(check.regular, c.regular)
        << "SD " << check.sd_ms << " ms, mean " << check.interval_ms;
    EXPECT_EQ(check.refreshes, c.refreshes);
}

constexpr int64_t MS_60HZ = 16666667; // ns
constexpr int64_t SECOND = 1000000000;

// Every figure below is exact in binary, so each edge case sits on its threshold:
// 16 intervals of 3.9375 ms and one of 5 ms have a mean of 4 ms exactly, from which the
// long one is a quarter (1 ms) away, with an SD of 0.25 ms; 15.5 and 16.5 ms in turn
// have an SD of 0.5 ms exactly.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, RefreshEdge, ::testing::Values(
    EdgeCase{"ten_intervals_are_enough", from_intervals(intervals(10, MS_60HZ)), true, true, 10},
    EdgeCase{"nine_intervals_are_too_few", from_intervals(intervals(9, MS_60HZ)), false, true, 9},
    EdgeCase{"one_interval_exactly_a_quarter_from_the_mean",
             from_intervals(intervals(17, 3937500, 5000000)), true, true, 17},
    EdgeCase{"one_interval_just_past_a_quarter",
             from_intervals(intervals(17, 3937500, 5062500)), true, false, 17},
    EdgeCase{"sd_exactly_half_a_millisecond", from_intervals(alternating(20, 15500000, 16500000)),
             true, true, 20},
    EdgeCase{"sd_just_past_half_a_millisecond",
             from_intervals(alternating(20, 15437500, 16562500)), true, false, 20},
    EdgeCase{"reports_exactly_a_second_late", from_intervals(intervals(20, MS_60HZ), SECOND),
             true, true, 20},
    EdgeCase{"reports_a_nanosecond_past_a_second_late",
             from_intervals(intervals(20, MS_60HZ), SECOND + 1), false, true, 20},
    EdgeCase{"reports_at_the_very_refresh", from_intervals(intervals(20, MS_60HZ), 0), true, true,
             20},
    EdgeCase{"reports_a_nanosecond_before_their_refresh",
             from_intervals(intervals(20, MS_60HZ), -1), false, true, 20}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Two reports of the same refresh (its count did not move) give no interval: the ten
// intervals around them are measured as they are, and nothing divides by zero.
TEST(RefreshCheck, AReportWhoseRefreshCountDidNotMoveGivesNoInterval) {
    std::vector<RefreshSample> samples = from_intervals(intervals(10, 16000000));
    samples.insert(samples.begin() + 5, samples[4]);

    const RefreshCheck check = judge_refresh(usual_display(), samples);

    EXPECT_TRUE(check.present_used) << check.why_not;
    EXPECT_EQ(check.refreshes, 10);
    EXPECT_EQ(check.interval_ms, 16.0);
    EXPECT_EQ(check.sd_ms, 0.0);
    EXPECT_TRUE(check.regular);
}

} // namespace
