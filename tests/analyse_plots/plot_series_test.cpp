// The learning curve's series and the group figure's median, against values worked out
// by hand: moving accuracy restarting in each phase, press rates over a picture's last
// four presentations with the go picture told apart (extinction included), phase names,
// and the dot figures' value scale.
#include <gtest/gtest.h>

#include "analyse/report/plot_layout.h"
#include "trial_pattern.h"

using namespace plot_layout;

namespace {

// Practice, then a phase whose first trials are all wrong: its accuracy starts from
// nothing, not from practice's last eight trials.
std::vector<PlotTrial> two_phases() {
    std::vector<PlotTrial> trials;
    add_phase(trials, 0, "PRC", 0, 1, "hcmfhchchchc");
    add_phase(trials, 1, "REV", 2, 3, "fmfmhchchc");
    return trials;
}

} // namespace

TEST(MovingAccuracy, OverTheLastEightTrialsOfThePhase) {
    const std::vector<double> accuracy = moving_accuracy(two_phases());
    ASSERT_EQ(accuracy.size(), 22u);
    // practice: correct 1 1 0 0 1 1 1 1 1 1 1 1
    const double practice[] = {1,       1,    2.0 / 3, 0.5,  0.6,   4.0 / 6,
                               5.0 / 7, 0.75, 0.75,    0.75, 0.875, 1};
    // reversal: correct 0 0 0 0 1 1 1 1 1 1
    const double reversal[] = {0, 0, 0, 0, 0.2, 2.0 / 6, 3.0 / 7, 0.5, 5.0 / 8, 6.0 / 8};
    for (int t = 0; t < 12; ++t)
        EXPECT_DOUBLE_EQ(accuracy[t], practice[t]) << "practice trial " << t + 1;
    for (int t = 0; t < 10; ++t)
        EXPECT_DOUBLE_EQ(accuracy[12 + t], reversal[t]) << "reversal trial " << t + 1;
}

TEST(PressRates, OverEachPicturesLastFourPresentationsInThePhase) {
    std::vector<PlotTrial> trials;
    add_phase(trials, 0, "PRC", 0, 1, "hchchmcmcm");
    // picture 0 pressed three times, then missed three times: from its fifth
    // presentation on, the oldest press leaves the window
    const double expected[] = {1, 0, 1, 0, 1, 0.75, 0, 0.5, 0, 0.25};
    const std::vector<PressRate> rates = press_rates(trials);
    for (size_t t = 0; t < trials.size(); ++t) {
        EXPECT_DOUBLE_EQ(rates[t].rate, expected[t]) << "trial " << t + 1;
        EXPECT_EQ(rates[t].go_picture, trials[t].stimulus == 0) << "trial " << t + 1;
    }
}

TEST(PressRates, RestartInEachPhaseAndFollowTheGoPicture) {
    std::vector<PlotTrial> trials;
    add_phase(trials, 1, "REV", 2, 3, "hchc"); // picture 2 go
    add_phase(trials, 2, "REV", 3, 2, "fhfh"); // reversed: 3 go, 2 pressed wrongly
    add_phase(trials, 5, "TEX", 4, 5, "hc");   // picture 4 go
    add_phase(trials, 6, "EXT", 4, 5, "xcwc"); // no go picture: 4 was go
    struct Expected {
        int trial;
        double rate;
        bool go_picture;
    };
    const Expected table[] = {
        {1, 1, true},
        {2, 0, false},
        {3, 1, true},
        {4, 0, false},
        // picture 2 in the second phase: pressed, though now wrong; the rate starts anew
        {5, 1, false},
        {6, 1, true},
        {7, 1, false},
        {8, 1, true},
        {9, 1, true},
        {10, 0, false},
        // extinction: picture 4 pressed then withheld; picture 5 never pressed
        {11, 1, true},
        {12, 0, false},
        {13, 0.5, true},
        {14, 0, false},
    };
    const std::vector<PressRate> rates = press_rates(trials);
    ASSERT_EQ(rates.size(), 14u);
    for (const Expected &row : table) {
        EXPECT_DOUBLE_EQ(rates[row.trial - 1].rate, row.rate) << "trial " << row.trial;
        EXPECT_EQ(rates[row.trial - 1].go_picture, row.go_picture) << "trial " << row.trial;
    }
}

TEST(PhaseSpans, NameEachPhaseWhereItsTrialsRun) {
    std::vector<PlotTrial> trials;
    add_phase(trials, 0, "PRC", 0, 1, "hc");
    add_phase(trials, 1, "REV", 2, 3, "hch");
    add_phase(trials, 2, "REV", 3, 2, "h");
    add_phase(trials, 3, "TEX", 4, 5, "hc");
    add_phase(trials, 4, "EXT", 4, 5, "wcw");
    const std::vector<PhaseSpan> spans = phase_spans(trials);
    ASSERT_EQ(spans.size(), 5u);
    const PhaseSpan expected[] = {
        {1, 2, "PRC"}, {3, 5, "REV 1"}, {6, 6, "REV 2"}, {7, 8, "TEX"}, {9, 11, "EXT"}};
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].first_trial, expected[i].first_trial) << expected[i].name;
        EXPECT_EQ(spans[i].last_trial, expected[i].last_trial) << expected[i].name;
        EXPECT_EQ(spans[i].name, expected[i].name);
    }
    EXPECT_TRUE(phase_spans({}).empty());
}

TEST(Median, OfOddAndEvenCountsAndOfNone) {
    EXPECT_DOUBLE_EQ(median({14, 10, 12}), 12);
    EXPECT_DOUBLE_EQ(median({20, 8, 11, 9}), 10);
    EXPECT_DOUBLE_EQ(median({-1}), -1);
    EXPECT_DOUBLE_EQ(median({}), 0);
}

// A dot figure's value axis: counts keep whole steps over at least ten, while values
// below one (learning rates) with a fractional smallest step fill the axis instead of
// sitting in the bottom half of a 0..2 scale; negative values reach below zero.
TEST(DotsLayout, ScaleFollowsTheSmallestStep) {
    const struct {
        const char *what;
        std::vector<double> values;
        double smallest_step;
        double min, max, step;
    } cases[] = {
        {"counts", {3, 7, 12}, 1, 0, 12, 2},
        {"rates below one", {0.1, 0.45, 0.7}, 0.1, 0, 0.8, 0.2},
        {"weights around zero", {-0.7, 0.2}, 0.1, -0.8, 0.2, 0.2},
        {"counts, all zero", {0, 0}, 1, 0, 2, 2},
    };
    for (const auto &c : cases) {
        DotFigure figure{"t", "v", {}, {{"c", 0, c.values}}, "x", c.smallest_step};
        const GroupLayout layout = dots_layout(figure);
        EXPECT_NEAR(layout.value_min, c.min, 1e-9) << c.what;
        EXPECT_NEAR(layout.value_max, c.max, 1e-9) << c.what;
        EXPECT_NEAR(layout.value_step, c.step, 1e-9) << c.what;
    }
}
