// The EEG study files for the tests (see eeg_study.h): a session's rows laid out frame by
// frame as torvex writes them, its three files, and its recording written through the
// tests' writer from the recorder's markers, with the photodiode's trace.
#include "support/eeg_study.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "recording/events_columns.h"

namespace eeg_study {

namespace {

// With no press the response time is the whole window, so the record's RT column reads 1000 and
// the blank follows the picture after exactly 1 s.
constexpr double WINDOW_S = 1.0;       // both response windows: DUR 1
// The written time of a code is its row's onset plus this lag: 0.1 ms after a frame, 0.6 ms after
// a press, so a fixation at 3.7 s is written at 3.7001.
constexpr double FRAME_WRITE_S = 1e-4; // a frame's code follows its onset
constexpr double PRESS_WRITE_S = 6e-4; // a press's code follows the press
// Starting value of the frame counter column; each frame row advances it by its duration in
// refresh intervals, and press rows leave it unchanged.
constexpr int FIRST_MSC = 48210;

// One row as the events file writes it.
struct Row {
    // A press row is the only kind with negative duration, which is what frame() tests.
    double onset, duration; // duration < 0: n/a (a press)
    std::string event;
    int trial = 0, stim = -1;
    double response_time = -1; // < 0: n/a
    int code = 0;
    bool failed = false;
    bool frame() const { return duration >= 0; }
};

// Six decimals, as the events file shows times; write_session parses this text back so sent times
// equal the file's exactly.
std::string seconds(double s) {
    char text[32];
    snprintf(text, sizeof text, "%.6f", s);
    return text;
}

// Columns that do not apply to a row read "n/a" instead of a number.
std::string cell(int value, bool known) {
    return known ? std::to_string(value) : "n/a";
}

// The rows of a session and the data file's records.
void lay_out(const SessionOptions &o, std::vector<Row> &rows, std::string &records) {
    // Seeded from the options, so the same options always lay out the same trials, presses and
    // response times.
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double frame = o.refresh_ms / 1000;
    // Opening rows before the first trial: a blank, the instruction, and a space press at 2.31 s;
    // all have trial 0, so their trial columns read n/a.
    rows = {{0, 1.266612, "blank"}, {1.266612, 2.433388, "instruction"}};
    rows.push_back({2.31, -1, "press_space"});
    double t = 3.7;
    int total = 0;
    for (int trial = 1; trial <= o.trials; ++trial) {
        // A trial is go with probability 0.5; a press comes with 0.8 on go and 0.2 on no-go, at
        // 0.25 to 0.85 s, and is correct when press and go agree.
        const bool go = unit(rng) < 0.5;
        const bool press = unit(rng) < (go ? 0.8 : 0.2);
        const double rt = press ? 0.25 + 0.6 * unit(rng) : WINDOW_S;
        const int stim = go ? 0 : 1;
        const bool correct = go == press;
        total += correct ? 1 : 0;
        // The picture follows 1 s of fixation, one blank frame and four fade frames: with 16.667
        // ms frames, t + 1.0833 s.
        const double picture = t + 1.0 + 5 * frame;
        // A press ends the picture 0.5 ms after it; with no press the picture lasts the full
        // window.
        const double blank = picture + rt + (press ? 0.0005 : 0);
        const double feedback = blank + 1.0;
        auto add = [&](double onset, double until, const char *event, int code) {
            Row row{onset, until - onset, event, trial, stim};
            row.code = code;
            rows.push_back(row);
        };
        // The first trial's fixation carries 50 and later ones 10; with fixation codes off the
        // code is 0, so no trigger is written.
        add(t, t + 1.0, "fixation", o.fixation_codes ? (trial == 1 ? 50 : 10) : 0);
        add(t + 1.0, t + 1.0 + frame, "blank", 0);
        for (int step = 0; step < 4; ++step)
            add(t + 1.0 + (1 + step) * frame, t + 1.0 + (2 + step) * frame, "fade", 0);
        add(picture, blank, "picture", go ? 20 : 21);
        // rows.back() is the picture row here, so only the picture's code of a listed trial is
        // marked failed.
        for (int failed : o.failed_trials)
            rows.back().failed = rows.back().failed || failed == trial;
        // The press row is pushed right after the picture row and before the following blank,
        // matching their onsets.
        if (press) {
            rows.back().response_time = rt;
            Row row{picture + rt, -1, "press_space", trial, stim};
            row.code = 30;
            rows.push_back(row);
        }
        add(blank, feedback, "blank", 0);
        add(feedback, feedback + 1.5, "feedback", o.feedback_codes ? (correct ? 40 : 41) : 0);
        add(feedback + 1.5, feedback + 2.0, "closing_blank", 0);
        t = feedback + 2.0;
        char record[160];
        // Record columns: id, trial, -1, PRAC, stim, 1, press flag, COR or INC, $ and the running
        // count of correct trials, then RT in whole ms (rt 0.4137 s gives 414).
        snprintf(record, sizeof record, "%s\t%d\t-1\tPRAC\t%d\t1\t%d\t%s\t$%d\t%d\n", o.id.c_str(),
                 trial, stim, press ? 1 : 0, correct ? "COR" : "INC", total,
                 press ? static_cast<int>(std::lround(rt * 1000)) : 1000);
        records += record;
    }
    // After the last trial a 0.5 s fade carries code 60; its trial is 0, so its trial columns read
    // n/a.
    Row end{t, 0.5, "fade"};
    end.code = 60;
    rows.push_back(end);
}

// The sidecar: the columns described and the run's anchors as torvex writes them.
std::string sidecar_text(const SessionOptions &o) {
    // The column description comes from the same column set as the events header below, so the two
    // always agree.
    nlohmann::ordered_json json = sidecar_object(events_columns_with(true));
    json["FirstFrameTime"] = "2024-03-05T14:02:11.250000Z";
    json["FirstFrameMonotonicTime"] = 81234.5;
    json["RefreshIntervalMs"] = o.refresh_ms;
    json["RefreshIntervalSDMs"] = 0.004;
    json["RefreshRegular"] = true;
    json["PresentUsed"] = true;
    json["Composited"] = false;
    json["SchedulingPriority"] = "SCHED_FIFO 10";
    json["Configuration"] = {{"TrialDuration1", 1000},
                             {"TrialDuration2", 1000},
                             {"MaxTrials", o.trials},
                             {"NumReversals", 1},
                             {"Criteria", {8, 10}}};
    json["TriggerPort"] = "serial";
    json["TriggerDevice"] = "/dev/ttyUSB0";
    json["TriggerPulseMs"] = 10;
    // Codes switched off are listed as 0, the same value the matching rows carry.
    json["TriggerCodes"] = {{"picture_go", 20},
                            {"picture_nogo", 21},
                            {"feedback_correct", o.feedback_codes ? 40 : 0},
                            {"feedback_incorrect", o.feedback_codes ? 41 : 0},
                            {"press", 30},
                            {"fixation", o.fixation_codes ? 10 : 0},
                            {"phase_start", o.fixation_codes ? 50 : 0},
                            {"run_end", 60}};
    // Indented by two spaces and ended with a newline.
    return json.dump(2) + "\n";
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The stream state is checked after the write, so a failed open or short write throws instead
    // of leaving a partial file unnoticed.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

Session write_session(const std::string &folder, const SessionOptions &o) {
    std::vector<Row> rows;
    std::string records;
    lay_out(o, rows, records);
    Session session;
    session.id = o.id;
    session.refresh_s = o.refresh_ms / 1000;
    session.data_path = folder + "/" + o.id + "data.txt";
    session.events_path = folder + "/" + o.id + "_events.tsv";
    session.sidecar_path = folder + "/" + o.id + "_events.json";
    write_file(session.data_path,
               "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n" + records);
    std::string events = tsv_header(events_columns_with(true));
    int msc = FIRST_MSC;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        const bool in_trial = r.trial > 0;
        const double written = r.onset + (r.frame() ? FRAME_WRITE_S : PRESS_WRITE_S);
        const std::string trigger = r.code == 0 ? "" : r.failed ? "failed" : "sent";
        // Columns per row: onset, duration, event, trial, -1, trial, stim, frame counter, present,
        // 0, response time, code, written time, trigger status; press rows get n/a in all frame
        // columns.
        events += seconds(r.onset) + "\t" + (r.frame() ? seconds(r.duration) : "n/a") + "\t" +
                  r.event + "\t" + cell(r.trial, in_trial) + "\t" + cell(-1, in_trial) + "\t" +
                  cell(r.trial, in_trial) + "\t" + cell(r.stim, in_trial) + "\t" +
                  cell(msc, r.frame()) + "\t" + (r.frame() ? "present" : "n/a") + "\t" +
                  (r.frame() ? "0" : "n/a") + "\t" +
                  (r.response_time >= 0 ? seconds(r.response_time) : "n/a") + "\t" +
                  cell(r.code, r.code != 0) + "\t" +
                  (r.code != 0 && !r.failed ? seconds(written) : "n/a") + "\t" +
                  (trigger.empty() ? "n/a" : trigger) + "\n";
        // A 1 s fixation at 16.667 ms advances the counter by 60 and a one-frame blank by 1; the
        // minimum of 1 keeps the 0.5 s end fade and any short frame from standing still.
        if (r.frame())
            msc += std::max(1, static_cast<int>(std::lround(r.duration / session.refresh_s)));
        session.rows.push_back({r.onset, r.event, r.trial, r.code, written, trigger});
        if (trigger == "sent")
            session.sent.push_back({std::stod(seconds(written)), r.code, i});
    }
    write_file(session.events_path, events);
    write_file(session.sidecar_path, sidecar_text(o));
    return session;
}

RecordingTruth write_recording(const std::string &stem, const Session &session,
                               const RecordingOptions &o) {
    RecordingTruth out;
    const eeg_sim::Recorder &rec = o.recorder;
    out.track = eeg_sim::record(session.sent, rec, out.truth);
    out.drift_ppm = rec.drift_ppm;
    // The recorder's offset plus half its jitter in seconds and half a sample period; at 1000 Hz
    // with no jitter, offset_s + 0.0005.
    out.offset_s = rec.offset_s + rec.jitter_ms / 2e3 + 0.5 / rec.fs;
    fixture::Recording r;
    r.sampling_frequency = rec.fs;
    r.samples = out.track.samples;
    // Rounded up to a whole number of one-second records: at fs 512, 1000 samples become 1024.
    if (o.format != Format::brainvision) { // whole records of a second
        const int64_t record = static_cast<int64_t>(rec.fs);
        r.samples = (r.samples + record - 1) / record * record;
    }
    out.samples = r.samples;
    r.channels = fixture::standard_channels(o.eeg_channels);
    // The last standard channel is dropped; a Photodiode channel is added below only when
    // requested.
    r.channels.pop_back(); // the square wave: a photodiode of its own below, or none
    const std::vector<eeg::RecordedMarker> &m = out.track.markers;
    // Pulse length in samples, at least 1: 10 ms at 1000 Hz gives 10.
    const int64_t pulse = std::max<int64_t>(1, std::llround(rec.pulse_ms * rec.fs / 1000));
    for (size_t i = 0; i < m.size(); ++i) {
        // Each marker's pulse is cut short at the next marker, or at the recording's end for the
        // last, but never below one sample.
        const int64_t until = i + 1 < m.size() ? m[i + 1].sample : r.samples;
        r.markers.push_back({m[i].sample, m[i].code,
                             std::max<int64_t>(1, std::min(pulse, until - m[i].sample)), ""});
    }
    // A second segment start gives one gap at that sample, as long as the recorder's pause.
    if (out.track.segment_starts.size() > 1)
        r.gaps.push_back({out.track.segment_starts[1], rec.pause_to_s - rec.pause_from_s});
    // Latencies stay NaN unless a photodiode is drawn and the code has both a marker and a white
    // onset.
    out.latency_ms.assign(session.sent.size(), std::nan(""));
    if (o.photodiode) {
        if (rec.pause_to_s > rec.pause_from_s || rec.drift_change_ppm_per_hour != 0)
            throw std::runtime_error("the photodiode is drawn on a straight clock without pauses");
        // Session seconds to recording seconds: offset plus drift; with 20 ppm, t = 100 s maps to
        // offset + 100.002 s.
        const auto clock = [&](double t) { return rec.offset_s + (1 + rec.drift_ppm * 1e-6) * t; };
        std::vector<std::pair<double, double>> white;
        std::vector<double> onset_of_code(session.sent.size(), std::nan(""));
        for (size_t i = 0; i < session.rows.size(); ++i) {
            const SessionRow &row = session.rows[i];
            // Only rows carrying a code turn the diode white; presses are skipped, since the
            // screen does not change with them.
            if (row.code == 0 || row.event == "press_space")
                continue;
            // The white patch lasts until the next row that is not a press, or 0.5 s after onset
            // for the final row.
            size_t next = i + 1;
            while (next < session.rows.size() && session.rows[next].event == "press_space")
                ++next;
            const double off =
                next < session.rows.size() ? session.rows[next].onset_s : row.onset_s + 0.5;
            const double lag = o.photodiode_latency_ms / 1000;
            white.push_back({clock(row.onset_s) + lag, clock(off) + lag});
            // Every sent code from this row gets the row's white onset; failed codes are not in
            // sent and get none.
            for (size_t k = 0; k < session.sent.size(); ++k)
                if (session.sent[k].row == i)
                    onset_of_code[k] = clock(row.onset_s) + lag;
        }
        eeg_sim::Trace trace;
        trace.fs = rec.fs;
        // Inverted swaps the dark and white levels.
        trace.low = o.photodiode_inverted ? 1200 : 50;
        trace.high = o.photodiode_inverted ? 50 : 1200;
        trace.noise = 10;
        // Shared so the channel's sample function can outlive this scope and still read the trace.
        auto values = std::make_shared<std::vector<double>>(
            eeg_sim::photodiode_trace(trace, white, r.samples));
        fixture::Channel pd;
        pd.name = "Photodiode";
        pd.wave.custom = [values](int64_t sample) {
            return (*values)[static_cast<size_t>(sample)];
        };
        r.channels.push_back(pd);
        // Latency is white onset minus marker time in ms; codes with no marker (index below 0)
        // keep NaN.
        for (size_t k = 0; k < session.sent.size(); ++k) {
            const long marker = out.truth.marker_of_code[k];
            if (marker >= 0 && std::isfinite(onset_of_code[k]))
                out.latency_ms[k] =
                    (onset_of_code[k] -
                     static_cast<double>(m[static_cast<size_t>(marker)].sample) / rec.fs) *
                    1e3;
        }
    }
    // BrainVision is given the bare stem, while BDF and EDF get their extension added here.
    switch (o.format) {
    case Format::brainvision:
        out.header = fixture::write_brainvision(stem, r, o.brainvision);
        break;
    case Format::bdf: {
        fixture::BdfOptions bdf;
        bdf.held_high = o.bdf_held_high;
        out.header = fixture::write_bdf(stem + ".bdf", r, bdf);
        break;
    }
    case Format::edf:
        out.header = fixture::write_edf(stem + ".edf", r);
        break;
    }
    return out;
}

} // namespace eeg_study
