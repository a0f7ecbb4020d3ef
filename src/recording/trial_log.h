// The trial data file: one tab-separated line per completed trial, reopened, appended
// and closed (and synced to disk) for every trial.
#pragma once

#include <string>

// What the phase loop hands on for one completed trial.
struct TrialRecord {
    int phase_index;      // 0 practice .. extinction_phase
    int trial_index;      // index within the phase, from 0
    int stimulus;         // stimulus number 0..5
    int response_window;  // ms
    int responded;        // 0 or 1
    int correct;          // 0 or 1
    int score;            // running score after this trial
    int response_time_ms; // ms
};

// The file's first line: the ten column names joined by TABs, with its line end.
extern const char TRIAL_LOG_HEADER[];

// "data//<id>data.txt", whole for any identifier length.
std::string trial_log_path(const char *id);

// "PRAC", "REV", "tEXT" or "EXT" for a phase index, by its kind (phase_kind.h) under
// the configured phase numbering.
const char *phase_label(int phase_index);

// Creates the subject's file with its header line and returns true. Returns false, having
// touched nothing, when anything already exists at the path (a file, a directory, a
// symbolic link, dangling or not): the identifier is then used. Any other failure stops
// with "Cannot open data file for writing <path>", the half-made file removed again.
bool create_trial_log();

// Removes the subject's file again (made by create_trial_log, before any trial): used
// when the subject's other files cannot be made.
void remove_trial_log();

// Appends one record line and makes it durable before returning. Returns only on
// success; otherwise stops with "Cannot open data file for writing <path>", the file
// cut back to the records before this one when the line could not be written whole.
void append_trial_record(const TrialRecord &record);
