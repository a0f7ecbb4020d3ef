// The events file torvex writes beside a subject's data file (<id>_events.tsv, one row
// per frame change and key press, with its JSON sidecar <id>_events.json), read and
// matched to the data file's records: each trial's picture onset and precise response
// time, the phases F6 cut short, the run's first frame in calendar time and the
// configuration in force.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyse/input/subject_data.h"

// The picture row of one trial.
struct EventsTrial {
    int phase;                             // the data file's PHASE of the trial
    std::string onset;                     // seconds since the run's first frame, as written
    std::optional<double> response_time_s; // the press minus the onset; empty without a press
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
};

// Reads the events file beside `subject`'s data file (loaded already) into `events`.
// Returns "" when there is none or it was read; otherwise "path:line: reason" (line 0
// for the file as a whole), `events` left empty: the subject is then analysed without
// it. A last line without its line end is left off (a warning in `warnings`); so is a
// missing or empty sidecar, which leaves the date and the configuration unknown.
std::string load_events(const Subject &subject, SubjectEvents &events,
                        std::vector<std::string> &warnings);
