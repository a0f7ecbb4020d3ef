// Unit tests of one trial: the nine steps in order with every frame filed in the events
// file, the response window's order of tests and its response time from the picture's
// onset and the press's recorded time, scoring, sound, the feedback lines and an abort
// by F6.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "common/assets.h"
#include "common/clock.h"
#include "support/common_stub.h"
#include "trials/engine_rig.h"
#include "trials/trial.h"

namespace {

using rig::FOREVER;
using rig::KeyHold;

constexpr int32_t WINDOW_START = 1000; // the clock starts at 0; the fixation rests 1000 ms
constexpr int TRIAL = 3;               // the list entry the tests run
constexpr int GO = 1;
constexpr int NO_GO = 0;

class TrialTest : public EngineTest {
  protected:
    // Runs list entry TRIAL with the keys held as given, in ticks counted from the
    // start of the response window.
    TrialOutcome run_entry(int expected_response, int stimulus, int window,
                           std::vector<KeyHold> keys) {
        trial_list.expected_response[TRIAL] = expected_response;
        trial_list.stimulus[TRIAL] = stimulus;
        trial_list.response_window[TRIAL] = window;
        for (KeyHold &hold : keys) {
            hold.from += WINDOW_START;
            if (hold.until != FOREVER)
                hold.until += WINDOW_START;
        }
        rig::hold_keys(keys);
        return run_trial(TRIAL);
    }

