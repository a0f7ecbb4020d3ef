// Unit tests of the phase loop: phase starts and their screens, the learning
// criterion with its -1 slots, extinction's uncounted first trials, the trial limit,
// and F6 at a trial's start or in a response window. run_trial, build_trial_list and
// append_trial_record are stand-ins here; the screens are the real ones.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "design/trial_list.h"
#include "recording/trial_log.h"
#include "trials/engine_rig.h"
#include "trials/phase_loop.h"
#include "trials/trial.h"

namespace {

using rig::FOREVER;
using rig::KeyHold;

constexpr int32_t TRIAL_MS = 7000;    // how long the stand-in trial moves the clock
constexpr int32_t SCREEN_MS = 250;    // the black before a waiting screen's text
constexpr int32_t HISTORY_POISON = 7; // history entries beyond N, never to be read or moved

enum class Answer { correct, wrong, abort };
using Subject = std::function<Answer(int phase_index, int trial_index)>;

Answer always_correct(int, int) {
    return Answer::correct;
}

// What append_trial_record was handed, with the first N + 1 history entries as they
// stood at that moment.
struct Appended {
    TrialRecord record;
    std::vector<int32_t> history;
};

Subject subject = always_correct;
int phase_of_list = -1; // the phase build_trial_list was last called for
std::vector<Appended> appended;

const char *answer_name(Answer answer) {
    return answer == Answer::correct ? "correct" : answer == Answer::wrong ? "wrong" : "aborted";
}

} // namespace

// ---- Stand-ins for the phase loop's neighbours ----------------------------------------

// Every entry of phase p: a go trial showing stimulus (p + i) % 6 for 1000 + 10p ms;
// the first N history entries -1 and the rest poisoned.
void build_trial_list(int phase_index) {
    rig::record("build_trial_list " + std::to_string(phase_index));
    phase_of_list = phase_index;
    for (int i = 0; i < TRIAL_LIST_CAPACITY; ++i) {
        trial_list.expected_response[i] = 1;
        trial_list.stimulus[i] = (phase_index + i) % STIMULUS_COUNT;
        trial_list.response_window[i] = 1000 + 10 * phase_index;
    }
    for (int i = 0; i < CRITERION_HISTORY_CAPACITY; ++i)
        criterion_history.outcome[i] = i < experiment_config.criterion_window ? -1 : HISTORY_POISON;
}

// Takes TRIAL_MS of the clock and answers as `subject` says: a go trial pressed
// (correct, RT 100 + index) or withheld (wrong, RT window + 1), or aborted by F6.
TrialOutcome run_trial(int trial_index) {
    rig::advance_clock(TRIAL_MS);
    const Answer answer = subject(phase_of_list, trial_index);
    rig::record("trial " + std::to_string(phase_of_list) + " " + std::to_string(trial_index) + " " +
                answer_name(answer));
    TrialOutcome outcome{};
    if (answer == Answer::abort) {
        outcome.aborted = true;
        return outcome;
    }
    outcome.correct = answer == Answer::correct ? 1 : 0;
    outcome.responded = outcome.correct;
    outcome.response_time_ms =
        outcome.responded ? 100 + trial_index : trial_list.response_window[trial_index] + 1;
    snprintf(outcome.eval_label, sizeof outcome.eval_label, "%s", outcome.correct ? "COR" : "INC");
    score += outcome.correct ? 1 : -1;
    return outcome;
}

void append_trial_record(const TrialRecord &record) {
    rig::record("record " + std::to_string(record.phase_index) + " " +
                std::to_string(record.trial_index));
    const int n = experiment_config.criterion_window;
    appended.push_back(Appended{record, std::vector<int32_t>(criterion_history.outcome,
                                                             criterion_history.outcome + n + 1)});
}

namespace {

class PhaseLoopTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        subject = always_correct;
        phase_of_list = -1;
        appended.clear();
        rig::hold_keys({{KEY_SPACE, 0, FOREVER}}); // every waiting screen is left at once
    }

    // torvex.cfg's NumReversals, Criteria K N and MaxTrials, with the derived phases.
    static void configure(int num_reversals, int k, int n, int max_trials) {
        experiment_config.num_reversals = num_reversals;
        experiment_config.criterion_correct = k;
        experiment_config.criterion_window = n;
        experiment_config.max_trials = max_trials;
        experiment_config.phase_count = num_reversals + 4;
        experiment_config.practice_extinction_phase = num_reversals + 2;
        experiment_config.extinction_phase = num_reversals + 3;
    }

    static std::vector<int> records_per_phase() {
        std::vector<int> count(experiment_config.phase_count, 0);
        for (const Appended &a : appended)
            count.at(a.record.phase_index) += 1;
        return count;
    }

    // The recorded events that start with any of `prefixes`, in order.
    static std::vector<std::string> events_of(const std::vector<std::string> &prefixes) {
        std::vector<std::string> found;
        for (const std::string &event : rig::events())
            for (const std::string &prefix : prefixes)
                if (event.compare(0, prefix.size(), prefix) == 0) {
                    found.push_back(event);
                    break;
                }
        return found;
    }
};

