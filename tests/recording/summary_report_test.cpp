// The summary report: per-phase tallies, totals and early reversals computed from
// trial data files written here as fixtures, the layout by the configured phases, lines
// that are not records, and the cases where no report can or may be written.
#include <climits>
#include <filesystem>
#include <string>

#include "disk_faults.h"
#include "recording_fixture.h"
#include "recording/summary_report.h"
#include "recording/trial_log.h"

static const char HEADER[] = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

// Lines 1 to 9 of the report of subject S07.
static const char S07_TOP[] = "SUMMARY DATA FOR SUBJECT S07 - REVERSAL LEARNING\n"
                              "TTC = Trials to criterion\n"
                              "COM = Commission Errors\n"
                              "OM = Omission Errors\n"
                              "PRC = Practice\n"
                              "REV = Reversal\n"
                              "TEX = Practice Extinction\n"
                              "EXT = Extinction\n"
                              "PHASE\tTTC\tCOM\tOM\n";

// The whole report of S07 when no trial was completed.
static const std::string S07_EMPTY_REPORT =
    std::string(S07_TOP) + "1(PRC)\t0\t0\t0\n"
                           "2(REV)\t0\t0\t0\n"
                           "3(REV)\t0\t0\t0\n"
                           "4(REV)\t0\t0\t0\n"
                           "5(REV)\t0\t0\t0\n"
                           "6(TEX)\t0\t0\t0\n"
                           "7(EXT)\t0\t0\t0\n"
                           "\n\n"
                           "Total Trials\t0\n"
                           "Total Commission Errors\t0\n"
                           "Total Omission Errors\t0\n"
                           "Number of Reversals Within 30 trials after Phase 2\t0\n";

// A record line with the given TRL, PHASE, RESP and EVAL; the other columns are
// plausible and unused by the report.
static std::string record(int trial, int phase, int responded, const char *eval) {
    return "S07\t" + std::to_string(trial) + "\t" + std::to_string(phase) + "\tREV\t2\t2\t" +
           std::to_string(responded) + "\t" + eval + "\t$0\t500\n";
}

// `count` correct records without a response of PHASE `phase`, TRL 1 to `count`.
static std::string phase_records(int phase, int count) {
    std::string lines;
    for (int trial = 1; trial <= count; ++trial)
        lines += record(trial, phase, 0, "COR");
    return lines;
}

class SummaryReportTest : public RecordingTest {
  protected:
    // Writes the header and `records` as S07's trial data file, writes the report and
    // returns it whole.
    std::string report_of(const std::string &records) {
        write_file("data/S07data.txt", HEADER + records);
        write_summary_report();
        return file_text("data/S07_sumdata.txt");
    }

    // The report from its table rows on (after line 9); checks lines 1 to 9 on the way.
    std::string table_of(const std::string &records) {
        std::string report = report_of(records);
        std::string top = S07_TOP;
        EXPECT_EQ(report.substr(0, top.size()), top);
        return report.size() > top.size() ? report.substr(top.size()) : report;
    }
};

TEST_F(SummaryReportTest, HeaderOnlyGivesZerosEverywhere) {
    EXPECT_EQ(report_of(""), S07_EMPTY_REPORT);
}

// Extinction ran 20 trials; the space bar was pressed (wrongly) on trials 1, 2 and 5.
TEST_F(SummaryReportTest, ExtinctionTakesOffTwoTrialsAndItsFirstTwoErrors) {
    std::string extinction;
    for (int trial = 1; trial <= 20; ++trial) {
        bool pressed = trial == 1 || trial == 2 || trial == 5;
        extinction += pressed ? record(trial, 5, 1, "INC") : record(trial, 5, 0, "COR");
    }
    EXPECT_EQ(report_of(extinction), std::string(S07_TOP) + "1(PRC)\t0\t0\t0\n"
                                                            "2(REV)\t0\t0\t0\n"
                                                            "3(REV)\t0\t0\t0\n"
                                                            "4(REV)\t0\t0\t0\n"
                                                            "5(REV)\t0\t0\t0\n"
                                                            "6(TEX)\t0\t0\t0\n"
                                                            "7(EXT)\t18\t1\t0\n"
                                                            "\n\n"
                                                            "Total Trials\t18\n"
                                                            "Total Commission Errors\t1\n"
                                                            "Total Omission Errors\t0\n"
                                                            "Number of Reversals Within 30 "
                                                            "trials after Phase 2\t0\n");
}

