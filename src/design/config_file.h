// The configuration file torvex.cfg: its line reader, the reader that fills an
// ExperimentConfig and says why a file is refused (each faulty line with its number and
// reason), and the loader that fills experiment_config and derives the phase numbering.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/experiment_state.h"

// What the program says when torvex.cfg cannot be opened.
constexpr char CONFIG_FILE_MISSING[] = "Can't load configuration file torvex.cfg";

// Largest MaxTrials and Criteria N the trial list and criterion history can hold;
// also the largest NumReversals accepted.
constexpr int CONFIG_TABLE_LIMIT = 1000;

// Reads lines of `file` until one is meaningful: leading spaces (0x20 only) skipped,
// everything from the first '#' dropped, trailing blanks kept. Puts that cleaned text
// in `out` and returns true; returns false when the file ends first. Lines are read
// whole whatever their length.
bool read_config_line(std::string &out, FILE *file);

// The same, counting the file's lines: every line read, skipped ones too, adds 1 to
// `line_number`, so that (started at 0 at the file's start) it is the number of the
// line handed back.
bool read_config_line(std::string &out, FILE *file, int &line_number);

// What the program says when torvex.cfg is faulty.
constexpr char CONFIG_FILE_ERRORS[] = "There were errors in the configuration file.";

// One thing the reader has to say about a line of torvex.cfg, or about the whole file.
struct ConfigFinding {
    int line_number = 0; // from 1; 0: the file as a whole (a key that is missing)
    std::string line;    // the line without its comment and the blanks around it
    std::string reason;  // what is wrong and what would be right
};

// What the reader made of a whole torvex.cfg.
struct ConfigDiagnosis {
    bool accepted = false;
    // Refused: why (every line at fault, every key missing or given twice), never empty.
    // Accepted: what deserves a warning (lines ignored or not counted, a decimal
    // fraction not read), often empty. In line order, the file as a whole last.
    std::vector<ConfigFinding> findings;
};

// "FILE, line N "LINE": REASON", or "FILE: REASON" for the file as a whole.
std::string config_finding_text(const std::string &file_name, const ConfigFinding &finding);

// Reads the whole of `file` from its start into `config`. Accepted only when exactly
// five settings were valid (a value, or both Criteria values, above 0) and MaxTrials,
// NumReversals and the Criteria window are at most CONFIG_TABLE_LIMIT, the phase
// numbering then derived (otherwise `config` holds whatever was read). Lines whose key
// begins with "Trigger" are left to the Trigger-line reader; a line with any other
// unknown key is ignored and only said. Never stops the program.
ConfigDiagnosis read_config_diagnosed(FILE *file, ExperimentConfig &config);

// read_config_diagnosed's verdict alone.
bool read_config(FILE *file, ExperimentConfig &config);

// The program's loading of torvex.cfg (config_load.cpp): the whole file checked
// (check_config, config_check.h) into experiment_config and trigger_settings, every
// finding said on standard error. A refused file stops the program with
// CONFIG_FILE_ERRORS, or, when the five keys are sound, with the faulty Trigger line's
// words.
void load_config(FILE *file);
