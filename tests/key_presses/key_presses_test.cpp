// A press's time: the middle of what the server's stamp and the delivery's delay leave open
// (the middle of the stamp's millisecond for a press seen late); the stamp widened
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

TEST_P(PressTime, IsTheMiddleOfWhatTheStampAndTheDeliveryLeaveOpen) {
    const PressCase &c = GetParam();
    EXPECT_EQ(press_time_ns(c.seen_ns, c.stamp_ms, SPAN), c.time_ns);
}

// The input handling takes an event 0.05 to 0.6 ms after the server stamped it unless
// it is held up; the stamp's millisecond runs from 5000 ms.
constexpr int64_t S = 5000 * MS;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PressTime, ::testing::Values(
    //        name                                   seen                  stamp  time
    PressCase{"taken_0_3_ms_into_the_stamps_ms",     S + 300000,           5000,  S + 125000},
    PressCase{"taken_0_6_ms_after_the_stamps_start", S + 600000,           5000,  S + 275000},
    PressCase{"taken_1_2_ms_after_the_stamps_start", S + 1200000,          5000,  S + 800000},
    PressCase{"taken_the_slowest_delivery_after_the_span", S + 1600000,    5000,  S + 1 * MS},
    PressCase{"taken_just_later_held_up",            S + 1600001,          5000,  S + 500000},
    PressCase{"taken_16_ms_late",                    S + 16700000,         5000,  S + 500000},
    PressCase{"taken_the_fastest_delivery_after_the_start", S + 50000,     5000,  S},
    PressCase{"taken_sooner_than_the_fastest_delivery", S + 40000,         5000,  S + 20000},
    PressCase{"taken_at_the_stamps_very_start",      S,                    5000,  S},
    PressCase{"taken_before_its_stamp",              S - 100000,           5000,  S - 100000},
    PressCase{"no_usable_stamp",                     S + 16700000,         -1,    S + 16700000}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(PressTime, AWiderSpanWidensWhatTheStampLeavesOpen) {
    // A server reading the coarse clock: its millisecond may lag by up to one more.
    EXPECT_EQ(press_time_ns(S + 1500000, 5000, 2 * MS), S + 1175000);
    EXPECT_EQ(press_time_ns(S + 2600000, 5000, 2 * MS), S + 2 * MS); // at the band's end
    EXPECT_EQ(press_time_ns(S + 2600001, 5000, 2 * MS), S + 1 * MS); // held up
}

TEST(PressTime, StaysWithinTheStampsSpanWhateverTheDelay) {
    // However long the input handling took, the time is never outside what the stamp
    // says, so never more than the span from the press.
    for (int64_t delay = 0; delay <= 3 * MS; delay += 10000) {
        const int64_t time = press_time_ns(S + delay, 5000, SPAN);
        EXPECT_GE(time, S) << delay;
        EXPECT_LE(time, S + SPAN) << delay;
        EXPECT_LE(time, S + delay) << delay; // nor after the moment it was taken
    }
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
    EXPECT_EQ(taken[0].time_ns, 1000 * MS + 75000);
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
