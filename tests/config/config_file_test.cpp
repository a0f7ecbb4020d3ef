// The configuration reader and loader: which files are accepted, what each setting
// line stores, what is said of each faulty line (and of an accepted file's doubtful
// ones), and the line reader's handling of comments, spaces, long lines and line numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "design/config_file.h"
#include "support/common_stub.h"

namespace {

// The fatal message for a file refused on its settings. A faulty TriggerPort line in an otherwise
// valid file stops with its own text instead, as the "trigger line" case further down shows.
const char *const error_text = "There were errors in the configuration file.";

const std::string valid_lines = "TrialDuration1 1000\n"
                                "TrialDuration2 2000\n"
                                "MaxTrials 400\n"
                                "NumReversals 3\n"
                                "Criteria 8 10\n";

// An in-memory file holding `text`.
struct TextFile {
    // An anonymous temporary file from tmpfile. Because it is a real FILE, the loader and the
    // readers get the same kind of stream they would get from disk.
    FILE *file;
    // The text is written and then rewound, so anything reading straight after construction starts
    // at the first byte.
    explicit TextFile(const std::string &text) : file(tmpfile()) {
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
    }
    // Closing a tmpfile stream also removes the file, so each case leaves nothing behind.
    ~TextFile() { fclose(file); }
};

// Loads `text` into a zeroed experiment_config; returns the fatal message, or "" when
// the file was accepted.
std::string load(const std::string &text) {
    // The global is zeroed before each load, because a key the text lacks would otherwise keep the
    // value from an earlier case. StoresInvalidValuesThatAreNotCounted depends on this when it
    // reads fields after a refused load.
    experiment_config = ExperimentConfig{};
    TextFile f(text);
    // The stream is left at its end, so a loader reading from the current position would find
    // nothing and refuse every file. Accepted cases therefore also prove that load_config seeks
    // back to the start itself.
    fseek(f.file, 0, SEEK_END); // the loader must go back to the start itself
    // A refusal reaches the test only as a thrown FatalStop, whose what() is the fatal message. A
    // normal return means the file was accepted.
    try {
        load_config(f.file);
    } catch (const FatalStop &stop) {
        return stop.what();
    }
    return "";
}

// name labels the case in failure output and, through the lambda at the end of the instantiation,
// in the test name. The names therefore stick to letters, digits and underscores.
struct LoadCase {
    const char *name;
    std::string text;
    bool accepted;
};

// Without this overload gtest would print a failing parameter as raw bytes, not by its name.
void PrintTo(const LoadCase &c, std::ostream *os) {
    *os << c.name;
}

class LoadConfig : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfig, AcceptsExactlyFiveValidSettings) {
    const LoadCase &c = GetParam();
    EXPECT_EQ(load(c.text), c.accepted ? "" : error_text);
}

// The reader torvex-analyse uses gives the same verdict without stopping the program,
// into the configuration it is handed (the same values the loader stores),
// experiment_config left as it was.
TEST_P(LoadConfig, ReaderGivesTheSameVerdictWithoutStopping) {
    const LoadCase &c = GetParam();
    // The file is loaded first so that the values the loader stores can be compared with what
    // read_config fills in.
    load(c.text);
    const ExperimentConfig loaded = experiment_config;
    experiment_config = ExperimentConfig{};
    // 77 is a marker: if read_config wrote to the global instead of into the config it is handed,
    // this value would change.
    experiment_config.max_trials = 77;
    ExperimentConfig config{};
    TextFile f(c.text);
    EXPECT_EQ(read_config(f.file, config), c.accepted);
    EXPECT_EQ(experiment_config.max_trials, 77);
    if (c.accepted) {
        EXPECT_EQ(config.max_trials, loaded.max_trials);
        EXPECT_EQ(config.num_reversals, loaded.num_reversals);
        EXPECT_EQ(config.criterion_window, loaded.criterion_window);
        // The phase count is derived from the reversals, not read from the file. For example, 3
        // reversals give 7 phases.
        EXPECT_EQ(config.phase_count, config.num_reversals + 4);
    }
}

