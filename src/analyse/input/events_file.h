// The events file torvex writes beside a subject's data file (<id>_events.tsv, one row
// per frame change and key press, with its JSON sidecar <id>_events.json), read and
// matched to the data file's records: each trial's picture onset and precise response
// time, the phases F6 cut short, the run's first frame in calendar time, the
// configuration in force, how the frames came on the display (missed refreshes, onsets
// without Present, the start-up refresh check, the priority) and, in a run that sent
// EEG trigger codes, what became of them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analyse/input/subject_data.h"

// The picture row of one trial.
struct EventsTrial {
    int phase;                             // the data file's PHASE of the trial
    std::string onset;                     // seconds since the run's first frame, as written
    std::optional<double> response_time_s; // the press minus the onset; empty without a press
    double duration_s = 0;                 // until the next frame (the blank after the window)
};

// The five settings as the program stored them (the sidecar's Configuration).
struct EventsConfiguration {
    int trial_duration_1 = 0; // ms
    int trial_duration_2 = 0; // ms
    int max_trials = 0;
    int num_reversals = 0;
    int criterion_correct = 0; // K
    int criterion_window = 0;  // N
};

// What the trigger columns (value, trigger_onset, trigger) of a run that sent EEG trigger
// codes give; `recorded` is false for an events file without them (a run without a
// TriggerPort line, or written before the program had them).
struct EventsTriggers {
    bool recorded = false;
    long sent = 0;                  // rows whose code went out for its whole pulse
    long shortened = 0;             // went out, its pulse ended early by the next code's 0
    long failed = 0;                // the write failed: the EEG lacks these markers
    long logged = 0;                // a dry run (TriggerPort log): decided and timed, nothing sent
    std::string first_failed_onset; // the first failed row's onset, as written; "" if none
    std::string first_failed_event; // and its event
    std::vector<double> delays_ms;  // trigger_onset - onset of each row with both, in order
    std::map<int, std::string> codes; // the sidecar's TriggerCodes: code -> event; empty
                                      // without them
    std::string port;                 // the sidecar's TriggerPort ("serial", ...), or ""
    std::string device;               // the sidecar's TriggerDevice, or "" (none: log)
    std::optional<int> pulse_ms;      // the sidecar's TriggerPulseMs
};

// How the run's frames came on the display: counted over the frame rows, and what the
// sidecar says of the start-up check and the priority (empty where it does not say: an
// older sidecar, or nothing measured).
struct EventsDisplay {
    long frames = 0;                     // frame rows
    long missed = 0;                     // frame rows with missed 1: a later refresh than asked for
    long missed_pictures = 0;            // picture rows among them
    long xsync_frames = 0;               // frame rows whose onset_source is xsync
    std::optional<bool> present_used;    // PresentUsed
    std::optional<bool> composited;      // Composited
    std::optional<bool> refresh_regular; // RefreshRegular (null: not measured)
    std::optional<double> refresh_interval_ms; // RefreshIntervalMs
    std::optional<double> refresh_sd_ms;       // RefreshIntervalSDMs
    std::string scheduling_priority;           // SchedulingPriority as the program said it
};

// What a subject's events file gives; `present` is false, and everything else empty,
// for a subject without one and for one whose events file was left out.
struct SubjectEvents {
    bool present = false;
    std::string tsv_path;
    std::string json_path;
    size_t kept_bytes = 0;             // the rows taken: a last line cut short is left off
    std::vector<EventsTrial> trials;   // trial k (k-th record) at index k - 1; may hold one
                                       // more than the records (a trial F6 ended) or one less
                                       // (rows not yet written when the run stopped)
    std::vector<int> phases_cut_by_f6; // PHASE of each phase F6 held at a trial's start ended
    int trial_ended_by_f6 = 0;         // trial whose response window F6 ended (no record), or 0
    std::string first_frame_time;      // ISO 8601 UTC; empty when the sidecar gives none
    std::optional<EventsConfiguration> configuration;
    std::string anchors_json; // the sidecar's keys other than the columns', as a JSON object
    EventsTriggers triggers;
    EventsDisplay display;
};

// One row of an events file with its text: what the EEG import takes of every frame and
// press (its onset, the code it sent and what became of it) and the row it copies.
struct EventRow {
    long line = 0;                         // in the file, the header being line 1
    std::string text;                      // the row as written, without its line end
    double onset_s = 0;                    // seconds since the run's first frame
    std::optional<double> duration_s;      // until the next frame; empty for a press (n/a)
    std::string event;                     // instruction, fixation, picture, press_space, ...
    int trial = 0;                         // the trial counted over the run; 0 outside a trial
    std::optional<int> value;              // the trigger code; empty: none due (or no column)
    std::optional<double> trigger_onset_s; // when it was written; empty where none was
    std::string trigger;                   // sent, shortened, failed, logged; "" where none
};

// Reads the events file beside `subject`'s data file (loaded already) into `events`.
// Returns "" when there is none or it was read; otherwise "path:line: reason" (line 0
// for the file as a whole), `events` left empty: the subject is then analysed without
// it. A last line without its line end is left off (a warning in `warnings`); so is a
// missing or empty sidecar, which leaves the date and the configuration unknown. Both
// the events file with the trigger columns and the one without are read.
std::string load_events(const Subject &subject, SubjectEvents &events,
                        std::vector<std::string> &warnings);

// Reads every row of the events file load_events read into `events` (present) again, the
// same checks made, up to the rows it kept. Returns "" with `rows` filled in file order,
// or "path:line: reason" where the file no longer reads as it did (changed since).
std::string load_event_rows(const SubjectEvents &events, std::vector<EventRow> &rows);
