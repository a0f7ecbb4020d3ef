// A study with EEG for the tests and the benchmarks: a subject's session written as
// torvex writes it (its trial data file, its events file with the trigger columns and the
// sidecar), and a recording of that session by an amplifier on a clock of its own
// (tests/support/eeg_timeline's recorder: offset, drift, jitter, losses, bounces, lines
// held high, a pause), written by the tests' recording writer as BrainVision, BDF or EDF+,
// with a photodiode lit a known latency after each coded frame. The truth comes back
// beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analyse/eeg/marker_sync.h"
#include "recording_writer.h"
#include "support/eeg_timeline.h"

namespace eeg_study {

// What a session holds.
struct SessionOptions {
    std::string id = "P01";
    int trials = 40;
    unsigned seed = 1;
    double refresh_ms = 1000.0 / 60;
    bool fixation_codes = true;     // fixation 10 (50 on the first); false: none (so that
    bool feedback_codes = true;     // feedback 40/41; false: none   the same picture code repeats)
    std::vector<int> failed_trials; // trials whose picture code's write failed
};

// One row of the events file as written.
struct SessionRow {
    double onset_s;
    std::string event;
    int trial;           // 0: n/a
    int code;            // 0: n/a
    double written_s;    // trigger_onset
    std::string trigger; // sent, failed, "" for none
};

struct Session {
    std::string id;
    std::string data_path, events_path, sidecar_path;
    std::vector<SessionRow> rows;    // every row after the header, in order
    std::vector<eeg::SentCode> sent; // the codes on the lines (row: index into rows)
    double refresh_s = 0;
};

// Writes `folder`/<id>data.txt, <id>_events.tsv and <id>_events.json.
Session write_session(const std::string &folder, const SessionOptions &options);

enum class Format { brainvision, bdf, edf };

struct RecordingOptions {
    Format format = Format::brainvision;
    fixture::BrainVisionOptions brainvision;
    uint32_t bdf_held_high = 0; // BDF: Status lines reading 1 throughout (0xFF00)
    eeg_sim::Recorder recorder; // its clock, losses, bounces ... (held_high: BrainVision's
                                // own idle markers)
    int eeg_channels = 2;
    bool photodiode = false;             // a channel "Photodiode" lit on every coded frame
    double photodiode_latency_ms = 13.7; // after the frame's onset on the recorder's clock
    bool photodiode_inverted = false;    // white reads low
};

// What the recording truly holds.
struct RecordingTruth {
    std::string header;     // the path written (.vhdr, .bdf, .edf)
    eeg_sim::Truth truth;   // per sent code and per marker
    eeg::MarkerTrack track; // the markers as written
    double offset_s = 0;    // the line's offset in the markers' convention
    double drift_ppm = 0;
    int64_t samples = 0;
    // per sent code that marks a frame and is recorded: its photodiode latency from its
    // marker (or, lost, from where the line puts it), ms; NaN otherwise
    std::vector<double> latency_ms;
};

// Writes the recording of `session` at `stem` (the extension added by its format).
RecordingTruth write_recording(const std::string &stem, const Session &session,
                               const RecordingOptions &options);

} // namespace eeg_study