// A refused file is never left unexplained: the reader names at least one line or key.
TEST_P(LoadConfig, ARefusedFileSaysWhy) {
    const LoadCase &c = GetParam();
    ExperimentConfig config{};
    TextFile f(c.text);
    // The diagnosed reader returns the same verdict as read_config, plus a list of findings that
    // the Diagnosis tests below turn into text.
    const ConfigDiagnosis diagnosis = read_config_diagnosed(f.file, config);
    EXPECT_EQ(diagnosis.accepted, c.accepted);
    if (!c.accepted) {
        EXPECT_FALSE(diagnosis.findings.empty());
    }
}

// Together these cases show that the verdict counts valid setting lines and needs exactly five.
// Six valid lines are refused. A later MaxTrials 0 or a one-value Criteria line is not counted, so
// the file passes. One key given twice with another missing still makes five and passes.
// Wrong-case keys, values at 0 or below, and windows or limits above 1000 do not count.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadConfig,
    testing::Values(
        LoadCase{"all_five", valid_lines, true},
        LoadCase{"any_order_with_comments_and_blanks",
                 "# experiment\n\nCriteria 8 10 # K N\n   \nNumReversals 3\n\tMaxTrials 400\n"
                 "TrialDuration2 2000\nTrialDuration1 1000",
                 true},
        LoadCase{"empty", "", false}, LoadCase{"comments_only", "# nothing\n   # here\n", false},
        LoadCase{"max_trials_zero",
                 "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 0\n"
                 "NumReversals 3\nCriteria 8 10\n",
                 false},
        LoadCase{"max_trials_negative",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials -4\nNumReversals 3\nCriteria 8 10\n",
                 false},
        LoadCase{"max_trials_letters",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials abc\nNumReversals 3\nCriteria 8 10\n",
                 false},
        LoadCase{"criteria_window_zero",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 400\nNumReversals 3\nCriteria 8 0\n",
                 false},
        LoadCase{"key_twice_counts_twice", valid_lines + "MaxTrials 300\n", false},
        LoadCase{"later_invalid_value_not_counted", valid_lines + "MaxTrials 0\n", true},
        LoadCase{"one_missing_another_twice",
                 "TrialDuration1 1000\nTrialDuration1 1000\n"
                 "MaxTrials 400\nNumReversals 3\nCriteria 8 10\n",
                 true},
        LoadCase{"wrong_case_key",
                 "TrialDuration1 1000\nTrialDuration2 2000\nmaxtrials 400\n"
                 "NumReversals 3\nCriteria 8 10\n",
                 false},
        // A line missing its value never reuses the tokens of the line before.
        LoadCase{"key_without_value",
                 "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials\n"
                 "NumReversals 3\nCriteria 8 10\nNumReversals\n",
                 false},
        LoadCase{"criteria_with_one_value",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 400\nNumReversals 3\nCriteria 8 10\n"
                 "Criteria 8\n",
                 true},
        LoadCase{"criteria_one_value_only",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 400\nNumReversals 3\nCriteria 8\n",
                 false},
        LoadCase{"tab_only_line", valid_lines + "\t\n\t# note\n", true},
        LoadCase{"max_trials_1000",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 1000\nNumReversals 3\nCriteria 8 1000\n",
                 true},
        LoadCase{"max_trials_above_1000",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 1001\nNumReversals 3\nCriteria 8 10\n",
                 false},
        LoadCase{"criteria_window_above_1000",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 400\nNumReversals 3\nCriteria 8 1001\n",
                 false},
        LoadCase{"num_reversals_1000",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 400\nNumReversals 1000\nCriteria 8 10\n",
                 true},
        LoadCase{"num_reversals_above_1000",
                 "TrialDuration1 1000\nTrialDuration2 2000\n"
                 "MaxTrials 400\nNumReversals 1001\nCriteria 8 10\n",
                 false},
        // The tail of a long comment is never read as a setting of its own.
        LoadCase{"long_comment_tail", valid_lines + "# " + std::string(150, 'x') + " MaxTrials 5\n",
                 true},
        LoadCase{"windows_line_ends",
                 "TrialDuration1 1000\r\nTrialDuration2 2000\r\n"
                 "MaxTrials 400\r\nNumReversals 3\r\nCriteria 8 10\r\n",
                 true}),
    [](const testing::TestParamInfo<LoadCase> &info) { return info.param.name; });

