// Placeholder until the trial data file is written here.
#include "recording/trial_log.h"

std::string trial_log_path(const char *id) { return std::string("data//") + id + "data.txt"; }
const char *phase_label(int) { return "REV"; }
void create_trial_log() {}
void append_trial_record(const TrialRecord &) {}
