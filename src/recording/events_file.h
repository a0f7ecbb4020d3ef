// The events file beside the trial data file: one tab-separated row per frame that came
// on the display and per press of the space bar or F6, each with its onset in seconds
// since the run's first frame, in the shape of a BIDS events file; and its JSON sidecar,
// which describes every column and holds the run's anchors (clocks, display, priority,
// configuration). Rows are appended and synced after each trial's record.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/experiment_state.h"
#include "common/trigger_port.h"
#include "recording/column_doc.h"

// What a row is.
enum EventKind {
    EVENT_INSTRUCTION,
    EVENT_WAIT,
    EVENT_FIXATION,
    EVENT_FADE,
    EVENT_PICTURE,
    EVENT_BLANK,
    EVENT_FEEDBACK,
    EVENT_CLOSING_BLANK,
    EVENT_PRESS_SPACE,
    EVENT_PRESS_F6,
};

// A context value that does not apply (written n/a).
constexpr int EVENT_NOT_APPLICABLE = INT_MIN;

// The events file's columns: EVENTS_COLUMNS, then EVENTS_TRIGGER_COLUMNS where the run
// sends trigger codes (trigger_settings names a port).
std::vector<ColumnDoc> events_file_columns();

// "data//<id>_events.tsv" and "data//<id>_events.json".
std::string events_path(const char *id);
std::string events_sidecar_path(const char *id);

// True when anything at all is at either path of identifier `id`.
bool events_files_exist(const char *id);

// Creates the subject's two files where nothing is at either path: the table with its
// header line, the sidecar empty until write_events_sidecar. Returns false, leaving
// nothing of its own behind, when something is at either path. Any other failure
// removes what it made and stops with "Cannot open data file for writing <path>".
// `undo` (may be null) runs whenever it does not succeed, before it stops or returns:
// the caller's files made just before go again with it.
bool create_events_files(void (*undo)());

// Removes both files of the subject (made by create_events_files, before any trial).
void remove_events_files();

// The context of the rows from here on: the phase (the data file's PHASE value, or
// EVENT_NOT_APPLICABLE), and the trial (counted over the run, its TRL and STIM) until
// end_event_trial. Presses already made are filed under the context before.
void set_event_phase(int phase_column);
void set_event_trial(int trial, int trl, int stim);
void end_event_trial();

// Files a frame that came on the display (the run's first frame sets its origin), or
// each of several in turn.
void note_frame(EventKind kind, const FrameOnset &onset);
void note_frames(EventKind kind, const std::vector<FrameOnset> &onsets);

// Files the code written for the press of the space bar at `press_ns` (its time as the
// input handling recorded it) on that press's row; where the press has no record, a
// press row of its own at `press_ns` carries it.
void note_press_trigger(int64_t press_ns, const TriggerWrite &write);

// The newest picture row's response time: `press_ns` minus its onset (0 for a press made
// before it).
void note_response_time(int64_t press_ns);

// Appends and syncs every row that is complete: all rows before the newest frame, whose
// duration is known once the next frame has come. Stops with "Cannot open data file for
// writing <path>" when that fails, the file cut back to the rows before.
void append_event_rows();

// At the end of the run: the last frame lasted until `end_ns`; appends all rows left.
void finish_event_rows(int64_t end_ns);

// The run's anchors and setting for the sidecar.
struct EventsSidecar {
    int64_t first_frame_monotonic_ns; // the first frame's onset, CLOCK_MONOTONIC
    int64_t first_frame_realtime_ns;  // the same moment on CLOCK_REALTIME
    DisplayReport display;
    std::string scheduling_priority; // as the program said it on standard error
    ExperimentConfig config;
    TriggerSettings trigger; // the port, the pulse, the codes and the patch (kind none:
                             // the sidecar says nothing of triggers)
};

// The sidecar's JSON text: every column described, then the anchors.
std::string events_sidecar_text(const EventsSidecar &sidecar);

// Writes the sidecar into the file create_events_files made, synced. Stops with
// "Cannot open data file for writing <path>" when that fails.
void write_events_sidecar(const EventsSidecar &sidecar);

// The first frame's onset, CLOCK_MONOTONIC ns; -1 before it.
int64_t events_origin_ns();

// Forgets every waiting row, the origin and the context, as at the start of a run.
void reset_event_rows();