TEST(LoadConfigValues, StoresEveryFieldAndDerivesThePhases) {
    // With NumReversals 1 the derived fields come to five phases. The practice-extinction and
    // extinction phases are indices 3 and 4, the last two.
    ASSERT_EQ(load("TrialDuration1 1000\nTrialDuration2 1500\nMaxTrials 400\nNumReversals 1\n"
                   "Criteria 8 10\n"),
              "");
    EXPECT_EQ(experiment_config.trial_duration_1, 1000);
    EXPECT_EQ(experiment_config.trial_duration_2, 1500);
    EXPECT_EQ(experiment_config.max_trials, 400);
    EXPECT_EQ(experiment_config.num_reversals, 1);
    EXPECT_EQ(experiment_config.criterion_correct, 8);
    EXPECT_EQ(experiment_config.criterion_window, 10);
    EXPECT_EQ(experiment_config.phase_count, 5);
    EXPECT_EQ(experiment_config.practice_extinction_phase, 3);
    EXPECT_EQ(experiment_config.extinction_phase, 4);
}

TEST(LoadConfigValues, ReadsNumbersTheWayAtoiDoes) {
    // Values are read as atoi reads them. "100abc" stops at the letters and gives 100, "+100"
    // gives 100, and words after Criteria's two numbers are ignored.
    ASSERT_EQ(load("TrialDuration1 100abc\nTrialDuration2 +100\nMaxTrials 400\nNumReversals 3\n"
                   "Criteria 8 10 trailing words\n"),
              "");
    EXPECT_EQ(experiment_config.trial_duration_1, 100);
    EXPECT_EQ(experiment_config.trial_duration_2, 100);
    EXPECT_EQ(experiment_config.criterion_correct, 8);
    EXPECT_EQ(experiment_config.criterion_window, 10);
}

TEST(LoadConfigValues, StoresInvalidValuesThatAreNotCounted) {
    // The later MaxTrials 0 overwrites the 400 from valid_lines even though it is not counted. The
    // last line for a key decides the stored value.
    EXPECT_EQ(load(valid_lines + "MaxTrials 0\n"), "");
    EXPECT_EQ(experiment_config.max_trials, 0);
    // This file is refused, but its values are stored anyway: 8, 0 and -4 stay in the global after
    // the FatalStop.
    EXPECT_EQ(load("Criteria 8 0\nMaxTrials -4\n"), error_text);
    EXPECT_EQ(experiment_config.criterion_correct, 8);
    EXPECT_EQ(experiment_config.criterion_window, 0);
    EXPECT_EQ(experiment_config.max_trials, -4);
}

TEST(LoadConfigValues, SaturatesNumbersBeyondThirtyTwoBits) {
    // 99999999999 does not fit in 32 bits and is stored as INT32_MAX. That value is above 0, so
    // the line still counts and the file is accepted.
    EXPECT_EQ(load("TrialDuration1 99999999999\nTrialDuration2 2000\nMaxTrials 400\n"
                   "NumReversals 3\nCriteria 8 10\n"),
              "");
    EXPECT_EQ(experiment_config.trial_duration_1, INT32_MAX);
}

