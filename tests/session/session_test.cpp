// Whole sessions run through the real configuration reader, trial lists, trials, phase
// loop, trial data file and summary report on the simulated clock: every configuration
// the reader accepts (later lines storing 0, negative values and INT32_MIN) runs to an
// orderly end, and a session of 1000 trials keeps its records, its summary and its memory.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "design/config_file.h"
#include "recording/file_calls.h"
#include "recording/summary_report.h"
#include "recording/trial_log.h"
#include "support/common_stub.h"
#include "support/file_text.h"
#include "trials/engine_rig.h"
#include "trials/phase_loop.h"
#include "trials/screens.h"

namespace {

// Five valid settings; each case adds later lines that the reader stores but does not
// count, so every configuration here is accepted.
const char BASE_CONFIG[] = "TrialDuration1 2000\n"
                           "TrialDuration2 1500\n"
                           "MaxTrials 40\n"
                           "NumReversals 3\n"
                           "Criteria 2 2\n";

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// One record of the trial data file, the columns the checks use.
struct Record {
    int trial;
    int phase; // the PHASE column: phase index - 1
    std::string label;
    int responded;
    bool correct;
};

// The records of `text` after its header; fails the test on a line that is no record.
std::vector<Record> records_of(const std::string &text) {
    std::vector<std::string> lines = split(text, '\n');
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.empty() ? "" : lines[0] + "\n", TRIAL_LOG_HEADER);
    std::vector<Record> records;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> columns = split(lines[i], '\t');
        EXPECT_EQ(columns.size(), 10u) << lines[i];
        if (columns.size() != 10)
            continue;
        records.push_back(Record{std::stoi(columns[1]), std::stoi(columns[2]), columns[3],
                                 std::stoi(columns[6]), columns[7] == "COR"});
    }
    return records;
}

// The report's abbreviation of a data file label.
std::string row_name(const std::string &label) {
    static const std::map<std::string, std::string> names = {
        {"PRAC", "PRC"}, {"REV", "REV"}, {"tEXT", "TEX"}, {"EXT", "EXT"}};
    auto found = names.find(label);
    return found == names.end() ? "?" + label : found->second;
}

// The summary report the records of a run must give, from the records alone: one row
// per configured phase, named as that phase's records are labelled.
std::string expected_summary(const std::vector<Record> &records) {
    const int phases = std::max(experiment_config.phase_count, 0);
    std::vector<long long> ttc(phases), com(phases), om(phases);
    long long late = 0, reversals = 0;
    int late_phase = 0;
    for (const Record &r : records) {
        const int p = r.phase + 1;
        const bool extinction = p == experiment_config.extinction_phase;
        ttc[p] = extinction ? r.trial - 2 : r.trial;
        if (!r.correct && !(extinction && r.trial <= 2))
            (r.responded ? com : om)[p] += 1;
        if (r.phase >= 1) {
            ++late;
            if (late > 1 && r.phase != late_phase && late <= 31)
                ++reversals;
            late_phase = r.phase;
        }
    }
    std::string text = std::string("SUMMARY DATA FOR SUBJECT S07 - REVERSAL LEARNING\n") +
                       "TTC = Trials to criterion\nCOM = Commission Errors\nOM = Omission "
                       "Errors\nPRC = Practice\nREV = Reversal\nTEX = Practice Extinction\n"
                       "EXT = Extinction\nPHASE\tTTC\tCOM\tOM\n";
    long long totals[3] = {0, 0, 0};
    for (int p = 0; p < phases; ++p) {
        text += std::to_string(p + 1) + "(" + row_name(phase_label(p)) + ")\t" +
                std::to_string(ttc[p]) + "\t" + std::to_string(com[p]) + "\t" +
                std::to_string(om[p]) + "\n";
        totals[0] += ttc[p];
        totals[1] += com[p];
        totals[2] += om[p];
    }
    text += "\n\nTotal Trials\t" + std::to_string(totals[0]) + "\nTotal Commission Errors\t" +
            std::to_string(totals[1]) + "\nTotal Omission Errors\t" + std::to_string(totals[2]) +
            "\nNumber of Reversals Within 30 trials after Phase 2\t" + std::to_string(reversals) +
            "\n";
    return text;
}

// Heap in use (bytes) when each record was appended, taken through the recording
// module's open; the rig's event log is emptied there so that only the program's own
// memory is measured.
std::vector<size_t> heap_at_record;

