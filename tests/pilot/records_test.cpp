// Reading the trial data file back, the summary recomputed from its records, the
// per-phase counts and the report text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_report.h"
#include "trial_data.h"

using pilot::PilotConfig;
using pilot::TrialRow;

namespace {

// Only the reversal count is set; every other field keeps the PilotConfig default.
PilotConfig config_with_reversals(int reversals) {
    PilotConfig config;
    config.num_reversals = reversals;
    return config;
}

// A record as the program writes it.
std::string line(int trial, int phase, const char *label, int stim, int resp, const char *eval,
                 int total = 0, int rt = 500) {
    // Gives ten tab-separated columns in HEADER's order, with SUBJECT always S07, DUR always 1 and
    // TOTAL prefixed by $. For example, line(2, -1, "PRAC", 1, 0, "INC") gives
    // "S07\t2\t-1\tPRAC\t1\t1\t0\tINC\t$0\t500\n".
    return "S07\t" + std::to_string(trial) + "\t" + std::to_string(phase) + "\t" + label + "\t" +
           std::to_string(stim) + "\t1\t" + std::to_string(resp) + "\t" + eval + "\t$" +
           std::to_string(total) + "\t" + std::to_string(rt) + "\n";
}

const std::string HEADER = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

// Keeps only the parsed records, dropping the header text and the malformed-line count.
std::vector<TrialRow> rows_of(const std::string &text) {
    return pilot::parse_trial_text(text).rows;
}

} // namespace

TEST(TrialRows, ReadsEveryColumnOfARecord) {
    // The trailing \r\n is accepted. TOTAL stays text with its $ and sign, and PHASE -1 maps to
    // phase index 0.
    const auto row = pilot::parse_trial_row("S07\t2\t-1\tPRAC\t3\t1\t1\tINC\t$-2\t388\r\n");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->subject, "S07");
    EXPECT_EQ(row->trial, 2);
    EXPECT_EQ(row->phase, -1);
    EXPECT_EQ(row->phase_index(), 0);
    EXPECT_EQ(row->label, "PRAC");
    EXPECT_EQ(row->stimulus, 3);
    EXPECT_EQ(row->duration_s, 1);
    EXPECT_EQ(row->responded, 1);
    EXPECT_EQ(row->eval, "INC");
    EXPECT_FALSE(row->correct());
    EXPECT_EQ(row->total, "$-2");
    EXPECT_EQ(row->response_time_ms, 388);
}

TEST(TrialRows, RefusesLinesThatAreNotTenColumnsOfTheRightKind) {
    // Each entry differs from a valid record in one column or in column count. The last is an
    // empty line.
    const char *const bad[] = {
        "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1",             // nine columns
        "S07\t1\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412\textra", // eleven
        "S07\tone\t-1\tPRAC\t0\t2\t1\tCOR\t$1\t412",      // TRL not a number
        "S07\t1\t\tPRAC\t0\t2\t1\tCOR\t$1\t412",          // PHASE empty
        "S07\t1\t-1\tPRAC\t0\t2\t1x\tCOR\t$1\t412",       // RESP with letters
        "",
    };
    for (const char *text : bad)
        EXPECT_FALSE(pilot::parse_trial_row(text)) << text;
}

TEST(TrialRows, FileSkipsHeaderAndEmptyLinesAndCountsUnreadableOnes) {
    // The blank line after the header is skipped without being counted, while "garbage" counts as
    // malformed and is not kept as a row.
    const auto file = pilot::parse_trial_text(HEADER + "\n" + line(1, -1, "PRAC", 0, 1, "COR") +
                                              "garbage\n" + line(2, -1, "PRAC", 1, 0, "COR"));
    EXPECT_TRUE(file.readable);
    // The header is kept without its line end, hence the added newline.
    EXPECT_EQ(file.header + "\n", HEADER);
    ASSERT_EQ(file.rows.size(), 2u);
    EXPECT_EQ(file.rows[1].trial, 2);
    EXPECT_EQ(file.malformed_lines, 1);
    EXPECT_FALSE(pilot::read_trial_file("/nonexistent/pilot/data.txt").readable);
}