// Reads every meaningful line of `text`.
std::vector<std::string> meaningful_lines(const std::string &text) {
    TextFile f(text);
    std::vector<std::string> lines;
    std::string line;
    // Each true return hands back the next meaningful line. Blank lines and comment-only lines are
    // skipped, and false means end of file.
    while (read_config_line(line, f.file))
        lines.push_back(line);
    return lines;
}

TEST(ReadConfigLine, CleansCommentsAndLeadingSpacesOnly) {
    // Everything from '#' onward is cut, along with leading spaces. Spaces before the '#' are
    // kept.
    EXPECT_EQ(meaningful_lines("   TrialDuration2 2000   # the long window\n"),
              std::vector<std::string>{"TrialDuration2 2000   "});
    // A leading tab survives, unlike leading spaces, and "4#x" loses its comment with no space
    // needed before '#'.
    EXPECT_EQ(meaningful_lines("\tMaxTrials 4#x\n"), std::vector<std::string>{"\tMaxTrials 4"});
    // Only "A" and "B" come back. Lines that are empty, all spaces, or empty once the comment is
    // cut are dropped, and the final "B" without a newline is still returned.
    EXPECT_EQ(meaningful_lines("# a\n\n     \n   # b\nA#\n#\nB"),
              (std::vector<std::string>{"A", "B"}));
}

TEST(ReadConfigLine, ReadsLongLinesWhole) {
    std::string key(300, 'k');
    // A 300-character line comes back whole. The 500-character comment is skipped as one line
    // rather than read in pieces, which is why long_comment_tail cannot pick up its "MaxTrials 5".
    EXPECT_EQ(meaningful_lines(key + " 1\n# " + std::string(500, 'c') + "\nlast"),
              (std::vector<std::string>{key + " 1", "last"}));
}

// The lines the reader says of `text`, each as torvex says it, and whether it accepts it.
struct Said {
    bool accepted;
    std::vector<std::string> lines;
};
// Each finding is formatted with "torvex.cfg" as the file name, so the expected strings below
// carry that name, the line number and the line's text.
Said said_of(const std::string &text) {
    ExperimentConfig config{};
    TextFile f(text);
    const ConfigDiagnosis diagnosis = read_config_diagnosed(f.file, config);
    Said said{diagnosis.accepted, {}};
    for (const ConfigFinding &finding : diagnosis.findings)
        said.lines.push_back(config_finding_text("torvex.cfg", finding));
    return said;
}

// The usage form that several MaxTrials findings end with, shared so the expectations cannot drift
// apart.
const std::string MAX_TRIALS_FORM =
    "MaxTrials N (the limit on trials over the whole run, 1 to 1000)";

struct DiagnosisCase {
    const char *name;
    std::string text;
    bool accepted;
    std::vector<std::string> said;
};

void PrintTo(const DiagnosisCase &c, std::ostream *os) {
    *os << c.name;
}

class Diagnosis : public testing::TestWithParam<DiagnosisCase> {};

TEST_P(Diagnosis, NamesEachFaultyLineWithItsReason) {
    const DiagnosisCase &c = GetParam();
    const Said said = said_of(c.text);
    EXPECT_EQ(said.accepted, c.accepted);
    // The findings are compared as a whole list in order. The cases show line findings in line
    // order, followed by findings about missing keys or an empty file.
    EXPECT_EQ(said.lines, c.said);
}

