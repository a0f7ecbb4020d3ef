// torvex-analyse --eeg against the truth: sessions of 100 trials (some nine minutes)
// recorded by an amplifier on a clock of its own in every format, and what eeg_sync.tsv,
// eeg_markers.tsv and the BIDS events make of them: the drift within 1 ppm, the offset
// within 0.5 ms, every code matched (delivered late or not) or lost and every marker's
// cause as it truly was, every events row placed where the recorder's clock puts it, the
// photodiode's latency within a sample.
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

#include "eeg_rig.h"

namespace {

using namespace eeg_study;

// One recording setup: `set` edits the RecordingOptions before the recording is written, and
// `name` becomes the test's name when the suite is instantiated.
struct Case {
    const char *name;
    std::function<void(RecordingOptions &)> set;
    bool repeated_codes = false; // no fixation or feedback codes: the picture codes repeat
};

// What the recorder's truth says of each code and marker, counted as eeg_sync.tsv does.
struct Counts {
    // `sent` counts only codes the truth marks as recorded, and `lost` only those among them with
    // no marker, so a code that never reached the recording is neither sent nor lost.
    long sent = 0, matched = 0, lost = 0, bounce = 0, held = 0, unknown = 0;
    long late = 0; // matched, their delivery held back
};

// A code counts as late only if its delivery was held back and it still got a marker; a held-back
// code with no marker counts as lost, not late.
bool delivered_late(const RecordingTruth &t, size_t k) {
    return t.truth.held_back_ms[k] > 0 && t.truth.marker_of_code[k] >= 0;
}

// Tallies code by code from the truth's per-code arrays, then tallies each marker's true status,
// giving the counts the eeg_sync.tsv row must match.
Counts truth_counts(const RecordingTruth &t) {
    Counts c;
    for (size_t k = 0; k < t.truth.marker_of_code.size(); ++k) {
        c.sent += t.truth.code_recorded[k] ? 1 : 0;
        c.matched += t.truth.marker_of_code[k] >= 0 ? 1 : 0;
        c.lost += t.truth.code_recorded[k] && t.truth.marker_of_code[k] < 0 ? 1 : 0;
        c.late += delivered_late(t, k) ? 1 : 0;
    }
    // Only the three extra statuses are tallied; markers with any other status add nothing here.
    for (eeg::MarkerStatus status : t.truth.marker_status) {
        c.bounce += status == eeg::MarkerStatus::extra_bounce ? 1 : 0;
        c.held += status == eeg::MarkerStatus::extra_held_line ? 1 : 0;
        c.unknown += status == eeg::MarkerStatus::extra_unknown ? 1 : 0;
    }
    return c;
}

// Every value a column of `rows` takes, n/a aside, is one of the Levels its sidecar
// `json` gives it, where it gives any (a status or marker written but not described).
void expect_levels_described(const std::vector<std::map<std::string, std::string>> &rows,
                             const std::string &json) {
    // Parses the sidecar once; columns it lacks, or that have no Levels, are left unchecked.
    const auto described = nlohmann::json::parse(json);
    for (const auto &row : rows)
        for (const auto &[column, value] : row)
            if (value != "n/a" && described.contains(column) &&
                described[column].contains("Levels")) {
                EXPECT_TRUE(described[column]["Levels"].contains(value))
                    << column << " " << value << " is described";
            }
}

// Each case varies the format, clock and faults of the same 100-trial session written in the test.
const Case CASES[] = {
    {"brainvision_int16_multiplexed_no_drift", [](RecordingOptions &o) { o.photodiode = true; }},
    {"brainvision_float32_vectorized_40ppm_losses_bounces",
     [](RecordingOptions &o) {
         o.brainvision.binary = fixture::BrainVisionOptions::float32;
         o.brainvision.vectorized = true;
         o.recorder.drift_ppm = 40;
         // Index 0 loses the first code, and 150 to 157 lose eight codes in a row.
         o.recorder.dropped = {0, 57, 150, 151, 152, 153, 154, 155, 156, 157};
         // Bounces every 17th code from 5 while below 400: 5, 22, 39 and so on.
         for (size_t k = 5; k < 400; k += 17)
             o.recorder.bounced.push_back(k);
         o.photodiode = true;
         o.photodiode_inverted = true;
     }},
    {"brainvision_int16_vectorized_minus250ppm_lines_held_high",
     [](RecordingOptions &o) {
         o.brainvision.vectorized = true;
         o.brainvision.split = fixture::BrainVisionOptions::bytes;
         o.recorder.drift_ppm = -250;
         o.recorder.held_high = 0xFF00;
         o.recorder.jitter_ms = 0.3;
     }},
    {"bdf_lines_held_high_1200ppm",
     [](RecordingOptions &o) {
         o.format = Format::bdf;
         o.bdf_held_high = 0xFF00;
         o.recorder.fs = 2048;
         o.recorder.drift_ppm = 1200;
         o.recorder.dropped = {44};
     }},
    {"edf_plus_40ppm_500hz",
     [](RecordingOptions &o) {
         o.format = Format::edf;
         o.recorder.fs = 500;
         o.recorder.drift_ppm = 40;
     }},
    {"brainvision_new_segment_after_a_pause_minus250ppm",
     [](RecordingOptions &o) {
         o.recorder.drift_ppm = -250;
         o.recorder.pause_from_s = 200;
         o.recorder.pause_to_s = 260;
     }},
    {"brainvision_300ppm_deliveries_held_back_5_to_17ms",
     [](RecordingOptions &o) {
         o.recorder.drift_ppm = 300;
         // Every 23rd code from 4 is held back 5 + k % 13 ms: k = 4 gives 9 ms and k = 27 gives 6
         // ms, so delays range from 5 to 17 ms.
         for (size_t k = 4; k < 340; k += 23)
             o.recorder.late.push_back({k, 5 + static_cast<double>(k % 13)});
     }},
    {"brainvision_repeated_codes_foreign_markers",
     [](RecordingOptions &o) {
         o.recorder.drift_ppm = 40;
         o.recorder.foreign = {{2.0, 1}, {3.5, 2}, {4.0, 4}, {300.0, 99}};
     },
     true},
};

class EegTruth : public EegRun, public ::testing::WithParamInterface<Case> {};

TEST_P(EegTruth, TablesAndEventsAgreeWithTheRecordersTruth) {
    const Case &c = GetParam();
    SessionOptions so;
    so.trials = 100;
    so.seed = 11;
    // With both code kinds off, only the picture codes are sent, so the same code values repeat.
    so.fixation_codes = so.feedback_codes = !c.repeated_codes;
    // The lambda sets the id and returns a copy of `so`, so the session is written with all
    // options in place.
    const Session s = write_session(dir_ + "/data", [&] {
        so.id = "P01";
        return so;
    }());
    RecordingOptions ro;
    c.set(ro);
    const RecordingTruth t = write_recording(dir_ + "/eeg/P01", s, ro);
    std::vector<std::string> args = {"--out", dir_ + "/out", "--bids",      dir_ + "/bids",
                                     "--eeg", dir_ + "/eeg", dir_ + "/data"};
    // The photodiode option is passed only when the case records one; it is inserted at the front,
    // ahead of the positional data folder.
    if (ro.photodiode)
        args.insert(args.begin(), {"--photodiode", "Photodiode"});
    ASSERT_EQ(run(args), 0) << err_;

    const auto sync = table(dir_ + "/out/eeg_sync.tsv");
    // One recording gives exactly one sync row.
    ASSERT_EQ(sync.size(), 1u);
    expect_levels_described(sync, file_text(dir_ + "/out/eeg_sync.json"));
    const auto &row = sync[0];
    EXPECT_NEAR(std::stod(row.at("drift_ppm")), t.drift_ppm, 1.0);
    EXPECT_NEAR(std::stod(row.at("offset_s")), t.offset_s, 0.5e-3);
    const Counts truth = truth_counts(t);
    EXPECT_EQ(std::stol(row.at("codes_sent")), truth.sent);
    EXPECT_EQ(std::stol(row.at("matched")), truth.matched);
    EXPECT_EQ(std::stol(row.at("late")), truth.late);
    EXPECT_EQ(std::stol(row.at("lost")), truth.lost);
    EXPECT_EQ(std::stol(row.at("extra_bounce")), truth.bounce);
    EXPECT_EQ(std::stol(row.at("extra_held_line")), truth.held);
    EXPECT_EQ(std::stol(row.at("extra_unknown")), truth.unknown);
    // Two segments are expected only where the case sets a pause.
    EXPECT_EQ(std::stol(row.at("segments")), ro.recorder.pause_to_s > 0 ? 2 : 1);
    const double fs = ro.recorder.fs, jitter = ro.recorder.jitter_ms / 1e3;
    // The jitter variance j²/12 plus the quantisation variance of one sample period, 1/(12 fs²):
    // with no jitter at 500 Hz this gives 1e3 / (500·√12) ≈ 0.577 ms, and 25 % of that may differ.
    const double expected_rms_ms = 1e3 * std::sqrt(jitter * jitter / 12 + 1 / (12 * fs * fs));
    EXPECT_NEAR(std::stod(row.at("residual_rms_ms")), expected_rms_ms, 0.25 * expected_rms_ms);

    // every code sent while the recording ran and every marker left over, as it truly was
    std::map<int64_t, size_t> marker_at;
    // Indexes the true markers by sample, so each extra row can be looked up by its sample.
    for (size_t m = 0; m < t.track.markers.size(); ++m)
        marker_at[t.track.markers[m].sample] = m;
    // Maps a session row to the index of the code sent for it; rows with no code are absent.
    std::map<size_t, size_t> code_of_row;
    for (size_t k = 0; k < s.sent.size(); ++k)
        code_of_row[s.sent[k].row] = k;
    long codes = 0, extras = 0, latencies = 0;
    const auto markers = table(dir_ + "/out/eeg_markers.tsv");
    expect_levels_described(markers, file_text(dir_ + "/out/eeg_markers.json"));
    for (const auto &m : markers) {
        const int64_t sample = std::stoll(m.at("sample"));
        if (m.at("line") != "n/a") {
            const size_t k = code_of_row.at(std::stoul(m.at("line")) - 2);
            const long marker = t.truth.marker_of_code[k];
            ++codes;
            EXPECT_EQ(m.at("status"), marker >= 0 ? "matched" : "lost") << "code " << k;
            EXPECT_EQ(std::stoi(m.at("code")), s.sent[k].code);
            // `late` is n/a for a lost code, "1" for a late one and "0" for any other matched
            // code.
            EXPECT_EQ(m.at("late"), marker < 0             ? "n/a"
                                    : delivered_late(t, k) ? "1"
                                                           : "0")
                << "code " << k;
            if (marker >= 0) {
                EXPECT_EQ(sample, t.track.markers[static_cast<size_t>(marker)].sample);
            }
            // Latency is checked only for matched codes whose true latency is finite, to within
            // one sample period (1e3 / fs ms).
            if (marker >= 0 && std::isfinite(t.latency_ms[k])) {
                EXPECT_NEAR(std::stod(m.at("photodiode_latency_ms")), t.latency_ms[k], 1e3 / fs)
                    << "code " << k;
                ++latencies;
            }
        } else {
            // A row with no line is an extra marker; it must sit exactly on a true marker's
            // sample.
            ASSERT_TRUE(marker_at.count(sample)) << sample;
            ++extras;
            EXPECT_EQ(m.at("late"), "n/a");
            EXPECT_EQ(m.at("status"), eeg::status_name(t.truth.marker_status[marker_at[sample]]))
                << "marker at " << sample;
        }
    }
    // Every code row and extra row was seen, so the table holds no rows beyond the truth.
    EXPECT_EQ(codes, truth.sent);
    EXPECT_EQ(extras, truth.bounce + truth.held + truth.unknown);
    if (ro.photodiode) {
        // More than 250 latencies must have been checked, so the photodiode comparison covers most
        // coded frames.
        EXPECT_GT(latencies, 250) << "the coded frames' latencies against the truth";
        EXPECT_EQ(row.at("photodiode_found"), row.at("photodiode_frames"));
    }

    // every row inside the recording (a segment's data), its onset where the recorder's
    // clock puts it, in the markers' convention
    const std::string stem = dir_ + "/bids/sub-P01/eeg/sub-P01_task-reversal_events";
    const auto events = table(stem + ".tsv");
    expect_levels_described(events, file_text(stem + ".json"));
    const eeg_sim::Recorder &r = ro.recorder;
    // The gap between the true offset and the recorder's own offset, added to every expected
    // onset.
    const double convention = t.offset_s - r.offset_s;
    size_t inside = 0;
    for (size_t i = 0; i < s.rows.size(); ++i) {
        const double t_s = s.rows[i].onset_s;
        // A pause counts only when it ends after it starts, and rows inside it have no data.
        const bool paused = r.pause_to_s > r.pause_from_s;
        if (paused && t_s >= r.pause_from_s && t_s < r.pause_to_s)
            continue; // nothing was recorded
        const double offset =
            paused && t_s >= r.pause_to_s ? t.truth.segment_offset_s[1] : r.offset_s;
        // With 40 ppm drift, t = 100 s maps to the offsets plus 100.004 s on the recorder's clock.
        const double truly = offset + convention + (1 + r.drift_ppm * 1e-6) * t_s;
        // Rows before the first sample or at or past the last one are expected to be left out of
        // the events.
        if (truly < 0 || truly * fs >= t.samples - 1)
            continue;
        ASSERT_LT(inside, events.size());
        const auto &e = events[inside++];
        char onset[32];
        // `torvex_onset` must equal the session onset printed with six decimals.
        snprintf(onset, sizeof onset, "%.6f", t_s);
        EXPECT_EQ(e.at("torvex_onset"), onset);
        // The tolerance grows with time: 0.5 ms plus 1 µs per second, so 1 ms at t = 500 s.
        EXPECT_NEAR(std::stod(e.at("onset")), truly, 0.5e-3 + 1e-6 * t_s) << "row " << i;
        // `sample` is the onset times fs, within half a sample plus a small rounding slack.
        EXPECT_NEAR(std::stod(e.at("sample")), std::stod(e.at("onset")) * fs, 0.5 + 2e-3);
        EXPECT_EQ(e.at("trial_type"), s.rows[i].event);
        const auto k = code_of_row.find(i);
        // The expected marker value is "none" for a row with no code; otherwise late takes
        // precedence over matched, and any code left over is lost.
        EXPECT_EQ(e.at("marker"), k == code_of_row.end()                   ? "none"
                                  : delivered_late(t, k->second)           ? "late"
                                  : t.truth.marker_of_code[k->second] >= 0 ? "matched"
                                                                           : "lost");
    }
    // The events hold exactly the rows found inside the recording, no more.
    EXPECT_EQ(inside, events.size());
    // More than three quarters of the rows must lie inside, so the check cannot pass on a nearly
    // empty table.
    EXPECT_GT(inside, s.rows.size() * 3 / 4);
}

// Each instance is named by its case's `name`, which must therefore be a valid test name.
INSTANTIATE_TEST_SUITE_P(Recordings, EegTruth, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
