// Trial lists over many seeded runs: the pictures of every phase, the four codes of every
// block, the fixed start of practice-extinction blocks, extinction's all-no-go answers,
// the criterion-history reset, the number of entries written and the spread of block
// orders.
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "design/trial_list_fixture.h"

namespace {

// Go and no-go slots of a phase, by the phase's place in the run.
std::pair<int, int> expected_slots(int phase) {
    const ExperimentConfig &c = experiment_config;
    if (phase == 0)
        return {0, 1};
    if (phase == c.practice_extinction_phase || phase == c.extinction_phase)
        return {4, 5};
    return phase % 2 == 1 ? std::make_pair(2, 3) : std::make_pair(3, 2);
}

struct Entry {
    int32_t stimulus;
    int32_t expected_response;
    int32_t response_window;
    bool operator<(const Entry &o) const {
        return std::tie(stimulus, expected_response, response_window) <
               std::tie(o.stimulus, o.expected_response, o.response_window);
    }
    bool operator==(const Entry &o) const { return !(*this < o) && !(o < *this); }
};

Entry entry_at(int e) {
    return {trial_list.stimulus[e], trial_list.expected_response[e], trial_list.response_window[e]};
}

std::ostream &operator<<(std::ostream &out, const Entry &e) {
    return out << "(stimulus " << e.stimulus << ", expected " << e.expected_response << ", window "
               << e.response_window << ")";
}

// Checks the list just built for `phase` block by block.
void check_phase_list(int phase) {
    const auto [go_slot, no_go_slot] = expected_slots(phase);
    const int32_t go = stimulus_roles.slot[go_slot];
    const int32_t no_go = stimulus_roles.slot[no_go_slot];
    const bool extinction = phase == experiment_config.extinction_phase;
    const int32_t go_answer = extinction ? 0 : 1;
    const std::set<Entry> block_codes = {{go, go_answer, WINDOW_1},
                                         {no_go, 0, WINDOW_1},
                                         {go, go_answer, WINDOW_2},
                                         {no_go, 0, WINDOW_2}};

    const int blocks = (experiment_config.max_trials + 3) / 4;
    for (int b = 0; b < blocks; ++b) {
        SCOPED_TRACE(::testing::Message() << "phase " << phase << ", block " << b);
        std::set<Entry> seen;
        for (int j = 0; j < 4; ++j)
            seen.insert(entry_at(4 * b + j));
        EXPECT_EQ(seen, block_codes);
        if (phase == experiment_config.practice_extinction_phase) {
            EXPECT_EQ(entry_at(4 * b), (Entry{go, 1, WINDOW_1}));
            EXPECT_EQ(entry_at(4 * b + 1), (Entry{no_go, 0, WINDOW_1}));
        }
    }
}

void check_history_reset() {
    for (int i = 0; i < experiment_config.criterion_window; ++i)
        ASSERT_EQ(criterion_history.outcome[i], -1) << "history entry " << i;
}

} // namespace

struct RunCase {
    int32_t max_trials;
    int32_t num_reversals;
    int32_t criterion_window;
};
void PrintTo(const RunCase &r, std::ostream *out) {
    *out << "MaxTrials " << r.max_trials << ", NumReversals " << r.num_reversals
         << ", criterion window " << r.criterion_window;
}

class WholeRun : public TrialListTest, public ::testing::WithParamInterface<RunCase> {};