// Late records: 12 of PHASE 1, 15 of PHASE 2, 40 of PHASE 3, 10 of PHASE 4 and 20 of
// PHASE 5; PHASE 2 and 3 start within the first 31 of them, 4 and 5 do not.
TEST_F(SummaryReportTest, WholeRunCountsReversalsWithinThirtyTrials) {
    std::string run = phase_records(-1, 6) + phase_records(0, 9) + phase_records(1, 12) +
                      phase_records(2, 15) + phase_records(3, 40) + phase_records(4, 10) +
                      phase_records(5, 20);
    EXPECT_EQ(report_of(run), std::string(S07_TOP) + "1(PRC)\t6\t0\t0\n"
                                                     "2(REV)\t9\t0\t0\n"
                                                     "3(REV)\t12\t0\t0\n"
                                                     "4(REV)\t15\t0\t0\n"
                                                     "5(REV)\t40\t0\t0\n"
                                                     "6(TEX)\t10\t0\t0\n"
                                                     "7(EXT)\t18\t0\t0\n"
                                                     "\n\n"
                                                     "Total Trials\t110\n"
                                                     "Total Commission Errors\t0\n"
                                                     "Total Omission Errors\t0\n"
                                                     "Number of Reversals Within 30 trials "
                                                     "after Phase 2\t2\n");
}

TEST_F(SummaryReportTest, OnlyIncorrectRecordsCountAsCommissionOrOmission) {
    std::string records = record(1, 0, 1, "COR") + record(2, 0, 0, "COR") + record(3, 0, 1, "INC") +
                          record(4, 0, 1, "INC") + record(5, 0, 0, "INC") + record(6, 0, 2, "INC") +
                          record(7, 0, 0, "INCORRECT") + // EVAL must be exactly INC
                          record(1, 4, 1, "INC") +       // practice extinction: no trials off
                          record(1, 5, 0, "INC") + record(2, 5, 1, "INC") + record(3, 5, 1, "INC") +
                          record(4, 5, 0, "INC");
    EXPECT_EQ(table_of(records), "1(PRC)\t0\t0\t0\n"
                                 "2(REV)\t7\t2\t1\n"
                                 "3(REV)\t0\t0\t0\n"
                                 "4(REV)\t0\t0\t0\n"
                                 "5(REV)\t0\t0\t0\n"
                                 "6(TEX)\t1\t1\t0\n"
                                 "7(EXT)\t2\t1\t1\n"
                                 "\n\n"
                                 "Total Trials\t10\n"
                                 "Total Commission Errors\t4\n"
                                 "Total Omission Errors\t2\n"
                                 "Number of Reversals Within 30 trials after Phase 2\t1\n");
}

// Practice and the first learning phase ran in full, the next phase was cut short on
// its fifth trial; the third learning phase (PHASE 2) was skipped entirely in another
// run. Unreached and skipped phases read 0, 0, 0; Total Trials is the sum of the TTC
// column, not the number of records.
TEST_F(SummaryReportTest, PhasesWithoutRecordsStayZeroAndTotalsAddThePrintedColumn) {
    EXPECT_EQ(table_of(phase_records(-1, 5) + phase_records(0, 7) + phase_records(1, 4)),
              "1(PRC)\t5\t0\t0\n"
              "2(REV)\t7\t0\t0\n"
              "3(REV)\t4\t0\t0\n"
              "4(REV)\t0\t0\t0\n"
              "5(REV)\t0\t0\t0\n"
              "6(TEX)\t0\t0\t0\n"
              "7(EXT)\t0\t0\t0\n"
              "\n\n"
              "Total Trials\t16\n"
              "Total Commission Errors\t0\n"
              "Total Omission Errors\t0\n"
              "Number of Reversals Within 30 trials after Phase 2\t0\n");
    EXPECT_EQ(table_of(phase_records(-1, 3) + phase_records(0, 4) + phase_records(1, 6) +
                       phase_records(3, 2) + phase_records(4, 3) + phase_records(5, 5)),
              "1(PRC)\t3\t0\t0\n"
              "2(REV)\t4\t0\t0\n"
              "3(REV)\t6\t0\t0\n"
              "4(REV)\t0\t0\t0\n"
              "5(REV)\t2\t0\t0\n"
              "6(TEX)\t3\t0\t0\n"
              "7(EXT)\t3\t0\t0\n"
              "\n\n"
              "Total Trials\t21\n"
              "Total Commission Errors\t0\n"
              "Total Omission Errors\t0\n"
              "Number of Reversals Within 30 trials after Phase 2\t3\n");
}