// A close misspelling or wrong case gets a "did you mean" with the right key. A key unlike any of
// them gets the list of all five. Accepted files can still carry findings: an unknown key, a later
// invalid value the run still uses, a key given twice, or a fraction cut to a whole number.
INSTANTIATE_TEST_SUITE_P(
    Files, Diagnosis,
    testing::Values(
        DiagnosisCase{"clean", valid_lines, true, {}},
        DiagnosisCase{"misspelt_key",
                      "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrails 40 # short\n"
                      "NumReversals 3\nCriteria 8 10\n",
                      false,
                      {"torvex.cfg, line 3 \"MaxTrails 40\": MaxTrails is not a key of "
                       "torvex.cfg, so the line is ignored; did you mean MaxTrials?",
                       "torvex.cfg: MaxTrials is missing: add the line " + MAX_TRIALS_FORM}},
        DiagnosisCase{"key_in_the_wrong_case_and_one_unlike_any",
                      "# study\n\nTrialDuration1 1000\ntrialduration2 2000\nMaxTrials 400\n"
                      "NumReversals 3\nCriteria 8 10\nSpeed 3\n",
                      false,
                      {"torvex.cfg, line 4 \"trialduration2 2000\": trialduration2 is not a key "
                       "of torvex.cfg, so the line is ignored; did you mean TrialDuration2?",
                       "torvex.cfg, line 8 \"Speed 3\": Speed is not a key of torvex.cfg, so "
                       "the line is ignored (the keys are TrialDuration1, TrialDuration2, "
                       "MaxTrials, NumReversals and Criteria, written exactly so)",
                       "torvex.cfg: TrialDuration2 is missing: add the line TrialDuration2 MS "
                       "(the second response window, in ms, above 0)"}},
        DiagnosisCase{"key_given_twice",
                      valid_lines + "MaxTrials 300\n",
                      false,
                      {"torvex.cfg, line 6 \"MaxTrials 300\": MaxTrials is given on line 3 "
                       "already: each key once"}},
        DiagnosisCase{"value_out_of_range",
                      "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 1001\n"
                      "NumReversals 3\nCriteria 8 1001\n",
                      false,
                      {"torvex.cfg, line 3 \"MaxTrials 1001\": MaxTrials 1001 is above 1000, "
                       "the most trials a run's trial list holds",
                       "torvex.cfg, line 5 \"Criteria 8 1001\": the window N = 1001 is above "
                       "1000, the most trials the criterion looks back on"}},
        DiagnosisCase{
            "values_not_numbers_not_above_zero_or_missing",
            "TrialDuration1 fast\nTrialDuration2 -5\nMaxTrials\nNumReversals 3\n"
            "Criteria 8 0\n",
            false,
            {"torvex.cfg, line 1 \"TrialDuration1 fast\": \"fast\" is not a number, "
             "so the line does not count (read as 0): TrialDuration1 MS (the first "
             "response window, in ms, above 0)",
             "torvex.cfg, line 2 \"TrialDuration2 -5\": the value must be above 0, so "
             "the line does not count (read as -5): TrialDuration2 MS (the second "
             "response window, in ms, above 0)",
             "torvex.cfg, line 3 \"MaxTrials\": MaxTrials needs a value: " + MAX_TRIALS_FORM,
             "torvex.cfg, line 5 \"Criteria 8 0\": both values must be above 0, so "
             "the line does not count (read as 8 and 0): Criteria K N (K correct "
             "among the last N trials end a phase, both above 0, N at most 1000)"}},
        DiagnosisCase{"nothing_but_comments",
                      "# TrialDuration1 1000\n   \n",
                      false,
                      {"torvex.cfg: holds no setting: it needs TrialDuration1, TrialDuration2, "
                       "MaxTrials, NumReversals and Criteria, a line each"}},
        // Accepted files keep their verdict; what looks like a mistake is said as a warning.
        DiagnosisCase{"accepted_with_a_misspelt_trigger_key",
                      valid_lines + "TrigerPort log\n",
                      true,
                      {"torvex.cfg, line 6 \"TrigerPort log\": TrigerPort is not a key of "
                       "torvex.cfg, so the line is ignored; did you mean TriggerPort?"}},
        DiagnosisCase{"accepted_with_a_later_zero_the_run_uses",
                      valid_lines + "MaxTrials 0\n",
                      true,
                      {"torvex.cfg, line 6 \"MaxTrials 0\": the value must be above 0, so the "
                       "line does not count (read as 0): " +
                       MAX_TRIALS_FORM +
                       "; the run uses this value all the same (the last line for a key "
                       "holds)"}},
        DiagnosisCase{"accepted_with_one_key_twice_and_one_missing",
                      "TrialDuration1 1000\nTrialDuration1 1000\nMaxTrials 400\nNumReversals 3\n"
                      "Criteria 8 10\n",
                      true,
                      {"torvex.cfg, line 2 \"TrialDuration1 1000\": TrialDuration1 is given on "
                       "line 1 already: each key once",
                       "torvex.cfg: TrialDuration2 is missing: add the line TrialDuration2 MS "
                       "(the second response window, in ms, above 0)"}},
        DiagnosisCase{"accepted_with_a_decimal_fraction",
                      "TrialDuration1 1.5\nTrialDuration2 2000\nMaxTrials 400\n"
                      "NumReversals 3\nCriteria 8 10\n",
                      true,
                      {"torvex.cfg, line 1 \"TrialDuration1 1.5\": 1.5 is read as 1: values are "
                       "whole numbers, and \".5\" is not read"}}),
    [](const testing::TestParamInfo<DiagnosisCase> &info) { return info.param.name; });

