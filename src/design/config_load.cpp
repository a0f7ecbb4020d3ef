// The program's own loading of torvex.cfg: read_config into experiment_config, and a
// faulty file stops the program with the configuration reader's words.
#include "common/experiment_state.h"
#include "common/fatal_stop.h"
#include "design/config_file.h"

void load_config(FILE *file) {
    if (!read_config(file, experiment_config))
        fatal_stop(CONFIG_FILE_ERRORS);
}