// Trials run by the phases after the first learning phase, and the last line.
struct EarlyReversalCase {
    std::vector<int> trials_per_phase; // PHASE 1, 2, ... in order
    int expected;
};

TEST_F(SummaryReportTest, OnlyPhaseChangesAmongTheFirstThirtyOneLateRecordsCount) {
    const EarlyReversalCase cases[] = {
        // trials of PHASE 1, 2, ...   reversals within 30
        {{31, 5}, 0},             // the next phase starts on late record 32
        {{30, 1}, 1},             // ... on late record 31
        {{30}, 0},                // no next phase reached
        {{10, 10, 10, 10, 4}, 3}, // changes on 11, 21, 31 (into practice extinction), 41
    };
    for (const EarlyReversalCase &c : cases) {
        std::string records = phase_records(-1, 2) + phase_records(0, 3);
        for (size_t i = 0; i < c.trials_per_phase.size(); ++i)
            records += phase_records(static_cast<int>(i) + 1, c.trials_per_phase[i]);
        std::string table = table_of(records);
        std::string last = "after Phase 2\t" + std::to_string(c.expected) + "\n";
        EXPECT_EQ(table.substr(table.size() - last.size()), last)
            << "PHASE 1 ran " << c.trials_per_phase[0] << " trials";
    }
}

TEST_F(SummaryReportTest, OneReversalLaysOutFivePhases) {
    set_num_reversals(1);
    std::string records = phase_records(-1, 2) + phase_records(0, 3) + phase_records(1, 4) +
                          phase_records(2, 2) + record(1, 3, 1, "INC") + record(2, 3, 0, "COR") +
                          record(3, 3, 0, "COR") + record(4, 3, 1, "INC") + record(5, 3, 0, "COR") +
                          record(9, 4, 1, "INC"); // no phase 5 with one reversal
    EXPECT_EQ(table_of(records), "1(PRC)\t2\t0\t0\n"
                                 "2(REV)\t3\t0\t0\n"
                                 "3(REV)\t4\t0\t0\n"
                                 "4(TEX)\t2\t0\t0\n"
                                 "5(EXT)\t3\t1\t0\n"
                                 "\n\n"
                                 "Total Trials\t14\n"
                                 "Total Commission Errors\t1\n"
                                 "Total Omission Errors\t0\n"
                                 "Number of Reversals Within 30 trials after Phase 2\t2\n");
}

TEST_F(SummaryReportTest, FiveReversalsLayOutNinePhases) {
    set_num_reversals(5);
    std::string records = phase_records(-1, 2) + phase_records(0, 3) + phase_records(4, 2) +
                          phase_records(5, 6) + phase_records(6, 3) + record(1, 7, 1, "INC") +
                          record(2, 7, 0, "COR") + record(3, 7, 0, "INC") + record(4, 7, 0, "COR");
    EXPECT_EQ(table_of(records), "1(PRC)\t2\t0\t0\n"
                                 "2(REV)\t3\t0\t0\n"
                                 "3(REV)\t0\t0\t0\n"
                                 "4(REV)\t0\t0\t0\n"
                                 "5(REV)\t0\t0\t0\n"
                                 "6(REV)\t2\t0\t0\n"
                                 "7(REV)\t6\t0\t0\n"
                                 "8(TEX)\t3\t0\t0\n"
                                 "9(EXT)\t2\t0\t1\n"
                                 "\n\n"
                                 "Total Trials\t18\n"
                                 "Total Commission Errors\t0\n"
                                 "Total Omission Errors\t1\n"
                                 "Number of Reversals Within 30 trials after Phase 2\t3\n");
}

