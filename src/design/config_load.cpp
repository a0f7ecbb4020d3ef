// The program's own loading of torvex.cfg: the whole file checked into
// experiment_config and trigger_settings, every finding said on standard error, and a
// faulty file stops the program with the configuration reader's words.
#include <cstdio>

#include "common/experiment_state.h"
#include "common/fatal_stop.h"
#include "design/config_check.h"
#include "design/config_file.h"

void load_config(FILE *file) {
    const ConfigCheck check = check_config(file, "torvex.cfg", experiment_config, trigger_settings);
    for (const std::string &line : check.said_lines("torvex.cfg"))
        fprintf(stderr, "torvex: %s\n", line.c_str());
    if (!check.accepted())
        fatal_stop(check.refusal().c_str());
}
