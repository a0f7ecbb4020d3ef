// The simulated participant: value updates, softmax choice, ex-Gaussian response times,
// and whether it learns a go/no-go discrimination and its reversals.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "learner.h"

using pilot::Learner;
using pilot::LearnerParams;

TEST(Learner, StartsIndifferentAndIgnoresPicturesOutOfRange) {
    Learner learner;
    for (int picture = 0; picture < pilot::PICTURE_COUNT; ++picture)
        EXPECT_DOUBLE_EQ(learner.press_probability(picture), 0.5);
    learner.learn(6, true, true);
    learner.learn(-1, true, true);
    for (int picture = 0; picture < pilot::PICTURE_COUNT; ++picture)
        EXPECT_DOUBLE_EQ(learner.value(picture), 0.0);
}

// Each outcome moves the value of pressing by learning_rate toward what pressing would
// have earned; only the trial's picture changes.
TEST(Learner, OutcomeMovesOnlyThatPicturesValueTowardWhatPressingEarns) {
    struct Case {
        bool responded, correct;
        double value_after; // from 0 with learning rate 0.5
    };
    const Case cases[] = {
        {true, true, 0.5},   // pressed and rewarded: pressing pays
        {true, false, -0.5}, // pressed and punished: pressing costs
        {false, true, -0.5}, // withheld and rewarded: pressing would have cost
        {false, false, 0.5}, // withheld and punished: pressing would have paid
    };
    for (const Case &c : cases) {
        Learner learner(LearnerParams{0.5, 0.25});
        learner.learn(2, c.responded, c.correct);
        EXPECT_DOUBLE_EQ(learner.value(2), c.value_after)
            << "responded " << c.responded << " correct " << c.correct;
        EXPECT_DOUBLE_EQ(learner.value(3), 0.0);
        EXPECT_EQ(learner.press_probability(2) > 0.5, c.value_after > 0);
    }
}

TEST(Learner, ChoiceFollowsThePressProbability) {
    Learner learner(LearnerParams{0.3, 0.5});
    learner.learn(0, true, true);
    const double p = learner.press_probability(0);
    EXPECT_NEAR(p, 1.0 / (1.0 + std::exp(-2 * 0.3 / 0.5)), 1e-12);
    std::mt19937_64 rng(7);
    int presses = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i)
        presses += learner.choose(0, rng) ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(presses) / draws, p, 0.015);
}

// A small model of the task: per phase a go and a no-go picture in random order, the
// criterion of K correct among the last N (unfilled slots -1), reversal phases swapping
// the pair, extinction (every trial no-go, the first three not counted). Returns the
// correct share over practice and reversal phases.
static double simulated_learning_accuracy(std::mt19937_64 &rng, int reversals, int k, int n) {
    Learner learner;
    int trials = 0, correct = 0;
    const int phase_count = reversals + 4;
    for (int phase = 0; phase < phase_count; ++phase) {
        const bool extinction = phase == phase_count - 1;
        int go, nogo;
        if (phase == 0) {
            go = 0, nogo = 1;
        } else if (phase >= phase_count - 2) {
            go = 4, nogo = 5;
        } else {
            go = phase % 2 == 1 ? 2 : 3;
            nogo = phase % 2 == 1 ? 3 : 2;
        }
        std::vector<int> history(n, -1);
        for (int t = 0; t < 200; ++t) {
            const bool is_go = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
            const int picture = is_go ? go : nogo;
            const bool expected = is_go && !extinction;
            const bool pressed = learner.choose(picture, rng);
            const bool ok = pressed == expected;
            learner.learn(picture, pressed, ok);
            if (phase <= reversals + 1) {
                ++trials;
                correct += ok ? 1 : 0;
            }
            if (extinction && t < 3)
                continue;
            history.insert(history.begin(), ok ? 1 : 0);
            history.pop_back();
            if (std::accumulate(history.begin(), history.end(), 0) >= k)
                break;
        }
    }
    return static_cast<double>(correct) / trials;
}

// The demonstration's settings (NumReversals 1, Criteria 3 4) end every phase after a
// few trials; with its default parameters the learner must still be above chance over
// the learning phases in every session (the end-to-end test relies on it), and clearly
// so on average.
TEST(Learner, DefaultParticipantIsAboveChanceInDemoSessions) {
    std::mt19937_64 rng(2024);
    const int sessions = 5000;
    int above_chance = 0;
    double sum = 0;
    for (int s = 0; s < sessions; ++s) {
        const double accuracy = simulated_learning_accuracy(rng, 1, 3, 4);
        above_chance += accuracy > 0.5 ? 1 : 0;
        sum += accuracy;
    }
    EXPECT_GT(sum / sessions, 0.68);
    EXPECT_GE(above_chance, sessions * 999 / 1000);
}

TEST(Learner, LearnsADiscriminationAndItsReversalInLongerPhases) {
    std::mt19937_64 rng(99);
    double sum = 0;
    for (int s = 0; s < 500; ++s)
        sum += simulated_learning_accuracy(rng, 3, 8, 10);
    EXPECT_GT(sum / 500, 0.75);
}

TEST(ResponseTime, ExGaussianMomentsAndFloor) {
    pilot::ResponseTimeParams params;
    params.mean_ms = 400, params.sd_ms = 40, params.tau_ms = 100, params.floor_ms = 150;
    std::mt19937_64 rng(3);
    const int draws = 40000;
    double sum = 0, sum_sq = 0;
    int lowest = 1 << 30;
    for (int i = 0; i < draws; ++i) {
        const int t = pilot::draw_response_time(params, rng);
        sum += t, sum_sq += static_cast<double>(t) * t;
        lowest = std::min(lowest, t);
    }
    const double mean = sum / draws;
    const double sd = std::sqrt(sum_sq / draws - mean * mean);
    EXPECT_NEAR(mean, 500, 5);                            // mu + tau
    EXPECT_NEAR(sd, std::sqrt(40.0 * 40 + 100 * 100), 5); // sqrt(sigma^2 + tau^2)
    EXPECT_GE(lowest, 150);

    params.mean_ms = 50, params.tau_ms = 0, params.sd_ms = 0;
    EXPECT_EQ(pilot::draw_response_time(params, rng), 150);
}

TEST(ResponseTime, SameSeedSameSequence) {
    pilot::ResponseTimeParams params;
    std::mt19937_64 a(11), b(11);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(pilot::draw_response_time(params, a), pilot::draw_response_time(params, b));
}
