// The wiring test of an EEG trigger setup (torvex-trigger-test): torvex.cfg checked
// and the port opened by the program's own code, then every configured code
// and the eight single-line codes sent one by one, each printed with its meaning and
// the moment it went out.
#pragma once

#include <cstdio>
#include <string>

// How the wiring test runs.
struct TriggerTestOptions {
    std::string config_path = "torvex.cfg";
    int spacing_ms = 1000; // from one code to the next
};

// The options of `argv` (--spacing MS, 1 to 10000; --help) into `options`. Returns ""
// to run, "help" for --help, else the problem with the arguments.
std::string parse_trigger_test_options(int argc, char **argv, TriggerTestOptions &options);

// Checks the whole of `options.config_path` and opens the port as torvex does (the five
// keys and the Trigger lines, the same checks, the same messages), then sends each
// configured code in the order of the trigger events and then 1, 2, 4 ... 128, one every
// `spacing_ms`, each with its pulse, printing a line per code on `out`. A file torvex
// would refuse, or a port that does not open, is said on `err` in the program's words
// (each faulty line named after them) and nothing is sent. Returns the exit status: 0
// when every code went out (or was logged in a dry run), 1 otherwise.
int run_trigger_test(const TriggerTestOptions &options, FILE *out, FILE *err);
