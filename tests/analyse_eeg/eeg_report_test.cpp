// The report's EEG section as a document (the PDF stood in for): the recordings' table,
// those left out with their reasons, a page per recording with its residuals and every
// code lost or delivered late and marker extra with its cause, the photodiode by kind of
// frame; and the causes a lost code is given.
#include <cmath>

#include "analyse/report/eeg_page.h"
#include "eeg_rig.h"
#include "eeg_scenarios.h"
#include "analyse/plots_stub.h"

namespace {

using report::BlockKind;

// The index of the first block of `kind` with `text` from `from` on, or the blocks' count.
size_t find_block(const report::Document &d, BlockKind kind, const std::string &text,
                  size_t from = 0) {
    for (size_t i = from; i < d.blocks.size(); ++i)
        if (d.blocks[i].kind == kind && d.blocks[i].text.find(text) != std::string::npos)
            return i;
    return d.blocks.size();
}

// The table of the first table block after block `from`.
const report::Table &table_after(const report::Document &d, size_t from) {
    for (size_t i = from; i < d.blocks.size(); ++i)
        if (d.blocks[i].kind == BlockKind::table)
            return d.tables[d.blocks[i].index];
    static const report::Table none;
    return none;
}

TEST_F(EegRun, TheReportHasAPagePerRecordingWithItsFaultsAndCauses) {
    const auto made = eeg_scenarios::write_mixed_study(dir_);
    fixture::Recording empty; // a recording of no subject's codes, to be left out
    empty.samples = 2000;
    empty.channels = fixture::standard_channels(1);
    fixture::write_brainvision(dir_ + "/eeg/Z99", empty);
    report_calls.clear();
    ASSERT_EQ(run({"--report", dir_ + "/report.pdf", "--eeg", dir_ + "/eeg", "--photodiode",
                   "Photodiode", dir_ + "/data"}),
              1)
        << err_;
    ASSERT_EQ(report_calls.size(), 1u);
    const report::Document &d = report_calls[0];
    const size_t section = find_block(d, BlockKind::heading, "EEG recordings");
    ASSERT_LT(section, d.blocks.size());
    EXPECT_EQ(d.blocks[section].level, 1);
    const report::Table &summary = table_after(d, section);
    ASSERT_EQ(summary.rows.size(), made.size());
    EXPECT_EQ(summary.rows[5][0], "M06 (run 1)");
    EXPECT_EQ(summary.rows[1][4], "5") << "M02's lost codes";
    const size_t left_out = find_block(d, BlockKind::heading, "Recordings left out", section);
    ASSERT_LT(left_out, d.blocks.size());
    EXPECT_NE(d.blocks[left_out + 1].text.find("Z99.vhdr: holds no trigger markers"),
              std::string::npos);

    ASSERT_EQ(d.residuals.size(), made.size());
    const ResidualSeries &m02 = d.residuals[1];
    EXPECT_EQ(m02.points.size(), 79u);
    EXPECT_EQ(m02.lost_minutes.size(), 5u);
    EXPECT_EQ(m02.extra_minutes.size(), 2u);
    EXPECT_GT(m02.tolerance_ms, 0);

    const size_t page = find_block(d, BlockKind::heading, "Subject M02: M02.vhdr", section);
    ASSERT_LT(page, d.blocks.size());
    const report::Table &faults = table_after(d, page);
    ASSERT_EQ(faults.rows.size(), 7u);
    std::map<std::string, int> causes;
    for (const auto &row : faults.rows)
        ++causes[row[4] + ": " + row[5].substr(0, row[5].find(':'))];
    EXPECT_EQ(causes["lost: not recorded"], 1);
    EXPECT_EQ(causes["lost: one of 4 codes lost in a row"], 4);
    EXPECT_EQ(causes["extra_bounce: a bounce"], 2);

    const size_t m01 = find_block(d, BlockKind::heading, "Subject M01: M01.vhdr", section);
    const size_t photodiode = find_block(d, BlockKind::paragraph, "Photodiode (Photodiode)", m01);
    ASSERT_LT(photodiode, d.blocks.size());
    const report::Table &kinds = table_after(d, photodiode);
    ASSERT_FALSE(kinds.rows.empty());
    EXPECT_EQ(kinds.rows.back()[0], "every coded frame");
    EXPECT_EQ(kinds.rows.back()[1], kinds.rows.back()[2]) << "every coded frame's onset found";
}

// A code held back 8 ms is listed as late (matched); one held back 45 ms is lost, its
// cause naming the marker that lies where it came, and that extra marker names its code.
TEST_F(EegRun, ALateDeliveryIsListedAndOneTooLateNamesItsMarker) {
    const eeg_study::Session s = session("L01", 7, 30);
    eeg_study::RecordingOptions o;
    o.recorder.late = {{5, 8}, {12, 45}};
    eeg_study::write_recording(dir_ + "/eeg/L01", s, o);
    report_calls.clear();
    ASSERT_EQ(run({"--report", dir_ + "/report.pdf", "--eeg", dir_ + "/eeg", dir_ + "/data"}), 0)
        << err_;
    ASSERT_EQ(report_calls.size(), 1u);
    const report::Document &d = report_calls[0];
    const size_t page = find_block(d, BlockKind::heading, "Subject L01: L01.vhdr");
    ASSERT_LT(page, d.blocks.size());
    EXPECT_LT(find_block(d, BlockKind::paragraph, "matched (1 delivered late), 1 lost", page),
              d.blocks.size());
    const report::Table &faults = table_after(d, page);
    ASSERT_EQ(faults.rows.size(), 3u);
    const auto cause_of = [&](const std::string &what) {
        for (const auto &row : faults.rows)
            if (row[4] == what)
                return row[5];
        return std::string("none");
    };
    // The number after `prefix` in `text` (NaN where `text` does not start so).
    const auto ms_after = [](const std::string &text, const std::string &prefix) {
        return text.rfind(prefix, 0) == 0 ? std::stod(text.substr(prefix.size())) : std::nan("");
    };
    const std::string late = cause_of("late"), lost = cause_of("lost");
    const std::string extra = cause_of("extra_unknown");
    EXPECT_NEAR(ms_after(late, "matched, "), 8, 1.5) << late;
    EXPECT_NEAR(ms_after(lost, "a marker of its code near: it lies "), 45, 1.5) << lost;
    EXPECT_NE(lost.find(" ms after where the line puts it, not taken as its"), std::string::npos);
    const eeg_study::SessionRow &row = s.rows[s.sent[12].row];
    const std::string named =
        "the code of trial " + std::to_string(row.trial) + "'s " + row.event + ", lost, ";
    EXPECT_NEAR(ms_after(extra, named), 45, 1.5) << extra;
}

// A recording of three codes with the outcomes given.
EegRecording recording_of(const std::vector<std::pair<int, double>> &codes,
                          const std::vector<bool> &lost) {
    EegRecording rec;
    for (size_t k = 0; k < codes.size(); ++k) {
        rec.sent.push_back({codes[k].second, codes[k].first, k});
        eeg::CodeOutcome outcome;
        outcome.status = lost[k] ? eeg::CodeStatus::lost : eeg::CodeStatus::matched;
        outcome.in_recording = true;
        rec.sync.codes.push_back(outcome);
    }
    return rec;
}

TEST(LostCause, MergedAMarkerNearBurstOrNotRecorded) {
    const EegRecording merged =
        recording_of({{20, 1.0}, {20, 1.004}, {40, 2}}, {false, true, false});
    EXPECT_EQ(lost_cause(merged, 1, 10).substr(0, 7), "merged:");
    EXPECT_EQ(lost_cause(merged, 1, 2).substr(0, 13), "not recorded:") << "after its pulse";
    const EegRecording burst = recording_of({{10, 1}, {20, 2}, {30, 3}, {40, 4}, {10, 5}},
                                            {false, true, true, true, false});
    EXPECT_EQ(lost_cause(burst, 2, 10), "one of 3 codes lost in a row: the box or the recorder "
                                        "took none for a while");
    const EegRecording two = recording_of({{10, 1}, {20, 2}, {30, 3}}, {true, true, false});
    EXPECT_EQ(lost_cause(two, 0, 10).substr(0, 13), "not recorded:");
    // a marker of its code near, not taken: too late for a late delivery, or early
    EegRecording stray = burst;
    stray.sync.codes[2].stray = 7;
    stray.sync.codes[2].stray_ms = 35.21;
    EXPECT_EQ(lost_cause(stray, 2, 10).substr(0, 50),
              "a marker of its code near: it lies 35.2 ms after w");
    stray.sync.codes[2].stray_ms = -2;
    EXPECT_NE(lost_cause(stray, 2, 10)
                  .find("2.0 ms before where the line puts it, not taken as "
                        "its (a byte never arrives before it is written)"),
              std::string::npos);
}

} // namespace
