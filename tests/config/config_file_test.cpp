// The configuration reader and loader: which files are accepted, what each setting
// line stores, and the line reader's handling of comments, spaces and long lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "design/config_file.h"
#include "support/common_stub.h"

namespace {

const char *const error_text = "There were errors in the configuration file.";

const std::string valid_lines = "TrialDuration1 1000\n"
                                "TrialDuration2 2000\n"
                                "MaxTrials 400\n"
                                "NumReversals 3\n"
                                "Criteria 8 10\n";

// An in-memory file holding `text`.
struct TextFile {
    FILE *file;
    explicit TextFile(const std::string &text) : file(tmpfile()) {
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
    }
    ~TextFile() { fclose(file); }
};

// Loads `text` into a zeroed experiment_config; returns the fatal message, or "" when
// the file was accepted.
std::string load(const std::string &text) {
    experiment_config = ExperimentConfig{};
    TextFile f(text);
    fseek(f.file, 0, SEEK_END); // the loader must go back to the start itself
    try {
        load_config(f.file);
    } catch (const FatalStop &stop) {
        return stop.what();
    }
    return "";
}

struct LoadCase {
    const char *name;
    std::string text;
    bool accepted;
};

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
    load(c.text);
    const ExperimentConfig loaded = experiment_config;
    experiment_config = ExperimentConfig{};
    experiment_config.max_trials = 77;
    ExperimentConfig config{};
    TextFile f(c.text);
    EXPECT_EQ(read_config(f.file, config), c.accepted);
    EXPECT_EQ(experiment_config.max_trials, 77);
    if (c.accepted) {
        EXPECT_EQ(config.max_trials, loaded.max_trials);
        EXPECT_EQ(config.num_reversals, loaded.num_reversals);
        EXPECT_EQ(config.criterion_window, loaded.criterion_window);
        EXPECT_EQ(config.phase_count, config.num_reversals + 4);
    }
}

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
    ASSERT_EQ(load("TrialDuration1 100abc\nTrialDuration2 +100\nMaxTrials 400\nNumReversals 3\n"
                   "Criteria 8 10 trailing words\n"),
              "");
    EXPECT_EQ(experiment_config.trial_duration_1, 100);
    EXPECT_EQ(experiment_config.trial_duration_2, 100);
    EXPECT_EQ(experiment_config.criterion_correct, 8);
    EXPECT_EQ(experiment_config.criterion_window, 10);
}

TEST(LoadConfigValues, StoresInvalidValuesThatAreNotCounted) {
    EXPECT_EQ(load(valid_lines + "MaxTrials 0\n"), "");
    EXPECT_EQ(experiment_config.max_trials, 0);
    EXPECT_EQ(load("Criteria 8 0\nMaxTrials -4\n"), error_text);
    EXPECT_EQ(experiment_config.criterion_correct, 8);
    EXPECT_EQ(experiment_config.criterion_window, 0);
    EXPECT_EQ(experiment_config.max_trials, -4);
}

TEST(LoadConfigValues, SaturatesNumbersBeyondThirtyTwoBits) {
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
    while (read_config_line(line, f.file))
        lines.push_back(line);
    return lines;
}

TEST(ReadConfigLine, CleansCommentsAndLeadingSpacesOnly) {
    EXPECT_EQ(meaningful_lines("   TrialDuration2 2000   # the long window\n"),
              std::vector<std::string>{"TrialDuration2 2000   "});
    EXPECT_EQ(meaningful_lines("\tMaxTrials 4#x\n"), std::vector<std::string>{"\tMaxTrials 4"});
    EXPECT_EQ(meaningful_lines("# a\n\n     \n   # b\nA#\n#\nB"),
              (std::vector<std::string>{"A", "B"}));
}

TEST(ReadConfigLine, ReadsLongLinesWhole) {
    std::string key(300, 'k');
    EXPECT_EQ(meaningful_lines(key + " 1\n# " + std::string(500, 'c') + "\nlast"),
              (std::vector<std::string>{key + " 1", "last"}));
}

} // namespace
