// The summary report: per-phase trials to criterion and errors, totals and early
// reversals, computed from the trial data file after the library is shut down.
#pragma once

#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "recording/trial_data_reader.h"

// "data//<id>_sumdata.txt", whole for any identifier length.
std::string summary_path(const char *id);

// "PRC", "REV", "TEX" or "EXT": the abbreviation of phase `phase_index` in the report's
// rows under `config`'s phase numbering.
const char *summary_row_label(int phase_index, const ExperimentConfig &config);

// The whole report the program writes for `subject` from `records` (in file order)
// under `config`'s phase numbering: one row per configured phase, the totals and the
// early reversals. Records of phases outside the configured ones are passed over.
std::string summary_report_text(const std::string &subject, const ExperimentConfig &config,
                                const std::vector<TrialDataRecord> &records);

// Reads the subject's trial data file and writes the report beside it. Writes nothing
// when the trial data file cannot be read.
void write_summary_report();
