// The study's EEG recordings joined to its subjects: each recording read, matched by its
// markers to the subject whose trigger codes it holds (whatever its file is called),
// every row of that subject's events file placed in the recording's time through the
// clocks' line, and the photodiode on the trigger patch measured against each coded
// frame. What the tables, the BIDS-EEG dataset and the report's EEG page are made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyse/eeg/marker_sync.h"
#include "analyse/eeg/photodiode.h"
#include "analyse/eeg/recording.h"
#include "analyse/input/events_file.h"
#include "analyse/measures/analysed_subject.h"

// What became of an events row's code in the recording.
enum class RowMarker {
    none,    // no code went onto the lines for it (none due, failed, logged)
    matched, // its code's marker is there
    late,    // its code's marker is there, delivered late (eeg::CodeOutcome::late)
    lost,    // its code was sent while the recording ran, and no marker shows it
};

// "none", "matched", "late", "lost".
const char *row_marker_name(RowMarker marker);

// One row of the subject's events file in the recording's time.
struct RowTime {
    bool inside = false;   // its onset lies within the recording's data (a segment's
                           // samples): only those rows go into the recording's events
    int segment = -1;      // the segment the line puts it in
    double seconds = 0;    // its onset in seconds from the data's first sample
    int64_t sample = 0;    // the nearest sample, 0-based
    double duration_s = 0; // its duration on the recording's clock; NaN for a press
    RowMarker marker = RowMarker::none;
    long code = -1;                   // its sent code's index (EegRecording::sent), or -1
    std::optional<double> latency_ms; // the photodiode's onset minus the frame's marker
};

// The photodiode of one recording.
struct PhotodiodeMeasure {
    bool measured = false; // the channel was there and showed two levels
    long channel = -1;     // its index among the recording's channels; -1: not there
    double frame_s = 0;    // the refresh interval its short pulses are judged by
    size_t frames = 0;     // coded frames looked for (inside the recording)
    eeg::PhotodiodeResult result;
};

// One recording matched to a subject.
struct EegRecording {
    eeg::Recording recording;
    size_t subject = 0;         // index into the analysed subjects
    int run = 0;                // its place among its subject's recordings in time (1, 2 ...); 0
                                // when the subject has only this one
    std::vector<EventRow> rows; // the subject's events file, every row
    std::vector<eeg::SentCode> sent;  // its codes that went onto the lines; row: into rows
    eeg::MarkerTrack track;           // the recording's trigger markers as matched
    std::vector<size_t> track_marker; // per track marker, its index in recording.markers
    eeg::SyncResult sync;
    std::vector<RowTime> times; // per row
    size_t codes_inside = 0;    // sent codes the line puts inside the recording's data
    size_t codes_lost = 0;      // those among them without a marker
    size_t rows_inside = 0;     // rows inside the data
    PhotodiodeMeasure photodiode;
    std::vector<std::string> warnings; // each "FILE: what", said on standard error too
};

struct EegStudy {
    size_t found = 0;                  // recordings the --eeg paths gave
    std::vector<EegRecording> matched; // by subject, then run
    std::vector<std::string> left_out; // each recording left out and why ("FILE: reason")
    std::vector<std::string> warnings; // of the study (a subject's events unreadable, ...)
    std::string photodiode;            // the channel asked for, or ""
};

// The recordings the `paths` name (each a recording or a folder searched with its
// subfolders), each file once, leaving out those under `skip` (the BIDS folder written
// to, where a run before put its copies). Returns "" or the usage problem: a path that
// is missing or no recording, a folder without any.
std::string gather_recordings(const std::vector<std::string> &paths, const std::string &skip,
                              std::vector<std::string> &found);

// Reads every recording of `paths` and matches it to one of `subjects` (sorted, their
// events files read), on every core: a faulty recording, one without trigger markers, one
// that matches no subject's codes or two alike, and two that hold the same codes of one
// subject are left out with the reason; a recording named like another subject than the
// one whose codes it holds is warned about. With `photodiode` named, that channel's
// onsets are paired with the coded frames. Every reason and warning is said on standard
// error in the order of `paths`.
EegStudy match_recordings(const std::vector<std::string> &paths,
                          const std::vector<AnalysedSubject> &subjects,
                          const std::string &photodiode);
