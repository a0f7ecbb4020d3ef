// The summary report: per-phase trials to criterion and errors, totals and early
// reversals, computed from the trial data file after the library is shut down.
#pragma once

#include <string>

// "data//<id>_sumdata.txt", whole for any identifier length.
std::string summary_path(const char *id);

// Reads the subject's trial data file and writes the report beside it. Writes nothing
// when the trial data file cannot be read.
void write_summary_report();
