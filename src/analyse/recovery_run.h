// torvex-analyse --recovery and --design-check: subjects simulated on a configuration's
// own design, fitted back, and the recovery's tables, plots and verdicts written.
#pragma once

// True when the command line asks for --recovery or --design-check.
bool wants_recovery(int argc, char **argv);

// torvex-analyse --recovery [--subjects N] [--seed S] --out DIR CFG
// torvex-analyse --design-check [--subjects N] [--seed S] --out DIR [CFG]
// Returns the exit status: 0 when everything was written, 1 when an output could not
// be, 2 on a usage error (a configuration that is missing or faulty included).
int run_recovery_command(int argc, char **argv);