TEST(PilotConfigText, ReadsTheFiveKeysAroundComments) {
    // Text after # is dropped, leading blanks are allowed, and Criteria takes two numbers: the
    // correct count, then the window.
    const PilotConfig config = pilot::parse_config_text("# demo\nTrialDuration1 800 # short\n"
                                                        "  TrialDuration2 1200\nMaxTrials 60\n"
                                                        "NumReversals 1\nCriteria 2 3\n");
    EXPECT_EQ(config.trial_duration_1, 800);
    EXPECT_EQ(config.trial_duration_2, 1200);
    EXPECT_EQ(config.max_trials, 60);
    EXPECT_EQ(config.num_reversals, 1);
    EXPECT_EQ(config.criterion_correct, 2);
    EXPECT_EQ(config.criterion_window, 3);
    // With one reversal the phases are PRC, REV, REV, TEX and EXT, so the count is reversals + 4.
    // The two accessors give 0-based indices, and the practice extinction's index 3 corresponds to
    // PHASE 2 in the records.
    EXPECT_EQ(config.phase_count(), 5);
    EXPECT_EQ(config.practice_extinction_phase(), 3);
    EXPECT_EQ(config.extinction_phase(), 4);
}

// One record per kind of tally, with one reversal: rows laid out by the five phases.
TEST(ExpectedSummary, ShortRunWithOneReversalByteForByte) {
    const std::string text = HEADER + line(1, -1, "PRAC", 0, 1, "COR") +
                             line(2, -1, "PRAC", 1, 0, "INC") + line(3, -1, "PRAC", 1, 1, "INC") +
                             line(1, 0, "REV", 2, 1, "COR") + line(2, 0, "REV", 3, 0, "COR") +
                             line(1, 1, "REV", 2, 1, "INC") + line(2, 1, "REV", 3, 1, "COR") +
                             line(3, 1, "REV", 2, 0, "COR") + line(1, 2, "tEXT", 4, 1, "COR") +
                             line(2, 2, "tEXT", 5, 0, "COR") + line(1, 3, "EXT", 4, 1, "INC") +
                             line(2, 3, "EXT", 4, 1, "INC") + line(3, 3, "EXT", 4, 1, "INC") +
                             line(4, 3, "EXT", 5, 0, "COR") + line(5, 3, "EXT", 4, 0, "COR");
    // The records give the row values as follows. An INC with a press is a commission and an INC
    // without one is an omission, so PRC has COM 1 and OM 1. EXT's 5 records give TTC 3 because
    // two are taken off, and only its third INC counts. The totals are 3+2+3+2+3 = 13 trials and
    // 1+0+1+0+1 = 3 commissions. Among the records from PHASE 1 on, the changes into PHASE 2 (4th)
    // and PHASE 3 (6th) give 2.
    EXPECT_EQ(pilot::expected_summary("S07", rows_of(text), config_with_reversals(1)),
              "SUMMARY DATA FOR SUBJECT S07 - REVERSAL LEARNING\n"
              "TTC = Trials to criterion\nCOM = Commission Errors\nOM = Omission Errors\n"
              "PRC = Practice\nREV = Reversal\nTEX = Practice Extinction\nEXT = Extinction\n"
              "PHASE\tTTC\tCOM\tOM\n"
              "1(PRC)\t3\t1\t1\n2(REV)\t2\t0\t0\n3(REV)\t3\t1\t0\n4(TEX)\t2\t0\t0\n"
              "5(EXT)\t3\t1\t0\n\n\n"
              "Total Trials\t13\nTotal Commission Errors\t3\nTotal Omission Errors\t1\n"
              "Number of Reversals Within 30 trials after Phase 2\t2\n");
}

TEST(ExpectedSummary, HeaderOnlyGivesZeroRowsForEveryConfiguredPhase) {
    // With no records every configured phase still gets a zero row. Three reversals give seven
    // rows, four of them REV.
    const std::string summary = pilot::expected_summary("X", {}, config_with_reversals(3));
    EXPECT_NE(
        summary.find("1(PRC)\t0\t0\t0\n2(REV)\t0\t0\t0\n3(REV)\t0\t0\t0\n4(REV)\t0\t0\t0\n"
                     "5(REV)\t0\t0\t0\n6(TEX)\t0\t0\t0\n7(EXT)\t0\t0\t0\n\n\nTotal Trials\t0\n"),
        std::string::npos);
    EXPECT_NE(summary.find("after Phase 2\t0\n"), std::string::npos);
}

// Late records: 12 of PHASE 1, 15 of 2, 40 of 3, 10 of 4, 20 of 5. The changes into
// PHASE 2 (late record 13) and 3 (28) count; those into 4 (68) and 5 (78) do not.
TEST(ExpectedSummary, PhaseChangesCountOnlyWithinTheFirstThirtyLateRecords) {
    // The PRAC and PHASE 0 records come before the late ones that are counted for the phase-change
    // total.
    std::string text = HEADER + line(1, -1, "PRAC", 0, 1, "COR") + line(1, 0, "REV", 2, 1, "COR");
    const int lengths[] = {12, 15, 40, 10, 20};
    for (int q = 1; q <= 5; ++q)
        for (int t = 1; t <= lengths[q - 1]; ++t)
            text += line(t, q, "REV", 2, 0, "COR");
    const std::string summary =
        pilot::expected_summary("S07", rows_of(text), config_with_reversals(3));
    EXPECT_NE(summary.find("after Phase 2\t2\n"), std::string::npos);
    // PHASE 5 is EXT's index 6 under three reversals, and its 20 records less two give 18.
    EXPECT_NE(summary.find("7(EXT)\t18\t0\t0\n"), std::string::npos);
}