int measuring_open(const char *path, int flags, mode_t mode) {
    if ((flags & O_APPEND) != 0) {
        rig::events().clear();
        rig::events().shrink_to_fit();
        heap_at_record.push_back(mallinfo2().uordblks);
    }
    return real_file_calls().open(path, flags, mode);
}

class Session : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        rig::open_display(160, 120); // small frames keep a thousand trials quick
        char pattern[] = "/tmp/torvex-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_dir_ = pattern;
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(work_dir_);
        std::filesystem::create_directory("data");
        snprintf(subject_id, sizeof subject_id, "%s", "S07");
        heap_at_record.clear();
        heap_at_record.reserve(2000); // grows no more while it is measuring
        file_calls.open = measuring_open;
        // The subject holds the space bar throughout: every waiting screen is left at
        // once and every trial is answered at its first poll.
        rig::hold_keys({{KEY_SPACE, 0, rig::FOREVER}});
    }
    void TearDown() override {
        file_calls = real_file_calls();
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(work_dir_);
        EngineTest::TearDown();
    }

    // Loads `config` and runs what the run sequence runs after registration: the data
    // file, the instruction screen, the phases, the summary. Returns "" or the text of
    // a fatal stop.
    static std::string run_session(const std::string &config) {
        try {
            FILE *file = fmemopen(const_cast<char *>(config.data()), config.size(), "r");
            load_config(file);
            fclose(file);
            if (!create_trial_log())
                return "identifier used";
            show_instruction_screen();
            run_phases();
            write_summary_report();
        } catch (const FatalStop &stop) {
            return stop.what();
        }
        return "";
    }

    std::filesystem::path work_dir_, old_dir_;
};

// One accepted configuration: the later lines added to BASE_CONFIG.
struct AcceptedCase {
    const char *name;
    const char *later_lines;
};

// clang-format off
const AcceptedCase ACCEPTED_CASES[] = {
    // name                        later lines
    {"as_configured",              ""},
    {"duration1_zero",             "TrialDuration1 0\n"},
    {"duration1_negative",         "TrialDuration1 -50\n"},
    {"duration1_int32_min",        "TrialDuration1 -2147483648\n"},
    {"duration2_zero",             "TrialDuration2 0\n"},
    {"duration2_negative",         "TrialDuration2 -1500\n"},
    {"duration2_int32_min",        "TrialDuration2 -99999999999\n"},
    {"max_trials_zero",            "MaxTrials 0\n"},
    {"max_trials_negative",        "MaxTrials -7\n"},
    {"max_trials_int32_min",       "MaxTrials -2147483648\n"},
    {"reversals_zero",             "NumReversals 0\n"},
    {"reversals_minus_1",          "NumReversals -1\n"},
    {"reversals_minus_2",          "NumReversals -2\n"},
    {"reversals_minus_3",          "NumReversals -3\n"},
    {"reversals_minus_4",          "NumReversals -4\n"},
    {"reversals_minus_5",          "NumReversals -5\n"},
    {"reversals_int32_min",        "NumReversals -2147483648\n"},
    {"criteria_k_zero",            "Criteria 0 2\n"},
    {"criteria_k_negative",        "Criteria -2 4\n"},
    {"criteria_k_int32_min",       "Criteria -2147483648 4\n"},
    {"criteria_n_zero",            "Criteria 2 0\n"},
    {"criteria_n_negative",        "Criteria 1 -3\n"},
    {"criteria_n_int32_min",       "Criteria 1 -2147483648\n"},
    {"criteria_both_zero",         "Criteria 0 0\n"},
    {"criteria_both_int32_min",    "Criteria -2147483648 -2147483648\n"},
    {"all_zero",                   "TrialDuration1 0\nTrialDuration2 0\nMaxTrials 0\nNumReversals 0\nCriteria 0 0\n"},
    {"all_int32_min",              "TrialDuration1 -2147483648\nTrialDuration2 -2147483648\nMaxTrials -2147483648\n"
                                   "NumReversals -2147483648\nCriteria -2147483648 -2147483648\n"},
    {"no_phases_zero_window",      "NumReversals -5\nCriteria 0 0\nMaxTrials -7\n"},
    {"one_phase_zero_window",      "NumReversals -3\nCriteria 0 -1\n"},
    {"two_phases_short_windows",   "NumReversals -2\nTrialDuration1 -50\nTrialDuration2 0\n"},
    {"three_phases_k_negative",    "NumReversals -1\nCriteria -2 4\n"},
};
// clang-format on

