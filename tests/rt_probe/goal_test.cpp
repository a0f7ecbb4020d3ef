// The probe's verdict on a run: each part of the goal it misses, said with its figure,
// a next step whenever one is missed (none when the goal is met), and no row of zeros
// for figures it has nothing to count for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt_probe/goal.h"

namespace {

using rt_probe::GoalFigures;

// Fills only n, mean and sd of a timing::Stats; any other field keeps its default.
timing::Stats stats(size_t n, double mean, double sd) {
    timing::Stats s;
    s.n = n;
    s.mean = mean;
    s.sd = sd;
    return s;
}

// A run at rest that meets the goal.
GoalFigures met() {
    GoalFigures f;
    // SD 0.29 sits just under the 0.3 bound and mean 0.04 inside the +-0.1 bound the expected
    // messages name, so a single change in a case crosses one bound.
    f.recorded = stats(60, 0.04, 0.29);
    // The events-file SD 0.09 stays under its 0.2 bound.
    f.precise = stats(60, 0.02, 0.09);
    f.load_before = 0.2;
    return f;
}

TEST(ProbeGoal, SaysEachPartMissedWithItsFigure) {
    const struct {
        const char *name;
        void (*change)(GoalFigures &);
        std::vector<std::string> missed;
    } cases[] = {
        {"met", [](GoalFigures &) {}, {}},
        {"spread",
         [](GoalFigures &f) { f.recorded.sd = 0.92; },
         {"recorded - true: SD 0.920 ms, at most 0.3"}},
        {"offset",
         [](GoalFigures &f) { f.recorded.mean = -0.15; },
         {"recorded - true: mean -0.150 ms, within +-0.1"}},
        {"presses lost and late",
         [](GoalFigures &f) {
             // The expected lines come as outside_1ms, lost, late_counted, not in the order set
             // here, and the vector comparison checks that order.
             f.lost = 2;
             f.late_counted = 1;
             f.outside_1ms = 3;
         },
         {"counted presses more than 1 ms off: 3", "presses inside a window lost: 2",
          "presses after a window's end counted: 1"}},
        {"events file",
         [](GoalFigures &f) { f.precise.sd = 0.25; },
         {"the events file's: SD 0.250 ms, at most 0.2"}},
        {"nothing counted",
         [](GoalFigures &f) {
             // Empty Stats give a sentence saying nothing was counted instead of a mean or SD
             // figure.
             f.recorded = timing::Stats{};
             f.precise = timing::Stats{};
         },
         {"no press was counted as a response", "no unrounded response time in the events file"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh met(), so no change carries into the next case.
        GoalFigures f = met();
        c.change(f);
        EXPECT_EQ(rt_probe::goal_misses(f), c.missed);
        const std::string step = rt_probe::next_step(f);
        // A next step is expected exactly when some part was missed; the step is printed if this
        // fails.
        EXPECT_EQ(step.empty(), c.missed.empty()) << step;
    }
}

TEST(ProbeGoal, TheNextStepFitsWhatWasMissed) {
    GoalFigures busy = met();
    busy.recorded.sd = 1.1;
    busy.load_before = 2.37;
    const std::string step = rt_probe::next_step(busy);
    // rfind with position 0 returns 0 only when the step begins with this text.
    EXPECT_EQ(
        step.rfind("the machine was busy (load average 2.37): run the probe again at rest", 0), 0u)
        << step;
    EXPECT_NE(step.find("sudo dpkg-reconfigure torvex"), std::string::npos);
    EXPECT_NE(step.find("--raise-instrument"), std::string::npos);

    // The same spread miss at load 0.3 must drop the busy advice, so the load alone decides that
    // part.
    GoalFigures idle = busy;
    idle.load_before = 0.3;
    EXPECT_EQ(rt_probe::next_step(idle).find("busy"), std::string::npos);

    GoalFigures empty = met();
    empty.recorded = timing::Stats{};
    EXPECT_NE(rt_probe::next_step(empty).find("--keep"), std::string::npos);
}

TEST(ProbeFigures, ARowWithNothingToCountIsLeftOut) {
    testing::internal::CaptureStdout();
    // An empty list of figures must print no row at all, not even n=0, while two figures print a
    // row with n=2.
    rt_probe::print_figures("key seen by the program after the press", {});
    rt_probe::print_figures("recorded - true", {0.5, -0.5});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("key seen"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("n=0"), std::string::npos) << printed;
    EXPECT_NE(printed.find("recorded - true"), std::string::npos) << printed;
    EXPECT_NE(printed.find("n=2"), std::string::npos) << printed;
}

} // namespace
