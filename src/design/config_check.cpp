// The check of a whole torvex.cfg (see config_check.h): the five keys' reader and the
// Trigger lines' reader, in the order torvex applies them.
#include "design/config_check.h"

#include "design/trigger_config.h"

std::string ConfigCheck::refusal() const {
    if (!five_keys.accepted)
        return CONFIG_FILE_ERRORS;
    return trigger_problem;
}

std::vector<std::string> ConfigCheck::said_lines(const std::string &file_name) const {
    std::vector<std::string> lines;
    const char *prefix = five_keys.accepted ? "warning: " : "";
    for (const ConfigFinding &finding : five_keys.findings)
        lines.push_back(prefix + config_finding_text(file_name, finding));
    if (!trigger_problem.empty())
        lines.push_back(trigger_problem);
    return lines;
}

ConfigCheck check_config(FILE *file, const std::string &file_name, ExperimentConfig &config,
                         TriggerSettings &triggers) {
    ConfigCheck check;
    check.five_keys = read_config_diagnosed(file, config);
    check.trigger_problem = read_trigger_settings(file, &triggers, file_name);
    return check;
}