// The program's loading says every finding on standard error beside its one message,
// the five keys' and a faulty Trigger line's, and an accepted file's warnings too.
TEST(LoadConfigSays, EachFindingOnStandardErrorBesideTheMessage) {
    // message is the FatalStop text, or "" for an accepted file. said is everything written to
    // standard error, or "" when only the presence of one finding is checked.
    const struct {
        const char *name;
        std::string text;
        std::string message; // "" when accepted
        std::string said;
    } cases[] = {
        {"misspelt",
         "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrails 40\nNumReversals 3\n"
         "Criteria 8 10\n",
         error_text,
         "torvex: torvex.cfg, line 3 \"MaxTrails 40\": MaxTrails is not a key of torvex.cfg, "
         "so the line is ignored; did you mean MaxTrials?\n"
         "torvex: torvex.cfg: MaxTrials is missing: add the line " +
             MAX_TRIALS_FORM + "\n"},
        {"trigger line", valid_lines + "TriggerPort bogus\n",
         "torvex.cfg, line 6 \"TriggerPort bogus\": TriggerPort takes serial DEVICE [BAUD], "
         "parallel DEVICE or log",
         "torvex: torvex.cfg, line 6 \"TriggerPort bogus\": TriggerPort takes serial DEVICE "
         "[BAUD], parallel DEVICE or log\n"},
        {"both at once", "MaxTrials 400\nTriggerPort bogus\n", error_text, ""},
        {"warning", valid_lines + "Maxtrials 40\n", "",
         "torvex: warning: torvex.cfg, line 6 \"Maxtrials 40\": Maxtrials is not a key of "
         "torvex.cfg, so the line is ignored; did you mean MaxTrials?\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Standard error is captured around load to show the loader writes each finding as its own
        // line. Each line carries the program's prefix, and findings in an accepted file get
        // "warning:" as well.
        testing::internal::CaptureStderr();
        const std::string message = load(c.text);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, c.message);
        if (!c.said.empty()) {
            EXPECT_EQ(said, c.said);
        } else { // every key but MaxTrials missing, then the Trigger line: all said at once
            // In "both at once" nearly every key is missing, so the full output is long. Only the
            // TriggerPort finding is looked for, which shows it is said alongside the missing-key
            // findings under the general message.
            EXPECT_NE(said.find("torvex: torvex.cfg, line 2 \"TriggerPort bogus\""),
                      std::string::npos)
                << said;
        }
    }
}

TEST(ReadConfigLine, CountsEveryLineOfTheFile) {
    TextFile f("# head\n\nMaxTrials 4\n   \n" + std::string(300, '#') + "\nCriteria 1 2");
    std::vector<int> numbers;
    std::string line;
    int number = 0;
    while (read_config_line(line, f.file, number))
        numbers.push_back(number);
    EXPECT_EQ(numbers, (std::vector<int>{3, 6}));
}

} // namespace
