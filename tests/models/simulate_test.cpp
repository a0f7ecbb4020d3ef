// Simulated subjects on the program's design: each phase ends on the trial where K of
// the last N outcomes are first reached (extinction's first three uncounted), the trial
// limit over the run, the roles of the pictures phase by phase with the reversal pair
// swapping, one seed fixing everything, and the shared configuration put back.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "analyse/models/models.h"

using namespace models;

namespace {

// The answer a trial expected, from what was given and how it was scored.
int expected_answer(const ModelTrial &t) {
    return t.responded == t.correct ? 1 : 0;
}

// Trials of each phase, in order.
std::map<int, std::vector<ModelTrial>> by_phase(const std::vector<ModelTrial> &trials) {
    std::map<int, std::vector<ModelTrial>> phases;
    for (const ModelTrial &t : trials)
        phases[t.phase].push_back(t);
    return phases;
}

// The first trial (1-based count) of `phase` after which the last n counted outcomes,
// unfilled slots -1, add up to k; 0 if none.
size_t criterion_trial(const std::vector<ModelTrial> &phase, bool extinction, int k, int n) {
    std::vector<int> counted;
    for (size_t i = 0; i < phase.size(); ++i) {
        if (extinction && i < 3)
            continue;
        counted.push_back(phase[i].correct ? 1 : 0);
        int sum = 0;
        for (int j = 0; j < n; ++j) {
            const int at = static_cast<int>(counted.size()) - 1 - j;
            sum += at >= 0 ? counted[at] : -1;
        }
        if (sum >= k)
            return i + 1;
    }
    return 0;
}

struct DesignCase {
    int max_trials, num_reversals, k, n;
};

class SimulatedDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(SimulatedDesign, PhasesEndOnTheCriterionOrTheLimit) {
    const DesignCase d = GetParam();
    const ExperimentConfig config =
        design_config(1000, 2000, d.max_trials, d.num_reversals, d.k, d.n);
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<ModelTrial> trials =
            simulate_subject(ModelKind::rw, {0.5, 4}, config, seed);
        ASSERT_LE(trials.size(), static_cast<size_t>(d.max_trials));
        const auto phases = by_phase(trials);
        int expected_phase = 0;
        for (const auto &[phase, list] : phases) {
            EXPECT_EQ(phase, expected_phase++); // in order, none skipped
            const bool last_run = phase == phases.rbegin()->first;
            const size_t met = criterion_trial(list, phase == config.extinction_phase, d.k, d.n);
            if (!last_run) {
                EXPECT_EQ(met, list.size()) << "phase " << phase;
            } else if (trials.size() < static_cast<size_t>(d.max_trials)) {
                EXPECT_EQ(met, list.size()) << "the run ended early in phase " << phase;
            } else {
                EXPECT_TRUE(met == 0 || met == list.size()) << "phase " << phase;
            }
        }
        if (trials.size() < static_cast<size_t>(d.max_trials)) {
            EXPECT_EQ(phases.rbegin()->first, config.extinction_phase);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, SimulatedDesign,
                         ::testing::Values(DesignCase{400, 3, 8, 10}, DesignCase{400, 8, 9, 10},
                                           DesignCase{30, 3, 8, 10}, DesignCase{400, 1, 3, 4}));

// Practice has its own pair; the reversal pair swaps its go and no-go picture from one
// reversal phase to the next; extinction's pair is new, and in extinction every trial
// expects no press.
TEST(SimulatedRoles, ReversalPairSwapsAndExtinctionExpectsNoPress) {
    const ExperimentConfig config = design_config(1000, 2000, 400, 3, 8, 10);
    const std::vector<ModelTrial> trials = simulate_subject(ModelKind::rw, {0.8, 10}, config, 5);
    const auto phases = by_phase(trials);
    ASSERT_EQ(phases.size(), static_cast<size_t>(config.phase_count));
    std::map<int, std::map<int, int>> answer; // phase -> picture -> expected answer
    for (const ModelTrial &t : trials) {
        const auto [at, fresh] = answer[t.phase].emplace(t.stimulus, expected_answer(t));
        EXPECT_EQ(at->second, expected_answer(t))
            << "a picture's answer changed within phase " << t.phase;
    }
    for (int phase = 0; phase < config.phase_count; ++phase)
        EXPECT_EQ(answer[phase].size(), 2u) << "phase " << phase;
    for (int phase = 2; phase <= config.num_reversals + 1; ++phase)
        for (const auto &[picture, expected] : answer[phase])
            EXPECT_EQ(answer[phase - 1].at(picture), 1 - expected) << "phase " << phase;
    std::set<int> seen;
    for (int phase : {0, 1, config.practice_extinction_phase})
        for (const auto &[picture, expected] : answer[phase])
            EXPECT_TRUE(seen.insert(picture).second) << "picture " << picture << " reused";
    for (const auto &[picture, expected] : answer[config.extinction_phase])
        EXPECT_EQ(expected, 0);
    EXPECT_EQ(answer[config.extinction_phase].size(), 2u);
}

TEST(SimulatedSeeds, OneSeedFixesEverythingAndTheConfigurationIsPutBack) {
    const ExperimentConfig config = design_config(1000, 2000, 400, 3, 8, 10);
    experiment_config = design_config(1500, 700, 40, 1, 3, 5);
    const auto a = simulate_subject(ModelKind::gng, {0.4, 3, 0.2, 0.1}, config, 9);
    const auto b = simulate_subject(ModelKind::gng, {0.4, 3, 0.2, 0.1}, config, 9);
    const auto c = simulate_subject(ModelKind::gng, {0.4, 3, 0.2, 0.1}, config, 10);
    auto same = [](const std::vector<ModelTrial> &x, const std::vector<ModelTrial> &y) {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].phase != y[i].phase || x[i].stimulus != y[i].stimulus ||
                x[i].responded != y[i].responded || x[i].correct != y[i].correct)
                return false;
        return true;
    };
    EXPECT_TRUE(same(a, b));
    EXPECT_FALSE(same(a, c));
    EXPECT_EQ(experiment_config.max_trials, 40);
    EXPECT_EQ(experiment_config.trial_duration_1, 1500);
    EXPECT_EQ(experiment_config.phase_count, 5);
}

} // namespace
