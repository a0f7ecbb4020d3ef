// torvex-trigger-test: the wiring test a lab runs before its first EEG subject, in the
// study folder (see trigger_test.h).
#include <cstdio>

#include "trigger_test.h"

static const char USAGE[] =
    "Usage: torvex-trigger-test [--spacing MS]\n"
    "Reads torvex.cfg in the current folder, opens its TriggerPort as torvex does, and sends\n"
    "every configured code, then 1, 2, 4 ... 128, one each second (--spacing: every MS ms),\n"
    "printing each code, its meaning and when it went out.\n";

int main(int argc, char **argv) {
    TriggerTestOptions options;
    const std::string problem = parse_trigger_test_options(argc, argv, options);
    if (problem == "help") {
        fputs(USAGE, stdout);
        return 0;
    }
    if (!problem.empty()) {
        fprintf(stderr, "torvex-trigger-test: %s\n%s", problem.c_str(), USAGE);
        return 2;
    }
    return run_trigger_test(options, stdout, stderr);
}