// Extinction of 20 trials with presses on trials 1, 2 and 5: TTC 18, one commission.
TEST(ExpectedSummary, ExtinctionTakesTwoTrialsOffAndNeverCountsItsFirstTwoErrors) {
    std::string text = HEADER;
    for (int t = 1; t <= 20; ++t) {
        const bool pressed = t == 1 || t == 2 || t == 5;
        text += line(t, 5, "EXT", 4, pressed ? 1 : 0, pressed ? "INC" : "COR");
    }
    const std::string summary =
        pilot::expected_summary("S07", rows_of(text), config_with_reversals(3));
    EXPECT_NE(summary.find("7(EXT)\t18\t1\t0\n\n\n"), std::string::npos);
    EXPECT_NE(summary.find("Total Trials\t18\n"), std::string::npos);
}

TEST(ExpectedSummary, RecordsOfPhasesNotConfiguredArePassedOver) {
    // With one reversal PHASE 7 maps past the last index and PHASE -2 below index 0. Both records
    // are ignored, so only the PRAC record is counted and no phase change is seen.
    const std::string text = HEADER + line(4, 7, "REV", 2, 1, "INC") +
                             line(2, -2, "REV", 2, 1, "INC") + line(1, -1, "PRAC", 0, 1, "COR");
    const std::string summary =
        pilot::expected_summary("S07", rows_of(text), config_with_reversals(1));
    EXPECT_NE(summary.find("1(PRC)\t1\t0\t0\n"), std::string::npos);
    EXPECT_NE(summary.find("Total Trials\t1\nTotal Commission Errors\t0\n"), std::string::npos);
    EXPECT_NE(summary.find("after Phase 2\t0\n"), std::string::npos);
}

TEST(PhaseStats, CountsTrialsAndCorrectPerPhaseAndJudgesTheLearningPhases) {
    const PilotConfig config = config_with_reversals(1);
    const std::string text = HEADER + line(1, -1, "PRAC", 0, 1, "COR") +
                             line(2, -1, "PRAC", 1, 1, "INC") + line(1, 0, "REV", 2, 1, "COR") +
                             line(1, 1, "REV", 3, 1, "COR") + line(1, 3, "EXT", 4, 1, "INC");
    // There is one entry per configured phase, counting its records and its COR ones and naming
    // its kind.
    const auto stats = pilot::phase_stats(rows_of(text), config);
    ASSERT_EQ(stats.size(), 5u);
    const int trials[] = {2, 1, 1, 0, 1};
    const int correct[] = {1, 1, 1, 0, 0};
    const char *const kinds[] = {"PRC", "REV", "REV", "TEX", "EXT"};
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(stats[p].trials, trials[p]) << p;
        EXPECT_EQ(stats[p].correct, correct[p]) << p;
        EXPECT_EQ(stats[p].kind, kinds[p]) << p;
    }
    // Correct over trials for PRC and REV is (1+1+1)/(2+1+1). The EXT record would make it 3/5,
    // and TEX adds nothing here.
    EXPECT_DOUBLE_EQ(pilot::learning_accuracy(stats), 3.0 / 4.0); // extinction left out
    // TEX has no record yet. Adding one tEXT record is enough because EXT already has one.
    EXPECT_FALSE(pilot::every_phase_reached(stats));
    const std::string more = text + line(1, 2, "tEXT", 4, 1, "COR");
    EXPECT_TRUE(pilot::every_phase_reached(pilot::phase_stats(rows_of(more), config)));
}

