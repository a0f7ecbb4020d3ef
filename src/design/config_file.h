// The configuration file torvex.cfg: its line reader and the loader that fills
// experiment_config and derives the phase numbering.
#pragma once

#include <cstdio>
#include <string>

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

// What the program says when torvex.cfg is faulty.
constexpr char CONFIG_FILE_ERRORS[] = "There were errors in the configuration file.";

// Reads the whole of `file` from its start into `config`. Returns true only when exactly
// five settings were valid (a value, or both Criteria values, above 0) and MaxTrials,
// NumReversals and the Criteria window are at most CONFIG_TABLE_LIMIT, the phase
// numbering then derived; false otherwise (`config` then holds whatever was read).
// Never stops the program.
bool read_config(FILE *file, ExperimentConfig &config);

// Reads the whole of `file` from its start into experiment_config. Accepts it only
// when exactly five settings were valid (a value, or both Criteria values, above 0)
// and MaxTrials, NumReversals and the Criteria window are at most CONFIG_TABLE_LIMIT;
// otherwise
// stops the program with CONFIG_FILE_ERRORS (config_load.cpp).
void load_config(FILE *file);
