// Reading the program's files back: the trial data file's records, the newest one, the
// events file's trigger outcomes, and the settings of torvex.cfg that the pilot needs to
// interpret them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pilot {

// One record line of the trial data file (ten TAB-separated columns).
struct TrialRow {
    std::string subject;
    int trial = 0; // TRL: trial number within the phase, from 1
    int phase = 0; // PHASE: phase index - 1 (-1 practice)
    std::string label;
    int stimulus = 0; // STIM: 0..5
    int duration_s = 0;
    int responded = 0; // RESP
    std::string eval;  // EVAL: "COR" or "INC"
    std::string total; // TOTAL as written, "$" and the score
    int response_time_ms = 0;

    bool correct() const { return eval == "COR"; }
    int phase_index() const { return phase + 1; }
};

// Parses one record line (line end already removed or not). Returns nothing when the
// line does not have exactly ten columns or a numeric column is not a whole number.
std::optional<TrialRow> parse_trial_row(const std::string &line);

// The file's records in order, and how many non-empty lines after the header could not
// be read as records.
struct TrialFile {
    bool readable = false;
    std::string header;
    std::vector<TrialRow> rows;
    int malformed_lines = 0;
};

TrialFile read_trial_file(const std::string &path);
TrialFile parse_trial_text(const std::string &text);

// What became of a session's trigger codes: the events file's trigger column counted.
struct TriggerTally {
    bool columns = false; // the file has the trigger columns (torvex.cfg has a TriggerPort)
    int sent = 0;         // the byte went out
    int shortened = 0;    // went out, its pulse ended early by the next code
    int failed = 0;       // the write failed: the EEG lacks the marker
    int logged = 0;       // the dry run: decided and timed, nothing sent
    int written() const { return sent + shortened + failed + logged; }
};

// Counts the trigger column of an events file's text (by its header's name); rows
// without a code ("n/a") are passed over.
TriggerTally parse_trigger_tally(const std::string &events_text);

// The settings of torvex.cfg: the five keys, 0 when absent or not a number.
struct PilotConfig {
    int trial_duration_1 = 0;
    int trial_duration_2 = 0;
    int max_trials = 0;
    int num_reversals = 0;
    int criterion_correct = 0;
    int criterion_window = 0;

    int phase_count() const { return num_reversals + 4; }
    int practice_extinction_phase() const { return num_reversals + 2; }
    int extinction_phase() const { return num_reversals + 3; }
};

// Reads the keys from configuration text ("#" starts a comment).
PilotConfig parse_config_text(const std::string &text);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string &path);

} // namespace pilot
