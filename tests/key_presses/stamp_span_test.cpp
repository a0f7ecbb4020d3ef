// How long the X server's millisecond stamp of a key may span: one millisecond, plus the
// coarse monotonic clock's lag where the server would read that clock (it ticks at least
// every millisecond). The clock's resolution comes from a stand-in clock_getres; the span
// is worked out once per process, so each case runs in a process of its own.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/key_presses.h"

namespace {

// The resolution the stand-in reports for CLOCK_MONOTONIC_COARSE; fails when negative.
timespec coarse_resolution{0, 4000000};
bool coarse_fails = false;

} // namespace

int clock_getres(clockid_t clock, timespec *resolution) noexcept {
    if (clock != CLOCK_MONOTONIC_COARSE) {
        *resolution = timespec{0, 1};
        return 0;
    }
    if (coarse_fails) {
        errno = EINVAL;
        return -1;
    }
    *resolution = coarse_resolution;
    return 0;
}

namespace {

TEST(StampSpan, IsAMillisecondPlusTheCoarseClocksLagWhereItTicksEveryMillisecond) {
    const struct {
        const char *what;
        timespec resolution;
        bool fails;
        int64_t span_ns;
    } cases[] = {
        {"1000 Hz ticks: exactly 1 ms", {0, 1000000}, false, 2000000},
        {"finer than 1 ms", {0, 999999}, false, 1999999},
        {"a nanosecond coarser than 1 ms", {0, 1000001}, false, 1000000},
        {"250 Hz ticks", {0, 4000000}, false, 1000000},
        {"a whole second", {1, 0}, false, 1000000},
        {"no coarse clock", {0, 0}, true, 1000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        coarse_resolution = c.resolution;
        coarse_fails = c.fails;
        EXPECT_EXIT(
            {
                const int64_t span = server_stamp_span_ns();
                fprintf(stderr, "span %lld ns\n", static_cast<long long>(span));
                exit(span == c.span_ns ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A press noted by the input handling is timed with the span this machine's clock gives:
// on a 1000 Hz kernel (a 2 ms span) a press taken 1.8 ms into its stamp's millisecond is
// placed within what the stamp and the delivery leave open, not as a held-up press.
TEST(StampSpan, APressNotedIsTimedWithThisMachinesSpan) {
    coarse_resolution = timespec{0, 1000000};
    coarse_fails = false;
    EXPECT_EXIT(
        {
            constexpr int64_t S = 5000 * int64_t{1000000};
            note_key_press(KEY_SPACE, S + 1800000, 5000);
            const std::vector<PressRecord> taken = take_key_presses();
            const int64_t expected = S + 1475000; // the middle of [S + 1.2 ms, S + 1.75 ms]
            fprintf(stderr, "time %lld ns\n", static_cast<long long>(taken.at(0).time_ns));
            exit(taken.size() == 1 && taken[0].time_ns == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
