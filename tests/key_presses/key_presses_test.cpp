// A press's time: the middle of what the server's stamp and the moment the program saw
// it leave open (the middle of the stamp's millisecond for a press seen late); the stamp widened
// from the server's 32-bit milliseconds, and refused where it cannot be on this machine's clock;
// presses queued in order, the newest of each key kept after they are taken.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "common/key_presses.h"

namespace {

constexpr int64_t MS = 1000000; // ns
constexpr int64_t SPAN = 1 * MS;

struct PressCase {
    const char *name;
    int64_t seen_ns;
    int64_t stamp_ms; // -1: no usable stamp
    int64_t time_ns;
};

void PrintTo(const PressCase &c, std::ostream *os) {
    *os << c.name;
}

class PressTime : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressTime, IsTheMiddleOfWhatTheStampAndTheMomentSeenLeaveOpen) {
    const PressCase &c = GetParam();
    EXPECT_EQ(press_time_ns(c.seen_ns, c.stamp_ms, SPAN), c.time_ns);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PressTime, ::testing::Values(
    //        name                          seen                 stamp    time
    PressCase{"seen_within_the_stamps_ms",  5000 * MS + 600000,  5000,    5000 * MS + 300000},
    PressCase{"seen_at_its_very_start",     5000 * MS,           5000,    5000 * MS},
    PressCase{"seen_as_the_span_ended",     5001 * MS,           5000,    5000 * MS + 500000},
    PressCase{"seen_just_after_the_span",   5001 * MS + 300000,  5000,    5000 * MS + 500000},
    PressCase{"seen_16_ms_late",            5016 * MS + 700000,  5000,    5000 * MS + 500000},
    PressCase{"seen_before_its_stamp",      4999 * MS + 900000,  5000,    4999 * MS + 900000},
    PressCase{"no_usable_stamp",            5016 * MS + 700000,  -1,      5016 * MS + 700000}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(PressTime, AWiderSpanMovesTheMiddle) {
    // A server reading the coarse clock: its millisecond may lag by up to one more.
    EXPECT_EQ(press_time_ns(5001 * MS + 500000, 5000, 2 * MS), 5000 * MS + 750000);
    EXPECT_EQ(press_time_ns(5004 * MS, 5000, 2 * MS), 5001 * MS);
}

TEST(ServerTime, IsWidenedToTheMonotonicMillisecondsOrRefused) {
    struct Case {
        uint32_t server_ms;
        int64_t seen_ns;
        int64_t stamp_ms;
        const char *why;
    };
    const int64_t wrap = int64_t{1} << 32;
    const Case cases[] = {
        {123456, 123456 * MS + 700000, 123456, "the same millisecond"},
        {123450, 123456 * MS, 123450, "six milliseconds before it was seen"},
        {121456, 123456 * MS, 121456, "two seconds before: still taken"},
        {121455, 123456 * MS, -1, "more than two seconds before"},
        {123457, 123456 * MS, -1, "after the moment it was seen"},
        {0xFFFFFFFEu, (wrap + 3) * MS, wrap - 2, "across the 32-bit wrap"},
        {7, (3 * wrap + 9) * MS, 3 * wrap + 7, "after three wraps (150 days up)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(widen_server_time(c.server_ms, c.seen_ns), c.stamp_ms) << c.why;
}

TEST(PressQueue, GivesPressesInOrderOnceAndKeepsTheNewestOfEachKey) {
    take_key_presses(); // whatever earlier tests left
    PressRecord newest{};
    note_key_press(KEY_SPACE, 1000 * MS + 200000, 1000);
    note_key_press(KEY_F6, 1500 * MS + 100000, 1500);
    note_key_press(KEY_SPACE, 2000 * MS + 900000, 1990); // seen 10 ms late

    const std::vector<PressRecord> taken = take_key_presses();

    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].scancode, KEY_SPACE);
    EXPECT_EQ(taken[0].time_ns, 1000 * MS + 100000);
    EXPECT_EQ(taken[1].scancode, KEY_F6);
    EXPECT_EQ(taken[2].stamp_ms, 1990);
    EXPECT_EQ(taken[2].time_ns, 1990 * MS + server_stamp_span_ns() / 2);
    EXPECT_TRUE(take_key_presses().empty());
    ASSERT_TRUE(newest_press(KEY_SPACE, &newest));
    EXPECT_EQ(newest.seen_ns, 2000 * MS + 900000);
    ASSERT_TRUE(newest_press(KEY_F6, &newest));
    EXPECT_EQ(newest.stamp_ms, 1500);
}

} // namespace
