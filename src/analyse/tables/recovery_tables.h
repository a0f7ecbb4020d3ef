// The recovery's tables: recovery.tsv (per model and parameter, true against recovered),
// recovery_correlations.tsv (the trade-offs between recovered parameters),
// recovery_confusion.tsv (which model fits best the subjects each model simulated),
// with --group-fit recovery_confusion_ibic.tsv (which model iBIC prefers on each model's
// study) and, for the design check, design_check.tsv (a verdict per parameter), with
// their sidecars.
#pragma once

#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/output/output_file.h"

// Adds recovery.tsv, recovery_correlations.tsv, recovery_confusion.tsv and their
// sidecars in `out_dir` to `outputs`; with `group` (the recovery with the group fit, its
// individual side `recovery`) the group fit's columns beside each parameter's and
// recovery_confusion_ibic.tsv.
void write_recovery_tables(OutputSet &outputs, const std::string &out_dir,
                           const models::RecoveryResult &recovery,
                           const models::GroupRecoveryResult *group = nullptr);

// Adds design_check.tsv and its sidecar in `out_dir` to `outputs`; with `group` (the
// group fit's verdicts, in the same order) its columns beside each parameter's.
void write_design_check_table(OutputSet &outputs, const std::string &out_dir,
                              const std::vector<models::ParameterVerdict> &verdicts,
                              const std::vector<models::ParameterVerdict> *group = nullptr);
