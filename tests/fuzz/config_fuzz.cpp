// libFuzzer target for the configuration reader: any bytes as torvex.cfg must either
// load or stop with the configuration error (or a Trigger line's), never crash or read
// out of bounds.
// Built and run by tests/fuzz/run-config-fuzz (clang, not part of the normal build).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "design/config_file.h"
#include "support/common_stub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (file == nullptr)
        return 0;
    experiment_config = ExperimentConfig{};
    try {
        load_config(file);
        if (experiment_config.max_trials > CONFIG_TABLE_LIMIT ||
            experiment_config.criterion_window > CONFIG_TABLE_LIMIT ||
            experiment_config.phase_count != experiment_config.num_reversals + 4)
            __builtin_trap();
    } catch (const FatalStop &stop) {
        // the five keys' refusal, or a faulty Trigger line named with its number
        if (strcmp(stop.what(), "There were errors in the configuration file.") != 0 &&
            strncmp(stop.what(), "torvex.cfg, line ", 17) != 0)
            __builtin_trap();
    }
    fclose(file);
    return 0;
}