TEST_F(SummaryReportTest, LinesThatAreNoRecordsOfTheConfiguredPhasesArePassedOver) {
    // Each of these, if counted, would show in row 2(REV) as a larger TTC or an error.
    const std::string not_records[] = {
        "S07\t99\t0\tREV\t2\t2\t1\tINC\t$0\n",               // nine columns
        "S07\t99\t0\tREV\t2\t2\t1\tINC\t$0\t500\t7\n",       // eleven columns
        "S07\tx\t0\tREV\t2\t2\t1\tINC\t$0\t500\n",           // TRL not a number
        "S07\t99a\t0\tREV\t2\t2\t1\tINC\t$0\t500\n",         // TRL with trailing text
        "S07\t99\t\tREV\t2\t2\t1\tINC\t$0\t500\n",           // PHASE empty
        "S07\t99\t0\tREV\t2\t2\t1.0\tINC\t$0\t500\n",        // RESP not an integer
        "S07\t99\t4294967296\tREV\t2\t2\t1\tINC\t$0\t500\n", // PHASE out of range of int
        "S07\t99\t-2\tREV\t2\t2\t1\tINC\t$0\t500\n",         // below practice
        "S07\t99\t6\tREV\t2\t2\t1\tINC\t$0\t500\n",          // beyond extinction
        "S07\t99\t0\tREV\t2\t2\t1\tINC\t$0\t500\t\n",        // trailing TAB: eleven columns
        "\n",
        // A line far longer than any buffer whose tail alone would look like a record.
        "S07\t1\t0\t" + std::string(100000, 'x') + "S07\t99\t0\tREV\t2\t2\t1\tINC\t$0\t500\n",
    };
    std::string records = record(1, 0, 0, "COR");
    for (const std::string &line : not_records)
        records += line + record(2, 0, 0, "COR");
    records += record(3, 0, 0, "COR");
    // A record with an identifier longer than any buffer still counts.
    records += std::string(100000, 'y') + "\t4\t0\tREV\t2\t2\t0\tINC\t$0\t500\n";
    const std::string first_rows = "1(PRC)\t0\t0\t0\n"
                                   "2(REV)\t4\t0\t1\n"
                                   "3(REV)\t0\t0\t0\n";
    EXPECT_EQ(table_of(records).substr(0, first_rows.size()), first_rows);
}

TEST_F(SummaryReportTest, FirstNonEmptyLineIsTheHeaderWhateverItHolds) {
    write_file("data/S07data.txt", "\n\n" + record(50, 0, 1, "INC") + record(2, 0, 0, "COR"));
    write_summary_report();
    std::string report = file_text("data/S07_sumdata.txt");
    EXPECT_NE(report.find("\n2(REV)\t2\t0\t0\n"), std::string::npos) << report;
}

TEST_F(SummaryReportTest, SecondCallReplacesTheReport) {
    report_of(phase_records(0, 1000));
    EXPECT_EQ(report_of(""), S07_EMPTY_REPORT);
}

TEST_F(SummaryReportTest, LongestIdentifierIsWrittenWholeInTheTitle) {
    std::string longest(79, 'k');
    longest[78] = 'Z';
    set_subject(longest);
    EXPECT_EQ(summary_path(longest.c_str()), "data//" + longest + "_sumdata.txt");
    write_file("data/" + longest + "data.txt", HEADER);
    write_summary_report();
    std::string report = file_text("data/" + longest + "_sumdata.txt");
    EXPECT_EQ(report.substr(0, report.find('\n') + 1),
              "SUMMARY DATA FOR SUBJECT " + longest + " - REVERSAL LEARNING\n");
}

