// How a trial list uses the C library's generator: rand is replaced in this executable by
// a script of values, so each case fixes the draws and checks which codes came out, that
// rejected draws are drawn again, that the two fixed practice-extinction positions still
// use up one value each, and that the generator is never seeded.
#include <cstdlib>
#include <vector>

#include "design/trial_list_fixture.h"

namespace {

std::vector<int> script; // values rand() returns, in order
size_t next_draw = 0;    // index of the next value rand() hands out
int srand_calls = 0;

} // namespace

extern "C" int rand(void) noexcept {
    // Past the end of the script, cycle through 0..3 so a build always finishes; the
    // extra draws show up in next_draw.
    const int value = next_draw < script.size() ? script[next_draw] : int(next_draw % 4);
    ++next_draw;
    return value;
}

extern "C" void srand(unsigned) noexcept {
    ++srand_calls;
}

enum PhaseKind { PRACTICE, FIRST_REVERSAL, PRACTICE_EXTINCTION, EXTINCTION };

struct DrawCase {
    const char *name;
    PhaseKind phase;
    int32_t max_trials;
    std::vector<int> draws;
    std::vector<int> codes; // expected code of each entry: 0 go/window 1, 1 no-go/window 1,
                            // 2 go/window 2, 3 no-go/window 2
};

void PrintTo(const DrawCase &c, std::ostream *out) {
    *out << c.name;
}

class ScriptedDraws : public TrialListTest, public ::testing::WithParamInterface<DrawCase> {
  protected:
    // Builds phase 0 with draws 0, 1, 2, 3 in every block.
    void build_practice_in_order() {
        script_in_order();
        build(0);
    }

    // The base fixture may build once more to restore the parity; script its draws.
    void TearDown() override {
        script_in_order();
        TrialListTest::TearDown();
    }

  private:
    static void script_in_order() {
        script.clear();
        for (int b = 0; b < (experiment_config.max_trials + 3) / 4; ++b)
            script.insert(script.end(), {0, 1, 2, 3});
        next_draw = 0;
    }
};

TEST_P(ScriptedDraws, CodesFollowTheDrawsAndUseThemAllUp) {
    const DrawCase &c = GetParam();
    configure(c.max_trials, 1, 10);
    int phase = 0, go_slot = 0, no_go_slot = 1;
    switch (c.phase) {
    case PRACTICE:
        break;
    case FIRST_REVERSAL:
        build_practice_in_order(); // phase 1 comes after phase 0, as in a run
        phase = 1, go_slot = 2, no_go_slot = 3;
        break;
    case PRACTICE_EXTINCTION:
        phase = experiment_config.practice_extinction_phase, go_slot = 4, no_go_slot = 5;
        break;
    case EXTINCTION:
        phase = experiment_config.extinction_phase, go_slot = 4, no_go_slot = 5;
        break;
    }
    script = c.draws;
    next_draw = 0;
    srand_calls = 0;
    build(phase);

    EXPECT_EQ(next_draw, c.draws.size()) << "draws used";
    EXPECT_EQ(srand_calls, 0);
    for (size_t e = 0; e < c.codes.size(); ++e) {
        SCOPED_TRACE(::testing::Message() << "entry " << e);
        const int code = c.codes[e];
        const bool go = code % 2 == 0;
        const int expected_answer = go && c.phase != EXTINCTION ? 1 : 0;
        EXPECT_EQ(trial_list.stimulus[e], stimulus_roles.slot[go ? go_slot : no_go_slot]);
        EXPECT_EQ(trial_list.expected_response[e], expected_answer);
        EXPECT_EQ(trial_list.response_window[e], code < 2 ? WINDOW_1 : WINDOW_2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedDraws,
    ::testing::Values(
        DrawCase{"DrawsInOrder", PRACTICE, 4, {3, 1, 0, 2}, {3, 1, 0, 2}},
        DrawCase{"RepeatsAreDrawnAgain", PRACTICE, 4, {2, 2, 0, 2, 0, 3, 1}, {2, 0, 3, 1}},
        DrawCase{"ReducedModuloFour", PRACTICE, 4, {RAND_MAX, 6, 9, 4}, {RAND_MAX % 4, 2, 1, 0}},
        DrawCase{"FixedStartStillDraws", PRACTICE_EXTINCTION, 4, {3, 3, 2, 3}, {0, 1, 2, 3}},
        DrawCase{"FixedStartThenRejection", PRACTICE_EXTINCTION, 4, {0, 0, 3, 3, 2}, {0, 1, 3, 2}},
        DrawCase{"FixedStartRejectsCodesZeroAndOne",
                 PRACTICE_EXTINCTION,
                 4,
                 {1, 0, 0, 1, 2, 3},
                 {0, 1, 2, 3}},
        DrawCase{"ExtinctionNeverExpectsAPress", EXTINCTION, 4, {0, 2, 1, 3}, {0, 2, 1, 3}},
        DrawCase{"PartialLastBlockIsBuiltWhole",
                 FIRST_REVERSAL,
                 5,
                 {0, 1, 2, 3, 3, 2, 1, 0},
                 {0, 1, 2, 3, 3, 2, 1, 0}}),
    [](const ::testing::TestParamInfo<DrawCase> &info) { return std::string(info.param.name); });