const std::string LIMIT_MESSAGE = "message Maximum number of trials exceeded";

// ---- Criterion and limit --------------------------------------------------------------

struct RunCase {
    const char *name;
    int num_reversals, k, n, max_trials;
    Subject answers;
    std::vector<int> records_per_phase;
    bool limit_message;
};

void PrintTo(const RunCase &c, std::ostream *os) {
    *os << c.name;
}

class CriterionAndLimit : public PhaseLoopTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CriterionAndLimit, PhasesEndAfterTheExpectedTrials) {
    const RunCase &c = GetParam();
    configure(c.num_reversals, c.k, c.n, c.max_trials);
    subject = c.answers;

    run_phases();

    EXPECT_EQ(records_per_phase(), c.records_per_phase);
    EXPECT_EQ(events_of({"message"}), c.limit_message ? std::vector<std::string>{LIMIT_MESSAGE}
                                                      : std::vector<std::string>{});
    if (c.limit_message) {
        // The trial that reaches the limit is recorded first (its events rows after it),
        // and nothing follows.
        const std::vector<std::string> events = events_of({"record ", "events ", "message"});
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
                  (std::vector<std::string>{"events end trial", "events append", LIMIT_MESSAGE}));
        EXPECT_EQ(events[events.size() - 4].compare(0, 7, "record "), 0);
    } else {
        EXPECT_EQ(events_of({"build_trial_list"}).size(),
                  static_cast<size_t>(experiment_config.phase_count));
    }
}

Subject wrong_at(std::vector<std::pair<int, int>> wrong_trials) {
    return [wrong_trials](int phase, int trial) {
        for (const auto &[p, t] : wrong_trials)
            if (p == phase && t == trial)
                return Answer::wrong;
        return Answer::correct;
    };
}

// Practice answered wrong for its first `wrong` trials, everything else correct.
Subject practice_wrong_for(int wrong) {
    return [wrong](int phase, int trial) {
        return phase == 0 && trial < wrong ? Answer::wrong : Answer::correct;
    };
}

// With NumReversals 1 the phases are practice, two reversal phases, practice
// extinction (3) and extinction (4); with 0, extinction is phase 3.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Runs, CriterionAndLimit, ::testing::Values(
    //      name                                            NumRev K   N   Max   answers                              records per phase     message
    // 9 - 1 = 8 after nine correct; extinction's first three are not counted.
    RunCase{"criteria_8_10_all_correct",                       1,   8, 10, 1000, always_correct,                      {9, 9, 9, 9, 12},     false},
    RunCase{"criteria_8_10_no_reversals",                      0,   8, 10, 1000, always_correct,                      {9, 9, 9, 12},        false},
    // A wrong trial counts 0 until ten later trials have pushed it out.
    RunCase{"criteria_10_10_needs_ten_correct_in_a_row",       1,  10, 10, 1000, wrong_at({{0, 8}, {1, 0}}),          {19, 11, 10, 10, 13}, false},
    RunCase{"criteria_1_1_extinction_tests_a_sum_of_0_first",  1,   1,  1, 1000, always_correct,                      {1, 1, 1, 1, 4},      false},
    RunCase{"extinction_first_three_kept_out_even_when_wrong", 1,   8, 10, 1000, wrong_at({{4, 0}, {4, 1}, {4, 2}}),  {9, 9, 9, 9, 12},     false},
    RunCase{"extinction_fourth_trial_is_counted",              1,   8, 10, 1000, wrong_at({{4, 3}}),                  {9, 9, 9, 9, 13},     false},
    // K above N: only the limit ends the run.
    RunCase{"criteria_3_1_never_ends_a_phase",                 1,   3,  1,   25, always_correct,                      {25, 0, 0, 0, 0},     true},
    // 30 practice trials leave 10 of MaxTrials 40: 9 in phase 1, 1 in phase 2.
    RunCase{"max_40_after_30_practice_trials",                 1,   8, 10,   40, practice_wrong_for(22),              {30, 9, 1, 0, 0},     true},
    // The criterion and the limit on the same trial: the limit wins.
    RunCase{"limit_and_criterion_on_the_last_trial",           1,   8, 10,   48, always_correct,                      {9, 9, 9, 9, 12},     true},
    RunCase{"limit_one_above_the_run",                         1,   8, 10,   49, always_correct,                      {9, 9, 9, 9, 12},     false},
    RunCase{"limit_and_criterion_in_practice",                 1,   8, 10,    9, always_correct,                      {9, 0, 0, 0, 0},      true}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Records and the history ----------------------------------------------------------