class AcceptedConfiguration : public Session, public ::testing::WithParamInterface<AcceptedCase> {};

// The run ends in order: no fatal stop, only whole records of the configured phases,
// each labelled as its phase is, never more than the limit allows, the limit message
// exactly when the limit ended the run, and a summary whose rows name the same phases.
TEST_P(AcceptedConfiguration, RunsToAnOrderlyEnd) {
    const std::string config = std::string(BASE_CONFIG) + GetParam().later_lines;
    ASSERT_EQ(run_session(config), "");

    const std::vector<Record> records = records_of(file_text("data/S07data.txt"));
    for (const Record &r : records) {
        const int phase_index = r.phase + 1;
        EXPECT_GE(phase_index, 0);
        EXPECT_LT(phase_index, experiment_config.phase_count);
        EXPECT_EQ(r.label, phase_label(phase_index));
    }
    const long long limit = std::max(experiment_config.max_trials, 0);
    EXPECT_LE(static_cast<long long>(records.size()), limit);
    const bool limit_message =
        !rig::events_starting("message Maximum number of trials exceeded").empty();
    if (experiment_config.phase_count > 0)
        EXPECT_EQ(limit_message, static_cast<long long>(records.size()) == limit);
    else // no phase to run: the run ends before any limit is tested
        EXPECT_FALSE(limit_message);
    EXPECT_EQ(file_text("data/S07_sumdata.txt"), expected_summary(records));
    if (experiment_config.criterion_window <= 0) { // an empty window: no entry is touched
        EXPECT_TRUE(std::all_of(std::begin(criterion_history.outcome),
                                std::end(criterion_history.outcome),
                                [](int32_t entry) { return entry == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedConfiguration, ::testing::ValuesIn(ACCEPTED_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Phase counts of 3 or less run exactly the phases that exist, in order, one trial each
// under Criteria 0 1 (met by any first trial).
TEST_F(Session, ShortPhaseCountsRunThePhasesThatExist) {
    const struct {
        int num_reversals;
        std::vector<std::string> labels; // one record per phase, in order
    } cases[] = {
        {0, {"PRAC", "REV", "tEXT", "EXT"}},
        {-1, {"PRAC", "tEXT", "EXT"}},
        {-2, {"tEXT", "EXT"}},
        {-3, {"EXT"}},
        {-4, {}},
        {-5, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.num_reversals);
        std::filesystem::remove_all("data");
        std::filesystem::create_directory("data");
        const std::string config = std::string(BASE_CONFIG) + "Criteria 0 1\nNumReversals " +
                                   std::to_string(c.num_reversals) + "\n";
        ASSERT_EQ(run_session(config), "");
        std::vector<std::string> labels;
        for (const Record &r : records_of(file_text("data/S07data.txt")))
            labels.push_back(r.label);
        EXPECT_EQ(labels, c.labels);
    }
}

// MaxTrials 1000 with a criterion that can never be met (K above N): practice runs all
// thousand trials, then the limit ends the run.
TEST_F(Session, ThousandTrialsAtTheLimitKeepRecordsSummaryAndMemory) {
    const std::string config = "TrialDuration1 2000\nTrialDuration2 1500\nMaxTrials 1000\n"
                               "NumReversals 3\nCriteria 10 5\n";
    ASSERT_EQ(run_session(config), "");

    const std::vector<Record> records = records_of(file_text("data/S07data.txt"));
    ASSERT_EQ(records.size(), 1000u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].trial, static_cast<int>(i) + 1);
        EXPECT_EQ(records[i].phase, -1);
    }
    EXPECT_EQ(rig::events_starting("message "),
              std::vector<std::string>{"message Maximum number of trials exceeded"});
    const std::string summary = file_text("data/S07_sumdata.txt");
    EXPECT_EQ(summary, expected_summary(records));
    // Every second trial is a no-go answered with the space bar: 500 commission errors.
    EXPECT_NE(summary.find("1(PRC)\t1000\t500\t0\n"), std::string::npos) << summary;

    // The heap the program holds once it is under way does not grow with the trials.
    ASSERT_EQ(heap_at_record.size(), 1000u);
    const size_t settled = heap_at_record[99];
    const size_t peak = *std::max_element(heap_at_record.begin() + 100, heap_at_record.end());
    EXPECT_LE(peak, settled + 4096) << "heap at record 100: " << settled << ", later peak " << peak;
}

} // namespace
