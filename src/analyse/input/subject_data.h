// One subject's trial data as the analysis reads it: the data file checked line by
// line against the format, the phase layout worked out from its PHASE and LABEL
// columns, and how its summary file compares with the summary its data give.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/experiment_state.h"

// One record of a checked data file, in the order the trials ran.
struct Trial {
    int trial;            // TRL, from 1 within the phase
    int phase;            // PHASE: phase index - 1 (-1 practice)
    int stimulus;         // STIM, 0..5
    int duration_s;       // DUR, whole seconds
    int responded;        // RESP, 0 or 1
    int score;            // TOTAL without "$"
    int response_time_ms; // RT, ms
    bool correct;         // EVAL "COR"
};

// What the subject's summary file is beside the summary its data give.
enum class SummaryCheck { agrees, differs, missing };

// "agrees", "differs" or "missing", as the tables and the report write it.
const char *summary_check_text(SummaryCheck check);

struct Subject {
    std::string id;        // the identifier: the data file's name without "data.txt"
    std::string data_path; // as found
    std::vector<Trial> trials;
    // NumReversals as the data show it (a tEXT or EXT record fixes it, whatever its
    // value: -1 puts tEXT at PHASE 0); empty when no such record was reached, the
    // layout then known only from below.
    std::optional<int> num_reversals;
    SummaryCheck summary_check = SummaryCheck::missing;
    // The data file's last line had no line end: cut short (a power loss while it was
    // written); left out when it was no record, kept when it was one.
    bool last_line_cut = false;
    // What was found wrong without leaving the subject out, each "path:line: reason".
    std::vector<std::string> warnings;
};

// Reads and checks `subject.data_path` into `subject` (its id set). Returns the first
// problem as "path:line: reason" (line 0 for the file as a whole), or an empty text.
// A data file is: the header line, then records of this subject in phase order, each
// phase's TRL counting 1, 2, 3 ..., with LABELs that fit one phase layout (the program's
// phase-kind rule for some NumReversals). Empty lines are passed over, as the summary
// report passes them. A last line without its line end that is no record is left out
// and a warning added (the records before it stand); one that is a record is kept,
// with a warning too.
std::string load_subject(Subject &subject);

// The path of the file named `file_name` in the folder of the data file at `data_path`.
std::string path_beside(const std::string &data_path, const std::string &file_name);

// The path of the summary beside the data file at `data_path` of subject `id`.
std::string summary_path_beside(const std::string &data_path, const std::string &id);

// The phase numbering the program derives from `num_reversals`.
ExperimentConfig phase_layout(int num_reversals);

// "PRC", "REV", "TEX" or "EXT" for `phase_index` of a subject with `num_reversals`
// (empty: unknown, so practice or a reversal phase).
const char *phase_row_label(int phase_index, const std::optional<int> &num_reversals);

// True when the file's first line is the trial data header (only the first bytes of the
// file are read).
bool starts_with_trial_data_header(const std::string &path);