    // The three feedback lines drawn, text only.
    static std::vector<std::string> feedback_lines() {
        std::vector<std::string> lines;
        for (const std::string &event : rig::events_starting("text ")) {
            const size_t at = event.rfind(" at ");
            lines.push_back(event.substr(5, at - 5));
        }
        return lines;
    }
};

// ---- Trigger codes ---------------------------------------------------------------------

// Each coded frame is marked just before it is shown (the display sends the code at its
// onset); the press's code goes out when the window sees the space bar, before its time
// is looked up. The first trial of a phase sends phase_start's code on its cross; a
// no-go picture and a wrong answer send their own codes; an event with code 0 nothing.
TEST_F(TrialTest, EachCodedFrameIsMarkedJustBeforeItIsShownAndThePressSendsItsOwn) {
    struct Case {
        const char *name;
        int trial_index, expected_response, phase_start;
        std::vector<std::string> codes; // the trigger lines, each with the line after it
    };
    const std::vector<Case> cases = {
        {"go_pressed_later_trial",
         TRIAL,
         GO,
         50,
         {"mark code 10", "show [cross] desktop next refresh", "mark code 20",
          "show [picture 2] picture 2 next refresh", "send code 30", "press code 30 at 1300",
          "mark code 40", "show [text] desktop at once"}},
        {"no_go_pressed_first_trial",
         0,
         NO_GO,
         50,
         {"mark code 50", "show [cross] desktop next refresh", "mark code 21",
          "show [picture 2] picture 2 next refresh", "send code 30", "press code 30 at 1300",
          "mark code 41", "show [text] desktop at once"}},
        {"first_trial_without_phase_start",
         0,
         GO,
         0,
         {"mark code 10", "show [cross] desktop next refresh", "mark code 20",
          "show [picture 2] picture 2 next refresh", "send code 30", "press code 30 at 1300",
          "mark code 40", "show [text] desktop at once"}},
        // only a phase's very first trial sends phase_start: its second sends fixation's
        {"second_trial_of_a_phase",
         1,
         GO,
         50,
         {"mark code 10", "show [cross] desktop next refresh", "mark code 20",
          "show [picture 2] picture 2 next refresh", "send code 30", "press code 30 at 1300",
          "mark code 40", "show [text] desktop at once"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int codes[TRIGGER_EVENT_COUNT] = {20, 21, 40, 41, 30, 10, c.phase_start, 60};
        std::copy(codes, codes + TRIGGER_EVENT_COUNT, trigger_settings.codes);
        trial_list.expected_response[c.trial_index] = c.expected_response;
        trial_list.stimulus[c.trial_index] = 2;
        trial_list.response_window[c.trial_index] = 2000;
        rig::hold_keys({{KEY_SPACE, WINDOW_START + 300, WINDOW_START + 400}});
        rig::stage_space_press(WINDOW_START + 300);
        run_trial(c.trial_index);
        std::vector<std::string> seen;
        const std::vector<std::string> &all = rig::events();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].find(" code ") != std::string::npos) {
                seen.push_back(all[i]);
                if (all[i].rfind("mark", 0) == 0 && i + 1 < all.size())
                    seen.push_back(all[i + 1]);
            }
        EXPECT_EQ(seen, c.codes);
        TearDown();
    }
    trigger_settings = TriggerSettings{};
}

// ---- The nine steps -------------------------------------------------------------------

TEST_F(TrialTest, CompletedTrialRunsTheNineStepsInOrder) {
    const TrialOutcome outcome = run_entry(GO, 2, 2000, {{KEY_SPACE, 300, 400}});

    EXPECT_EQ(rig::events(), (std::vector<std::string>{
                                 // 1 fixation
                                 "show [cross] desktop next refresh",
                                 "row fixation",
                                 "rest 1000 [cross]",
                                 // 2 stimulus: the palette fades in over the blank frame before the
                                 // picture is shown
                                 "show [blank] desktop next refresh",
                                 "row blank",
                                 "fade black to picture 2 speed 32 [blank]",
                                 "rows fade x5",
                                 "show [picture 2] picture 2 next refresh",
                                 "row picture",
                                 // 3 response window, opened with the picture on the display
                                 "poll 1000 [picture 2]",
                                 "response at 1300",
                                 // 4 blank after the response, no refresh awaited
                                 "show [blank] desktop at once",
                                 "row blank",
                                 "rest 1000 [blank]",
                                 // 6 sound, 7 feedback lines
                                 "play reward 255 128 1000 0",
                                 "text Correct ! at 400,286 ink 0 bg 0",
                                 "text You win 1 point at 400,300 ink 0 bg 0",
                                 "text You have 1 point at 400,314 ink 0 bg 0",
                                 // 8 feedback shown without waiting for a refresh
                                 "show [text] desktop at once",
                                 "row feedback",
                                 "rest 3000 [text]",
                                 // 9 closing blank
                                 "show [blank] desktop next refresh",
                                 "row closing_blank",
                                 "rest 2000 [blank]",
                             }));
    EXPECT_FALSE(outcome.aborted);
    EXPECT_EQ(rig::describe(assets.buffer), "blank");
}

TEST_F(TrialTest, PausesAreOneThreeAndTwoSecondsAfterTheFixationSecond) {
    run_entry(NO_GO, 0, 1500, {});

    EXPECT_EQ(rig::events_starting("rest"),
              (std::vector<std::string>{"rest 1000 [cross]", "rest 1000 [blank]",
                                        "rest 3000 [text]", "rest 2000 [blank]"}));
    EXPECT_EQ(rig::now(), 1000 + 1501 + 1000 + 3000 + 2000);
}

// From the end of the window to the feedback nothing waits for a refresh, with or
// without a response: the picture goes at once, the display cleared under the desktop
// palette.
TEST_F(TrialTest, NothingWaitsForARefreshFromTheWindowsEndToTheFeedback) {
    for (const std::vector<KeyHold> &keys :
         {std::vector<KeyHold>{{KEY_SPACE, 500, 600}}, std::vector<KeyHold>{}}) {
        const char *which = keys.empty() ? "without a response" : "with a response";
        rig::events().clear();
        ms_ticks = 0;
        run_entry(GO, 4, 950, keys);

        const std::vector<std::string> &events = rig::events();
        const auto window = std::find(events.begin(), events.end(), "poll 1000 [picture 4]");
        const auto feedback_held = std::find(window, events.end(), "rest 3000 [text]");
        ASSERT_NE(feedback_held, events.end()) << which;
        std::vector<std::string> shown;
        for (auto event = window + 1; event != feedback_held; ++event)
            if (event->compare(0, 5, "show ") == 0 || event->compare(0, 5, "fade ") == 0)
                shown.push_back(*event);
        EXPECT_EQ(shown, (std::vector<std::string>{"show [blank] desktop at once",
                                                   "show [text] desktop at once"}))
            << which;
    }
}

// The response window opens at the picture's onset, not when the program learns of it:
// a press 300 ms after the onset reads 300 however late the display's report came.
TEST_F(TrialTest, WindowIsTimedFromThePicturesOnsetNotItsReport) {
    rig::set_report_lag(4); // every frame is reported 4 ms after its onset

    const TrialOutcome outcome = run_entry(GO, 3, 1000, {{KEY_SPACE, 300, 400}});

    // The cross, the blank and the five fade steps each cost 4 ms of report: the picture
    // came on at 1000 + 7 * 4, and the window's first pass came 4 ms after that.
    const int32_t onset = WINDOW_START + 7 * 4;
    EXPECT_EQ(rig::events_starting("poll"),
              std::vector<std::string>{"poll " + std::to_string(onset + 4) + " [picture 3]"});
    EXPECT_EQ(outcome.response_time_ms, WINDOW_START + 300 - onset);
}

TEST_F(TrialTest, WindowWithoutAPressClosesOnceItsLengthHasPassedSinceTheOnset) {
    rig::set_report_lag(4);

    const TrialOutcome outcome = run_entry(GO, 3, 1000, {});

    const int32_t onset = WINDOW_START + 7 * 4;
    EXPECT_EQ(outcome.responded, 0);
    EXPECT_EQ(outcome.response_time_ms, 1001);
    EXPECT_EQ(rig::events_starting("show [blank] desktop at once").size(), 1u);
    EXPECT_EQ(polling_pauses, 1001 - 4) << "the window ends at the onset + 1001, " << onset;
}

// The press's time comes from the input handling's record where there is one: a loop
// held up past the press still records the press's own time, and a press recorded after
// the window had closed is no response.
struct RecordedPressCase {
    const char *name;
    int32_t seen_at;     // ms from the window's start when the loop finds the key down
    int32_t recorded_at; // the press's recorded time, ms from the window's start
    int responded;
    int response_time_ms;
};

void PrintTo(const RecordedPressCase &c, std::ostream *os) {
    *os << c.name;
}

class RecordedPress : public TrialTest, public ::testing::WithParamInterface<RecordedPressCase> {};

TEST_P(RecordedPress, GivesTheResponseTime) {
    const RecordedPressCase &c = GetParam();
    rig::stage_space_press(WINDOW_START + c.recorded_at);

    const TrialOutcome outcome = run_entry(GO, 1, 1000, {{KEY_SPACE, c.seen_at, c.seen_at + 100}});

    EXPECT_EQ(outcome.responded, c.responded);
    EXPECT_EQ(outcome.response_time_ms, c.response_time_ms);
    EXPECT_EQ(rig::events_starting("response").size(), c.responded ? 1u : 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RecordedPress, ::testing::Values(
    //                name                              seen   recorded  resp  RT
    RecordedPressCase{"seen_late_within_the_window",     990,   950,      1,    950},
    RecordedPressCase{"recorded_at_exactly_the_window",  1000,  1000,     1,   1000},
    RecordedPressCase{"recorded_after_the_window",       1000,  1001,     0,   1001},
    RecordedPressCase{"recorded_before_the_onset",       0,     -30,      1,      0}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Response window and scoring ------------------------------------------------------

struct WindowCase {
    const char *name;
    int expected_response;
    int window;
    std::vector<KeyHold> keys; // ticks from the window's start
    int responded;
    int response_time_ms;
    int correct;
    const char *sound;
};

void PrintTo(const WindowCase &c, std::ostream *os) {
    *os << c.name;
}

class ResponseWindow : public TrialTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ResponseWindow, ScoresTheResponseAgainstTheExpectedOne) {
    const WindowCase &c = GetParam();
    score = 10;

    const TrialOutcome outcome = run_entry(c.expected_response, 5, c.window, c.keys);

    EXPECT_FALSE(outcome.aborted);
    EXPECT_EQ(outcome.responded, c.responded);
    EXPECT_EQ(outcome.response_time_ms, c.response_time_ms);
    // Every pass that ended nothing paused once (each moved the clock 1 ms); the pass
    // that saw the key or the end of the window did not.
    EXPECT_EQ(polling_pauses, c.response_time_ms);
    EXPECT_EQ(outcome.correct, c.correct);
    EXPECT_STREQ(outcome.eval_label, c.correct ? "COR" : "INC");
    EXPECT_EQ(score, c.correct ? 11 : 9);
    EXPECT_EQ(rig::events_starting("play"),
              std::vector<std::string>{std::string("play ") + c.sound + " 255 128 1000 0"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ResponseWindow, ::testing::Values(
    //         name                                    expected window keys from the window start                   resp  RT   cor  sound
    WindowCase{"press_before_the_end",                  GO,    2000, {{KEY_SPACE, 300, 420}},                         1,  300,  1, "reward"},
    WindowCase{"press_at_exactly_the_window",           GO,    2000, {{KEY_SPACE, 2000, 2100}},                       1, 2000,  1, "reward"},
    WindowCase{"press_after_the_window_closed",         GO,    2000, {{KEY_SPACE, 2002, 2100}},                       0, 2001,  0, "punish"},
    WindowCase{"no_press",                              GO,    2000, {},                                              0, 2001,  0, "punish"},
    WindowCase{"no_press_short_window",                 GO,     250, {},                                              0,  251,  0, "punish"},
    WindowCase{"space_held_from_the_start",             GO,    2000, {{KEY_SPACE, -WINDOW_START, FOREVER}},           1,    0,  1, "reward"},
    WindowCase{"no_go_withheld",                        NO_GO, 1500, {},                                              0, 1501,  1, "reward"},
    WindowCase{"no_go_pressed",                         NO_GO, 1500, {{KEY_SPACE, 700, 800}},                         1,  700,  0, "punish"},
    WindowCase{"F6_tapped_during_fixation_is_not_seen", GO,    2000, {{KEY_F6, -800, -200}, {KEY_SPACE, 450, 500}},   1,  450,  1, "reward"}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- F6 in the window -----------------------------------------------------------------

struct AbortCase {
    const char *name;
    std::vector<KeyHold> keys; // ticks from the window start
};

void PrintTo(const AbortCase &c, std::ostream *os) {
    *os << c.name;
}

class AbortByF6 : public TrialTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortByF6, EndsTheTrialAtOnceWithNothingScoredPlayedOrShown) {
    score = 4;

    const TrialOutcome outcome = run_entry(GO, 1, 2000, GetParam().keys);

    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(score, 4);
    EXPECT_TRUE(rig::events_starting("play").empty());
    EXPECT_TRUE(rig::events_starting("text").empty());
    EXPECT_EQ(rig::events_starting("rest"), std::vector<std::string>{"rest 1000 [cross]"});
    // The picture and its palette are left as they were.
    EXPECT_EQ(rig::events().back(), "poll 1000 [picture 1]");
    EXPECT_TRUE(rig::events_starting("response").empty());
    EXPECT_EQ(rig::describe(screen), "picture 1");
    EXPECT_EQ(rig::describe(assets.buffer), "picture 1");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, AbortByF6, ::testing::Values(
    //        name                             keys from the window start
    AbortCase{"F6_during_the_window",          {{KEY_F6, 650, 700}}},
    AbortCase{"F6_and_space_on_the_same_pass", {{KEY_F6, 300, 400}, {KEY_SPACE, 300, 400}}},
    AbortCase{"F6_held_over_the_whole_window", {{KEY_F6, 0, FOREVER}}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TrialTest, AbortComesOnThePassThatFirstSeesF6) {
    run_entry(GO, 1, 2000, {{KEY_F6, 650, 700}});

    EXPECT_EQ(rig::now(), WINDOW_START + 650);
    EXPECT_EQ(polling_pauses, 650);
}

// ---- Feedback lines -------------------------------------------------------------------

struct FeedbackCase {
    const char *name;
    int language;
    int score_before;
    bool correct;
    std::vector<std::string> lines;
};

void PrintTo(const FeedbackCase &c, std::ostream *os) {
    *os << c.name;
}

class FeedbackLines : public TrialTest, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(FeedbackLines, ShowTheVerdictThePointAndTheTotalWithItsWord) {
    const FeedbackCase &c = GetParam();
    language = c.language;
    if (c.language == LANGUAGE_RUSSIAN) {
        // Stand-in words; only which slot appears where matters here.
        snprintf(feedback_texts.point_word, TEXT_SIZE, "ochko");
        snprintf(feedback_texts.points_word, TEXT_SIZE, "ochkov");
        snprintf(feedback_texts.have_text, TEXT_SIZE, "U vas");
        snprintf(feedback_texts.win_text, TEXT_SIZE, "Plus");
        snprintf(feedback_texts.lose_text, TEXT_SIZE, "Minus");
        snprintf(feedback_texts.correct_text, TEXT_SIZE, "Verno !");
        snprintf(feedback_texts.wrong_text, TEXT_SIZE, "Neverno !");
    }
    score = c.score_before;

    run_entry(GO, 0, 1000,
              c.correct ? std::vector<KeyHold>{{KEY_SPACE, 100, 200}} : std::vector<KeyHold>{});

    EXPECT_EQ(feedback_lines(), c.lines);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Totals, FeedbackLines, ::testing::Values(
    //           name               language          before correct  the three lines
    FeedbackCase{"english_5",       LANGUAGE_ENGLISH,  4,    true,  {"Correct !",      "You win 1 point",  "You have 5 points"}},
    FeedbackCase{"english_1",       LANGUAGE_ENGLISH,  0,    true,  {"Correct !",      "You win 1 point",  "You have 1 point"}},
    FeedbackCase{"english_0",       LANGUAGE_ENGLISH,  1,    false, {"That's Wrong !", "You lose 1 point", "You have 0 points"}},
    FeedbackCase{"english_minus_1", LANGUAGE_ENGLISH,  0,    false, {"That's Wrong !", "You lose 1 point", "You have -1 point"}},
    FeedbackCase{"english_minus_2", LANGUAGE_ENGLISH, -1,    false, {"That's Wrong !", "You lose 1 point", "You have -2 points"}},
    FeedbackCase{"russian_5",       LANGUAGE_RUSSIAN,  4,    true,  {"Verno !",        "Plus 1 ochko",     "U vas 5 ochkov"}},
    FeedbackCase{"russian_1",       LANGUAGE_RUSSIAN,  0,    true,  {"Verno !",        "Plus 1 ochko",     "U vas 1 ochkov"}},
    FeedbackCase{"russian_0",       LANGUAGE_RUSSIAN,  1,    false, {"Neverno !",      "Minus 1 ochko",    "U vas 0 ochkov"}},
    FeedbackCase{"russian_minus_1", LANGUAGE_RUSSIAN,  0,    false, {"Neverno !",      "Minus 1 ochko",    "U vas -1 ochkov"}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TrialTest, ComposedLineLongerThanItsBufferIsCutAt79Bytes) {
    const std::string long_text(TEXT_SIZE - 1, 'W');
    snprintf(feedback_texts.win_text, TEXT_SIZE, "%s", long_text.c_str());
    snprintf(feedback_texts.have_text, TEXT_SIZE, "%s", std::string(75, 'H').c_str());
    score = 99;

    run_entry(GO, 0, 1000, {{KEY_SPACE, 100, 200}});

    EXPECT_EQ(feedback_lines(),
              (std::vector<std::string>{"Correct !", long_text, std::string(75, 'H') + " 100"}));
}

// ---- Score across phases and odd entries ----------------------------------------------

TEST_F(TrialTest, ScoreCarriesOverWhenTheListIsRebuiltForANewPhase) {
    run_entry(GO, 0, 1000, {{KEY_SPACE, 100, 200}});
    ASSERT_EQ(score, 1);
    trial_list = TrialList{}; // the next phase's list
    rig::events().clear();
    ms_ticks = 0;

    run_entry(NO_GO, 4, 1200, {});

    EXPECT_EQ(score, 2);
    EXPECT_EQ(feedback_lines().back(), "You have 2 points");
}

TEST_F(TrialTest, StimulusOutsideTheSixDrawsAndFadesNothingButIsScored) {
    const TrialOutcome outcome = run_entry(GO, 6, 1000, {{KEY_SPACE, 200, 300}});

    EXPECT_TRUE(rig::events_starting("fade").empty());
    EXPECT_EQ(rig::events_starting("poll"), std::vector<std::string>{"poll 1000 [blank]"});
    EXPECT_EQ(rig::events_starting("row picture").size(), 1u);
    EXPECT_EQ(outcome.responded, 1);
    EXPECT_EQ(outcome.correct, 1);
    EXPECT_EQ(score, 1);
}

} // namespace
