// The summary report's text as a function of the subject, the phase layout and the
// trial records; the report file and the analysis program's summary check both use it.
#pragma once

#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "recording/trial_data_reader.h"

// "PRC", "REV", "TEX" or "EXT": the abbreviation of phase `phase_index` in the report's
// rows under `config`'s phase numbering.
const char *summary_row_label(int phase_index, const ExperimentConfig &config);

// The whole report the program writes for `subject` from `records` (in file order)
// under `config`'s phase numbering: one row per configured phase, the totals and the
// early reversals. Records of phases outside the configured ones are passed over.
std::string summary_report_text(const std::string &subject, const ExperimentConfig &config,
                                const std::vector<TrialDataRecord> &records);
