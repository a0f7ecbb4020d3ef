// The pilot's command line: defaults, every option, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pilot_options.h"

namespace {

// Takes the words that follow the program name, by value, so that adding the name below leaves
// each test's own list alone; the tests expect `error` to hold a message whenever nothing is
// returned.
std::optional<pilot::PilotOptions> parse(std::vector<const char *> words, std::string *error) {
    // Puts a program name in argv[0], so each test's first word sits at argv[1] as it would on a
    // real command line.
    words.insert(words.begin(), "pilot");
    // `words.data()` points into this local vector, which outlives the call, so the pointers stay
    // valid while the parser reads them.
    return pilot::parse_pilot_options(static_cast<int>(words.size()), words.data(), error);
}

} // namespace

// An empty command line must still parse. The learner's rate and temperature are only required to
// be positive here, so their exact defaults can change without breaking this test.
TEST(PilotOptions, DefaultsRunALearnerOnAPrivateDisplay) {
    std::string error;
    const auto options = parse({}, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->work_dir, ".");
    EXPECT_TRUE(options->program.empty()); // looked for at run time
    EXPECT_TRUE(options->display.empty());
    EXPECT_TRUE(options->subject.empty());
    EXPECT_EQ(options->language, 0);
    EXPECT_EQ(options->policy, pilot::ResponsePolicy::learner);
    EXPECT_EQ(options->f6_abort_trial, 0);
    EXPECT_EQ(options->f6_skip_trial, 0);
    EXPECT_GT(options->learner.learning_rate, 0);
    EXPECT_GT(options->learner.temperature, 0);
}

// One command line sets every field at once, so a value that reached the wrong field would show up
// here. `finnish` is read as language 4, and the lone bare word `session` becomes the work
// directory.
TEST(PilotOptions, EveryOptionReachesItsField) {
    std::string error;
    const auto o = parse({"--display",
                          ":7",
                          "--program",
                          "bin/torvex",
                          "--id",
                          "S01",
                          "--language",
                          "finnish",
                          "--learning-rate",
                          "0.3",
                          "--temperature",
                          "0.1",
                          "--rt-mean",
                          "500",
                          "--rt-sd",
                          "70",
                          "--rt-tau",
                          "0",
                          "--seed",
                          "42",
                          "--f6-abort-at",
                          "5",
                          "--f6-skip-at",
                          "3",
                          "--screenshots",
                          "shots",
                          "--timeout",
                          "60",
                          "--verbose",
                          "--progress",
                          "--never-respond",
                          "session"},
                         &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->display, ":7");
    EXPECT_EQ(o->program, "bin/torvex");
    EXPECT_EQ(o->subject, "S01");
    EXPECT_EQ(o->language, 4);
    EXPECT_DOUBLE_EQ(o->learner.learning_rate, 0.3);
    EXPECT_DOUBLE_EQ(o->learner.temperature, 0.1);
    EXPECT_DOUBLE_EQ(o->response_time.mean_ms, 500);
    EXPECT_DOUBLE_EQ(o->response_time.sd_ms, 70);
    EXPECT_DOUBLE_EQ(o->response_time.tau_ms, 0);
    EXPECT_EQ(o->seed, 42u);
    EXPECT_EQ(o->f6_abort_trial, 5);
    EXPECT_EQ(o->f6_skip_trial, 3);
    EXPECT_EQ(o->screenshot_dir, "shots");
    EXPECT_EQ(o->timeout_s, 60);
    EXPECT_TRUE(o->verbose);
    EXPECT_TRUE(o->progress);
    EXPECT_EQ(o->policy, pilot::ResponsePolicy::never_respond);
    EXPECT_EQ(o->work_dir, "session");

    // Each of these checks one option against the defaults. `--language` takes a plain index as
    // well as a name, and `--help` still yields options, with `help` set.
    EXPECT_EQ(parse({"--always-respond"}, &error)->policy, pilot::ResponsePolicy::always_respond);
    EXPECT_EQ(parse({"--language", "2"}, &error)->language, 2);
    EXPECT_TRUE(parse({"--help"}, &error)->help);
}

// Each line must be refused: values out of range (rate 0 or 1.5, temperature 0, negative sd or
// seed, trial 0, language 6), words that are not numbers, an unknown language or flag, a missing
// value, two bare words, or an empty id.
TEST(PilotOptions, RefusesBadCommandLines) {
    const std::vector<std::vector<const char *>> bad = {
        {"--learning-rate", "0"},
        {"--learning-rate", "1.5"},
        {"--temperature", "0"},
        {"--temperature", "x"},
        {"--rt-sd", "-1"},
        {"--seed", "-3"},
        {"--f6-abort-at", "0"},
        {"--f6-skip-at", "two"},
        {"--language", "Klingon"},
        {"--language", "6"},
        {"--timeout"},
        {"--frobnicate"},
        {"one", "two"},
        {"--id", ""},
    };
    // `error` is fresh for each case, so a message left by an earlier case cannot pass the
    // non-empty check; `words[0]` names the failing case.
    for (const auto &words : bad) {
        std::string error;
        EXPECT_FALSE(parse(words, &error)) << words[0];
        EXPECT_FALSE(error.empty()) << words[0];
    }
}
