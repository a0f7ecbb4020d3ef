// The one check of a whole torvex.cfg that torvex and every companion tool make: the
// five keys (config_file.h) and the Trigger lines (trigger_config.h), with the lines to
// say on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "design/config_file.h"

// What the check of a whole file found.
struct ConfigCheck {
    ConfigDiagnosis five_keys;
    std::string trigger_problem; // the first faulty Trigger line's words; "" when sound

    // True when torvex would run on the file.
    bool accepted() const { return five_keys.accepted && trigger_problem.empty(); }

    // What torvex shows when it refuses the file: CONFIG_FILE_ERRORS where the five keys
    // are refused, else the Trigger line's problem; "" when the file is accepted.
    std::string refusal() const;

    // The lines to say on standard error, each naming `file_name` and the line: every
    // finding of the five keys (prefixed "warning: " in an accepted file), then the
    // Trigger line's problem.
    std::vector<std::string> said_lines(const std::string &file_name) const;
};

// Reads the whole of `file` as torvex does: the five keys into `config`, the Trigger
// lines into `triggers` (read even when the five keys are refused, so that every fault
// is said at once). `file_name` names the file in what is said. Never stops the
// program and opens no device.
ConfigCheck check_config(FILE *file, const std::string &file_name, ExperimentConfig &config,
                         TriggerSettings &triggers);