TEST_F(PhaseLoopTest, EachRecordIsAppendedBeforeItsTrialEntersTheHistory) {
    configure(1, 8, 10, 1000);
    subject = wrong_at({{1, 2}});

    run_phases();

    ASSERT_EQ(records_per_phase(), (std::vector<int>{9, 10, 9, 9, 12}));
    int running_score = 0;
    for (size_t i = 0; i < appended.size(); ++i) {
        const TrialRecord &r = appended[i].record;
        const bool wrong = r.phase_index == 1 && r.trial_index == 2;
        running_score += wrong ? -1 : 1;
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(r.stimulus, (r.phase_index + r.trial_index) % STIMULUS_COUNT);
        EXPECT_EQ(r.response_window, 1000 + 10 * r.phase_index);
        EXPECT_EQ(r.correct, wrong ? 0 : 1);
        EXPECT_EQ(r.responded, wrong ? 0 : 1);
        EXPECT_EQ(r.response_time_ms, wrong ? r.response_window + 1 : 100 + r.trial_index);
        EXPECT_EQ(r.score, running_score) << "the score runs on across phases";
        // Before this trial is entered: its predecessors in the phase, newest first,
        // then -1 slots; entry N never touched. Extinction's first three never enter.
        const int entered = r.phase_index == 4 ? std::max(0, r.trial_index - 3) : r.trial_index;
        std::vector<int32_t> expected(11, -1);
        for (int e = 0; e < entered && e < 10; ++e) {
            const int trial = r.trial_index - 1 - e;
            expected[e] = r.phase_index == 1 && trial == 2 ? 0 : 1;
        }
        expected[10] = HISTORY_POISON;
        EXPECT_EQ(appended[i].history, expected);
    }
}

TEST_F(PhaseLoopTest,
       PhaseStartsShowTheInstructionScreenBeforePhase1AndWaitBeforePracticeExtinction) {
    configure(2, 1, 1, 1000); // one trial per phase, four in extinction

    run_phases();

    EXPECT_EQ(events_of({"build", "text", "clear_keybuf", "trial"}),
              (std::vector<std::string>{
                  "build_trial_list 0",
                  "clear_keybuf",
                  "trial 0 0 correct",
                  "build_trial_list 1",
                  "text Press the at 400,286 ink 0 bg -1",
                  "text SPACE BAR at 400,300 ink 0 bg -1",
                  "text to begin at 400,314 ink 0 bg -1",
                  "clear_keybuf",
                  "trial 1 0 correct",
                  "build_trial_list 2",
                  "clear_keybuf",
                  "trial 2 0 correct",
                  "build_trial_list 3",
                  "clear_keybuf",
                  "trial 3 0 correct",
                  "build_trial_list 4",
                  "text Wait at 400,300 ink 0 bg -1",
                  "clear_keybuf",
                  "trial 4 0 correct",
                  "build_trial_list 5",
                  "clear_keybuf",
                  "trial 5 0 correct",
                  "trial 5 1 correct",
                  "trial 5 2 correct",
                  "trial 5 3 correct",
              }));
}

// ---- F6 -------------------------------------------------------------------------------

TEST_F(PhaseLoopTest, F6HeldAtATrialStartEndsOnlyThatPhaseAndCostsNoTrial) {
    configure(1, 8, 10, 3 + 9 + 9 + 9 + 12);
    // Down as practice trial 3 would start; released during the instruction screen.
    rig::hold_keys({{KEY_SPACE, 0, FOREVER}, {KEY_F6, 3 * TRIAL_MS, 3 * TRIAL_MS + 1}});

    run_phases();

    EXPECT_EQ(records_per_phase(), (std::vector<int>{3, 9, 9, 9, 12}));
    EXPECT_TRUE(events_of({"trial 0 3"}).empty());
    EXPECT_EQ(events_of({"message"}), std::vector<std::string>{LIMIT_MESSAGE})
        << "the skipped trial must not count against the limit";
}

