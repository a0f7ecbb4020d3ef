// One subject's trial data as the analysis reads it: the data file checked line by
// line against the format, the phase layout worked out from its PHASE and LABEL
// columns, and how its summary file compares with the summary its data give.
#pragma once

#include <string>
#include <vector>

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

struct Subject {
    std::string id;        // the identifier: the data file's name without "data.txt"
    std::string data_path; // as found
    std::vector<Trial> trials;
    // NumReversals as the data show it (a tEXT or EXT record fixes it); -1 when no
    // such record was reached, the layout then known only from below.
    int num_reversals = -1;
    SummaryCheck summary_check = SummaryCheck::missing;
};

// Reads and checks `subject.data_path` into `subject` (its id set). Returns the first
// problem as "path:line: reason" (line 0 for the file as a whole), or an empty text.
// A data file is: the header line, then records of this subject in phase order, each
// phase's TRL counting 1, 2, 3 ..., with LABELs that fit one phase layout. Empty lines
// are passed over, as the summary report passes them.
std::string load_subject(Subject &subject);

// The path of the summary beside the data file at `data_path` of subject `id`.
std::string summary_path_beside(const std::string &data_path, const std::string &id);

// "PRC", "REV", "TEX" or "EXT" for `phase_index` of a subject with `num_reversals`
// (-1: unknown, so practice or a reversal phase).
const char *phase_row_label(int phase_index, int num_reversals);