// A run builds phase 0, 1, ..., phase_count - 1 in order; across 40 seeds every list
// must hold the phase's own pictures in complete blocks, and the history must be reset.
TEST_P(WholeRun, EveryPhaseHasItsPicturesInCompleteBlocks) {
    const RunCase run = GetParam();
    configure(run.max_trials, run.num_reversals, run.criterion_window);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        start_new_run();
        srand(seed);
        for (int phase = 0; phase < experiment_config.phase_count; ++phase) {
            for (int i = 0; i < CRITERION_HISTORY_CAPACITY; ++i)
                criterion_history.outcome[i] = 1; // outcomes left over from the last phase
            build(phase);
            check_phase_list(phase);
            check_history_reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, WholeRun,
                         ::testing::Values(RunCase{40, 0, 10}, RunCase{40, 1, 8}, RunCase{12, 2, 1},
                                           RunCase{10, 5, 20}, RunCase{1000, 3, 1000},
                                           RunCase{3, 0, 4}));

// Only the first criterion_window entries are reset; the rest of the table is not the
// trial list's business.
TEST_F(TrialListTest, HistoryResetCoversExactlyTheWindow) {
    for (int32_t window : {1, 10, 999, 1000}) {
        SCOPED_TRACE(::testing::Message() << "criterion_window " << window);
        configure(40, 1, window);
        for (int i = 0; i < CRITERION_HISTORY_CAPACITY; ++i)
            criterion_history.outcome[i] = 5;
        build(0);
        for (int i = 0; i < CRITERION_HISTORY_CAPACITY; ++i)
            ASSERT_EQ(criterion_history.outcome[i], i < window ? -1 : 5) << "entry " << i;
    }
}

struct LengthCase {
    int32_t max_trials;
    int blocks;
};
void PrintTo(const LengthCase &c, std::ostream *out) {
    *out << "MaxTrials " << c.max_trials << " -> " << c.blocks << " blocks";
}

class ListLength : public TrialListTest, public ::testing::WithParamInterface<LengthCase> {};

// Whole blocks are built up to and including the one that holds trial max_trials - 1;
// nothing after the last block is written.
TEST_P(ListLength, WritesWholeBlocksCoveringEveryReachableTrial) {
    const LengthCase c = GetParam();
    configure(c.max_trials, 1, 10);
    for (int e = 0; e < TRIAL_LIST_CAPACITY; ++e) {
        trial_list.stimulus[e] = -7;
        trial_list.expected_response[e] = -7;
        trial_list.response_window[e] = -7;
    }
    srand(99);
    build(0);
    const int written = 4 * c.blocks;
    ASSERT_EQ(written, written_entries());
    ASSERT_GE(written, c.max_trials);
    for (int e = 0; e < TRIAL_LIST_CAPACITY; ++e) {
        const Entry entry = entry_at(e);
        if (e < written) {
            EXPECT_TRUE(entry.stimulus == stimulus_roles.slot[0] ||
                        entry.stimulus == stimulus_roles.slot[1])
                << "entry " << e << " " << entry;
            EXPECT_TRUE(entry.response_window == WINDOW_1 || entry.response_window == WINDOW_2)
                << "entry " << e << " " << entry;
        } else {
            EXPECT_EQ(entry, (Entry{-7, -7, -7})) << "entry " << e << " written past the list";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MaxTrials, ListLength,
                         ::testing::Values(LengthCase{1, 1}, LengthCase{3, 1}, LengthCase{4, 1},
                                           LengthCase{5, 2}, LengthCase{10, 3},
                                           LengthCase{400, 100}, LengthCase{997, 250},
                                           LengthCase{1000, 250}),
                         [](const ::testing::TestParamInfo<LengthCase> &info) {
                             return std::to_string(info.param.max_trials);
                         });

namespace {

// Code of an entry of a phase whose go slot is `go_slot`: 0 go/window 1, 1 no-go/window 1,
// 2 go/window 2, 3 no-go/window 2.
int code_of(const Entry &e, int go_slot) {
    const bool go = e.stimulus == stimulus_roles.slot[go_slot];
    const bool second = e.response_window == WINDOW_2;
    return (second ? 2 : 0) + (go ? 0 : 1);
}

// Index 0..23 of the order of four distinct codes.
int order_index(const int codes[4]) {
    int index = 0;
    for (int i = 0; i < 4; ++i) {
        int smaller_after = 0;
        for (int j = i + 1; j < 4; ++j)
            smaller_after += codes[j] < codes[i] ? 1 : 0;
        index = index * (4 - i) + smaller_after;
    }
    return index;
}

} // namespace

class BlockOrders : public TrialListTest, public ::testing::WithParamInterface<int> {};

// The 24 orders of a block come out about equally often. 20 builds of 250 blocks, seeded,
// so the figure is the same on every run; the bound is the 0.1 % point of chi-square with
// 23 degrees of freedom.
TEST_P(BlockOrders, AllTwentyFourOrdersEquallyLikely) {
    configure(1000, 1, 10);
    const int phase = GetParam() == 0 ? 0 : experiment_config.extinction_phase;
    const int go_slot = phase == 0 ? 0 : 4;
    int counts[24] = {};
    int blocks = 0;
    srand(20240611 + GetParam()); // a sample of its own for each phase
    for (int run = 0; run < 20; ++run) {
        build(phase);
        for (int b = 0; b < 250; ++b, ++blocks) {
            int codes[4];
            for (int j = 0; j < 4; ++j)
                codes[j] = code_of(entry_at(4 * b + j), go_slot);
            ++counts[order_index(codes)];
        }
    }
    const double expected = blocks / 24.0;
    double chi_square = 0;
    for (int count : counts)
        chi_square += (count - expected) * (count - expected) / expected;
    std::printf("phase %d: chi-square of 24 block orders over %d blocks = %.2f (df 23)\n", phase,
                blocks, chi_square);
    RecordProperty("chi_square_x100", static_cast<int>(std::lround(chi_square * 100)));
    EXPECT_LT(chi_square, 49.73);
    for (int i = 0; i < 24; ++i)
        EXPECT_GT(counts[i], 0) << "order " << i << " never drawn";
}

INSTANTIATE_TEST_SUITE_P(Phases, BlockOrders, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == 0 ? "Practice" : "Extinction");
                         });

// In practice extinction only the two window-2 trials are shuffled: both orders about
// equally often (within four standard deviations of half).
TEST_F(TrialListTest, PracticeExtinctionShufflesItsLastTwoTrialsFairly) {
    configure(1000, 0, 10);
    int window_2_go_first = 0;
    const int blocks = 20 * 250;
    srand(4242);
    for (int run = 0; run < 20; ++run) {
        build(experiment_config.practice_extinction_phase);
        for (int b = 0; b < 250; ++b)
            window_2_go_first += code_of(entry_at(4 * b + 2), 4) == 2 ? 1 : 0;
    }
    std::printf("practice extinction: go before no-go in %d of %d blocks\n", window_2_go_first,
                blocks);
    EXPECT_LT(std::abs(window_2_go_first - blocks / 2), 4 * std::sqrt(blocks / 4.0));
}
