// What the pilot reports after a session: trials and accuracy per phase, the summary
// report recomputed from the trial data file, and the report text itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trial_data.h"

namespace pilot {

// The summary report the program should have written for `subject` from `rows`:
// per configured phase (1(PRC), one (REV) row per reversal phase, (TEX), (EXT)) the
// trials to criterion (extinction two less), commission errors (RESP 1, INC) and
// omission errors (RESP 0, INC; never on extinction's first two trials), then the
// totals and the phase changes among the first 30 records after the first learning
// phase. Records of a phase outside the configured ones are passed over.
std::string expected_summary(const std::string &subject, const std::vector<TrialRow> &rows,
                             const PilotConfig &config);

// "PRC", "REV", "TEX" or "EXT" for a phase index.
std::string phase_kind(int phase_index, const PilotConfig &config);

struct PhaseStats {
    int phase_index = 0;
    std::string kind; // PRC, REV, TEX, EXT
    int trials = 0;   // records of the phase
    int correct = 0;  // of them COR
};

// One entry per configured phase, in order, counted from the records.
std::vector<PhaseStats> phase_stats(const std::vector<TrialRow> &rows, const PilotConfig &config);

// Correct share over the learning phases (practice and reversal phases) taken
// together; 0 when they hold no trial.
double learning_accuracy(const std::vector<PhaseStats> &stats);

// Whether every configured phase has at least one record.
bool every_phase_reached(const std::vector<PhaseStats> &stats);

// Everything the report line block shows.
struct SessionFacts {
    std::string subject;
    double session_seconds = 0;
    std::string data_path;
    std::string summary_path;
    std::vector<PhaseStats> stats;
    bool summary_found = false;
    bool summary_agrees = false;
    int pictures_seen = 0;
    int pictures_mismatched = 0; // shown picture differed from the record's STIM
    int malformed_lines = 0;
    std::vector<std::string> messages; // message boxes the program showed
    std::vector<std::string> events;   // scripted presses made (F6)
    std::optional<TriggerTally> triggers;  // from the events file; none: no events file
    std::vector<std::string> program_said; // the program's standard error, line by line
};

// The report text, one fact per line, ending in a line end.
std::string format_report(const SessionFacts &facts);

} // namespace pilot