TEST(Report, ShowsPhasesLengthPathsAndTheSummaryVerdict) {
    pilot::SessionFacts facts;
    facts.subject = "pilot1";
    facts.session_seconds = 185.4;
    facts.data_path = "/w/data/pilot1data.txt";
    facts.summary_path = "/w/data/pilot1_sumdata.txt";
    // Each entry gives index, kind, trials and correct; the report shows the index 1-based with
    // the percentage. 185.4 s is printed as 3 min 05 s, with the seconds padded to two digits. The
    // "all" line sums 6 trials and 5 correct, which prints as 83%.
    facts.stats = {{0, "PRC", 4, 3}, {1, "REV", 2, 2}};
    facts.summary_found = true;
    facts.summary_agrees = true;
    facts.pictures_seen = 6;
    facts.messages = {"Maximum number of trials exceeded"};
    facts.events = {"F6 pressed while trial 2 was shown"};
    const std::string report = pilot::format_report(facts);
    for (const char *part : {"1\tPRC\t4\t3\t75%\n", "2\tREV\t2\t2\t100%\n", "all\t\t6\t5\t83%\n",
                             "session length: 3 min 05 s\n", "data file: /w/data/pilot1data.txt\n",
                             "summary: /w/data/pilot1_sumdata.txt\n",
                             "message shown: Maximum number of trials exceeded\n",
                             "scripted: F6 pressed while trial 2 was shown\n",
                             "summary agrees with the data file: yes\n"})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\nin:\n" << report;

    facts.summary_agrees = false;
    EXPECT_NE(pilot::format_report(facts).find("agrees with the data file: no\n"),
              std::string::npos);
    // A missing summary is reported as missing even though summary_agrees is still false from the
    // step before.
    facts.summary_found = false;
    EXPECT_NE(pilot::format_report(facts).find("no (summary missing)"), std::string::npos);
}

// The events file's trigger column counted by outcome, the rows without a code passed
// over; a run without a TriggerPort line has no such column.
TEST(TriggerTally, CountsEachOutcomeOfTheTriggerColumn) {
    const std::string header = "onset\tduration\tevent\ttrial\tvalue\ttrigger_onset\ttrigger\n";
    const std::string rows = "0.0\t0.5\tfixation\t1\t50\t0.001\tsent\n"
                             "0.5\t1.0\tpicture\t1\t20\t0.501\tshortened\n"
                             "0.7\tn/a\tpress_space\t1\t30\t0.701\tsent\n"
                             "1.5\t0.5\tblank\t1\tn/a\tn/a\tn/a\n"
                             "2.0\t1.0\tfeedback\t1\t40\tn/a\tfailed\n"
                             "3.0\t1.0\tfade\tn/a\t60\tn/a\tfailed\n";
    // The rows give sent 2 (fixation and press), shortened 1 and failed 2, including the fade row
    // with no trial. The blank row's n/a is passed over, and written() is the sum of the outcomes,
    // 5.
    const pilot::TriggerTally tally = pilot::parse_trigger_tally(header + rows);
    EXPECT_TRUE(tally.columns);
    EXPECT_EQ(tally.sent, 2);
    EXPECT_EQ(tally.shortened, 1);
    EXPECT_EQ(tally.failed, 2);
    EXPECT_EQ(tally.written(), 5);
    // Without a trigger column the tally reports no columns.
    EXPECT_FALSE(pilot::parse_trigger_tally("onset\tduration\tevent\n0.0\t0.5\tblank\n").columns);
}

// The report says what became of the trigger codes (the failed ones above all), passes
// on what the program said on standard error, and shows a wrapped message box whole on
// one line.
TEST(Report, SaysTheTriggerCodesAndWhatTheProgramSaid) {
    pilot::SessionFacts facts;
    facts.subject = "pilot1";
    // The embedded line break must come out as a space, so the message stays on one report line.
    facts.messages = {"Data folder /w/data cannot be written: the file\nsystem is read-only"};
    facts.program_said = {
        "torvex: trigger code 20 could not be written to /dev/pts/3 (Input/output "
        "error); the run goes on"};
    // The cases cover four states. No tally means no events file, and a default tally means no
    // trigger columns. Failed codes add a note on the EEG recording, and codes that were only
    // logged are reported as a dry run. In the third case, 10 + 0 + 13 + 0 gives 23 written.
    const struct {
        std::optional<pilot::TriggerTally> tally;
        std::string line;
    } cases[] = {
        {std::nullopt, "trigger codes: no events file\n"},
        {pilot::TriggerTally{}, "trigger codes: none (torvex.cfg has no TriggerPort line)\n"},
        {pilot::TriggerTally{true, 10, 0, 13, 0},
         "trigger codes: 23 written: 10 sent, 0 shortened, 13 failed; the EEG recording lacks "
         "the 13 that failed (the events file marks each one)\n"},
        {pilot::TriggerTally{true, 0, 0, 0, 9},
         "trigger codes: 9 written: 0 sent, 0 shortened, 0 failed, 9 logged (the dry run: "
         "nothing sent)\n"},
    };
    // The message and the standard-error line must appear whichever trigger case applies.
    for (const auto &c : cases) {
        facts.triggers = c.tally;
        const std::string report = pilot::format_report(facts);
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
        EXPECT_NE(report.find("message shown: Data folder /w/data cannot be written: the file "
                              "system is read-only\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("the program said: torvex: trigger code 20 could not be written to "
                              "/dev/pts/3 (Input/output error); the run goes on\n"),
                  std::string::npos)
            << report;
    }
}
