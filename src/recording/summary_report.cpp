// Placeholder until the summary report is written here.
#include "recording/summary_report.h"

std::string summary_path(const char *id) { return std::string("data//") + id + "_sumdata.txt"; }
void write_summary_report() {}
