// Unit tests of the millisecond clock: tick_handler stores the whole milliseconds
// elapsed on the monotonic clock since the origin, so a late call catches up in one
// step, repeated calls add nothing, the count never goes back or drifts, and ms_ticks
// stays the one value it writes while the main thread's read agrees with it; a window
// clock rounds the span since its start to the nearest millisecond, and one started
// from a frame's onset counts from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/clock.h"
#include "common/monotonic_time.h"

namespace {

constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t ORIGIN_NS = 5123456789; // the stand-in clock's value at the origin

int64_t stand_in_ns = 0;

} // namespace

// The stand-in for CLOCK_MONOTONIC: whatever the test last set.
int64_t monotonic_ns() {
    return stand_in_ns;
}

namespace {

class ClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stand_in_ns = ORIGIN_NS;
        mark_clock_origin();
        ms_ticks = -1; // anything the first call must overwrite
    }

    // Moves the stand-in clock to `ns` after the origin and lets the timer call.
    static int32_t tick_at(int64_t ns) {
        stand_in_ns = ORIGIN_NS + ns;
        tick_handler();
        return ms_ticks;
    }
};

struct TickCase {
    int64_t since_origin_ns;
    int32_t ms_ticks;
};

TEST_F(ClockTest, StoresTheWholeMillisecondsElapsedSinceTheOrigin) {
    // Each row is one call of the handler, in order.
    const TickCase calls[] = {
        {0, 0},
        {999999, 0},                    // not yet a whole millisecond
        {1000000, 1},                   // exactly one
        {1000001, 1},                   // just past it
        {2999999, 2},                   // a call that came almost 2 ms late
        {9400000, 9},                   // a late call catches up in one step
        {9400000, 9},                   // called again at the same moment: nothing added
        {20000000000, 20000},           // 20 s on
        {2147483647000000, 2147483647}, // the last count that fits (about 24.8 days)
    };
    for (const TickCase &call : calls)
        EXPECT_EQ(tick_at(call.since_origin_ns), call.ms_ticks)
            << "at " << call.since_origin_ns << " ns after the origin";
}

// Allegro's timer calls the handler every 1.005 ms or so and sometimes several times
// in a row to catch up; a counter that adds one per call ran 780 ppm slow and jumped.
TEST_F(ClockTest, TwentySecondsOfIrregularCallsReadTwentyThousandAndNeverGoBack) {
    const int64_t gaps_ns[] = {1005000, 1005000, 0, 0, 4200000, 1, 370000, 1005000};
    int64_t now = 0;
    int32_t previous = 0;
    for (size_t call = 0; now < 20000 * NS_PER_MS; ++call) {
        now += gaps_ns[call % (sizeof gaps_ns / sizeof gaps_ns[0])];
        const int32_t ticks = tick_at(now);
        ASSERT_GE(ticks, previous) << "went back at " << now << " ns";
        ASSERT_EQ(ticks, now / NS_PER_MS) << "at " << now << " ns";
        previous = ticks;
    }
    EXPECT_EQ(tick_at(20000 * NS_PER_MS), 20000);
}

TEST_F(ClockTest, MainThreadReadGivesWhatTheHandlerStoresAndLeavesTheCounterAlone) {
    tick_at(1500 * NS_PER_MS + 250000);
    ASSERT_EQ(ms_ticks, 1500);
    EXPECT_EQ(elapsed_ms(), 1500);

    // Between the timer's calls the main thread reads the true count at once; ms_ticks
    // keeps what the handler last stored until the handler runs again.
    stand_in_ns = ORIGIN_NS + 1503 * NS_PER_MS + 900000;
    EXPECT_EQ(elapsed_ms(), 1503);
    EXPECT_EQ(ms_ticks, 1500);
    tick_handler();
    EXPECT_EQ(ms_ticks, 1503);
}

TEST_F(ClockTest, CountsFromTheLatestOrigin) {
    tick_at(700 * NS_PER_MS);
    stand_in_ns = ORIGIN_NS + 10000 * NS_PER_MS;
    mark_clock_origin();

    tick_handler();
    EXPECT_EQ(ms_ticks, 0);
    stand_in_ns += 42 * NS_PER_MS;
    EXPECT_EQ(elapsed_ms(), 42);
}

struct WindowCase {
    int64_t span_ns; // time since the window clock started
    int32_t window_ms;
};

// A response time is one rounded span, not the difference of two truncated readings:
// a window opened 0.9 ms into a millisecond and a press 0.2 ms into the next is 0.3 ms,
// which two whole-millisecond readings would call 1.
TEST_F(ClockTest, WindowClockRoundsTheSpanToTheNearestMillisecond) {
    const WindowCase cases[] = {
        {0, 0},
        {300000, 0},          // 0.3 ms
        {499999, 0},          // just under half
        {500000, 1},          // half rounds up
        {1499999, 1},         //
        {1500000, 2},         //
        {1200400000, 1200},   // 1200.4 ms: a press still inside a 1200 ms window
        {1200500000, 1201},   // 1200.5 ms: past it
        {20000000000, 20000}, // 20 s
    };
    stand_in_ns = ORIGIN_NS + 900000; // opened 0.9 ms into a millisecond of the origin's count
    const WindowClock window = start_window_clock();
    const int32_t opened_at_ms = elapsed_ms();
    for (const WindowCase &c : cases) {
        stand_in_ns = window.start_ns + c.span_ns;
        EXPECT_EQ(window_ms(window), c.window_ms) << "after " << c.span_ns << " ns";
    }
    stand_in_ns = window.start_ns + 1100000; // 1.1 ms later, 2 ms on the truncated count
    EXPECT_EQ(window_ms(window), 1);
    EXPECT_EQ(elapsed_ms() - opened_at_ms, 2);
}

// A window started from a frame's onset counts from that onset, which lies before the
// moment the program learns of it; a press recorded before the onset (a key already
// held) reads 0.
TEST(WindowClockFromOnset, CountsFromTheOnsetAndNeverBelowZero) {
    const int64_t onset_ns = 7000000000;
    const WindowClock window = window_clock_from(onset_ns);

    stand_in_ns = onset_ns + 2600000; // the report came 2.6 ms after the refresh
    EXPECT_EQ(window_ms(window), 3);
    EXPECT_EQ(window_ms_at(window, onset_ns + 412400000), 412);
    EXPECT_EQ(window_ms_at(window, onset_ns + 412500000), 413);
    EXPECT_EQ(window_ms_at(window, onset_ns - 30000000), 0);
    EXPECT_EQ(clock_now_ns(), stand_in_ns);
}

} // namespace