TEST_F(PhaseLoopTest, InstructionScreenComesBeforePhase1EvenWhenPracticeWasCutShort) {
    configure(1, 8, 10, 1000);
    rig::hold_keys({{KEY_SPACE, 0, FOREVER}, {KEY_F6, 0, 1}});

    run_phases();

    EXPECT_EQ(records_per_phase(), (std::vector<int>{0, 9, 9, 9, 12}));
    EXPECT_EQ(events_of({"build", "poll"})[0], "build_trial_list 0");
    EXPECT_EQ(events_of({"build", "poll"})[1], "build_trial_list 1");
    EXPECT_EQ(events_of({"build", "poll"})[2], "poll 250 [text]");
}

TEST_F(PhaseLoopTest, F6HeldThroughoutRunsThroughEveryPhaseStoppingOnlyAtTheScreens) {
    configure(1, 8, 10, 1000);
    rig::hold_keys(
        {{KEY_F6, 0, FOREVER}, {KEY_SPACE, 100000, 100010}, {KEY_SPACE, 200000, 200010}});

    run_phases();

    EXPECT_EQ(events_of({"build", "poll", "clear_keybuf", "trial"}), (std::vector<std::string>{
                                                                         "build_trial_list 0",
                                                                         "clear_keybuf",
                                                                         "build_trial_list 1",
                                                                         "poll 250 [text]",
                                                                         "clear_keybuf",
                                                                         "build_trial_list 2",
                                                                         "clear_keybuf",
                                                                         "build_trial_list 3",
                                                                         "poll 100250 [text]",
                                                                         "clear_keybuf",
                                                                         "build_trial_list 4",
                                                                         "clear_keybuf",
                                                                     }));
    EXPECT_EQ(rig::now(), 200000) << "each screen holds until the space bar";
    EXPECT_TRUE(appended.empty());
}

TEST_F(PhaseLoopTest, F6HeldFromPhase2OnStopsOnlyAtTheWaitScreenStillAhead) {
    configure(1, 8, 10, 1000);
    const int32_t phase_2_start = 9 * TRIAL_MS + SCREEN_MS + 9 * TRIAL_MS;
    rig::hold_keys({{KEY_SPACE, 0, phase_2_start},
                    {KEY_F6, phase_2_start, FOREVER},
                    {KEY_SPACE, 300000, 300010}});

    run_phases();

    EXPECT_EQ(records_per_phase(), (std::vector<int>{9, 9, 0, 0, 0}));
    EXPECT_EQ(events_of({"poll"}),
              (std::vector<std::string>{
                  "poll " + std::to_string(9 * TRIAL_MS + SCREEN_MS) + " [text]",
                  "poll " + std::to_string(phase_2_start + SCREEN_MS) + " [text]"}));
    EXPECT_EQ(rig::now(), 300000);
}

// The events file's context: each phase's rows carry its PHASE, each trial's its number
// in the run, TRL and STIM; a trial's rows are appended right after its record.
TEST_F(PhaseLoopTest, EventsRowsCarryThePhaseAndTheTrialsNumberInTheRunAfterEachRecord) {
    configure(0, 1, 1, 1000); // one correct trial ends a phase; extinction counts from its 4th

    run_phases();

    std::vector<std::string> expected;
    int trial = 0;
    for (int phase = 0; phase < 4; ++phase) {
        expected.push_back("events phase " + std::to_string(phase - 1));
        const int trials = phase == 3 ? 4 : 1;
        for (int i = 0; i < trials; ++i) {
            ++trial;
            expected.push_back("events trial " + std::to_string(trial) + " trl " +
                               std::to_string(i + 1) + " stim " + std::to_string((phase + i) % 6));
            expected.push_back("record " + std::to_string(phase) + " " + std::to_string(i));
            expected.push_back("events end trial");
            expected.push_back("events append");
        }
    }
    EXPECT_EQ(events_of({"events ", "record "}), expected);
}

TEST_F(PhaseLoopTest, F6InAResponseWindowEndsTheRunWithoutARecord) {
    configure(1, 8, 10, 1000);
    subject = [](int phase, int trial) {
        return phase == 1 && trial == 4 ? Answer::abort : Answer::correct;
    };

    run_phases();

    EXPECT_EQ(records_per_phase(), (std::vector<int>{9, 4, 0, 0, 0}));
    EXPECT_EQ(rig::events().back(), "trial 1 4 aborted");
    EXPECT_TRUE(events_of({"message"}).empty());
}

} // namespace