TEST_F(SummaryReportTest, NoTrialDataFileMeansNoReportAndNoMessage) {
    testing::internal::CaptureStderr();
    write_summary_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists("data/S07_sumdata.txt"));
}

TEST_F(SummaryReportTest, ReportThatCannotBeCreatedIsNamedOnStandardError) {
    std::filesystem::create_directory("data/S07_sumdata.txt");
    write_file("data/S07data.txt", HEADER);
    testing::internal::CaptureStderr();
    write_summary_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write summary report data//S07_sumdata.txt\n");
}

// The report path of subject P1 is the trial data file of a subject P1_sum: that file
// is left as it is.
TEST_F(SummaryReportTest, AnotherSubjectsTrialDataIsNeverReplaced) {
    const std::string other = HEADER + record(1, -1, 1, "COR");
    write_file("data/P1_sumdata.txt", other);
    set_subject("P1");
    write_file("data/P1data.txt", HEADER + phase_records(-1, 3));
    testing::internal::CaptureStderr();
    write_summary_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write summary report data//P1_sumdata.txt: it holds another subject's "
              "trial data\n");
    EXPECT_EQ(file_text("data/P1_sumdata.txt"), other);
}

// A fault while the report is written: the name on standard error, no report (not
// even half of one) left behind, and the trial data file untouched.
TEST_F(SummaryReportTest, DiskFaultWhileWritingLeavesNoReportAndNamesIt) {
    using disk_faults::Call;
    const struct {
        const char *what;
        disk_faults::Fault fault;
    } cases[] = {
        {"data directory read-only", {Call::open, 1, EROFS}},
        {"device full", {Call::write, 1, ENOSPC}},
        {"device full halfway through", {Call::write, 1, ENOSPC, 100}},
        {"I/O error at the write", {Call::write, 1, EIO}},
        {"sync fails", {Call::fsync, 1, EIO}},
        {"close fails", {Call::close, 1, EIO}},
    };
    const std::string data = HEADER + phase_records(-1, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("data/S07_sumdata.txt");
        write_file("data/S07data.txt", data);
        disk_faults::install();
        disk_faults::inject(c.fault);
        testing::internal::CaptureStderr();
        write_summary_report();
        file_calls = real_file_calls();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Cannot write summary report data//S07_sumdata.txt\n");
        EXPECT_FALSE(std::filesystem::exists("data/S07_sumdata.txt"));
        EXPECT_EQ(file_text("data/S07data.txt"), data);
    }
}

// Phase counts of 3 or less (NumReversals below 0, stored by a later line): the rows
// are the phases that exist, each named as its records are labelled in the data file.
TEST_F(SummaryReportTest, ShortPhaseCountsReportThePhasesThatExist) {
    const struct {
        int num_reversals;
        const char *rows;
    } cases[] = {
        {0, "1(PRC)\t1\t0\t0\n2(REV)\t2\t0\t0\n3(TEX)\t3\t0\t0\n4(EXT)\t2\t0\t0\n"},
        {-1, "1(PRC)\t1\t0\t0\n2(TEX)\t2\t0\t0\n3(EXT)\t1\t0\t0\n"},
        {-2, "1(TEX)\t1\t0\t0\n2(EXT)\t0\t0\t0\n"},
        {-3, "1(EXT)\t-1\t0\t0\n"},
        {-4, ""},
        {-5, ""},
        {INT_MIN, ""},
    };
    const std::string records =
        phase_records(-1, 1) + phase_records(0, 2) + phase_records(1, 3) + phase_records(2, 4);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.num_reversals);
        set_num_reversals(c.num_reversals);
        std::string table = table_of(records);
        EXPECT_EQ(table.substr(0, table.find("\n\nTotal Trials")), c.rows);
        for (int phase = 0; phase < std::max(experiment_config.phase_count, 0); ++phase) {
            const std::string label = phase_label(phase);
            const std::string row = label == "PRAC" ? "PRC" : label == "tEXT" ? "TEX" : label;
            EXPECT_NE(table.find(std::to_string(phase + 1) + "(" + row + ")"), std::string::npos)
                << "phase " << phase << " labelled " << label;
        }
    }
}
