// The recovery's tables: recovery.tsv (per model and parameter, true against recovered),
// recovery_correlations.tsv (the trade-offs between recovered parameters),
// recovery_confusion.tsv (which model fits best the subjects each model simulated) and,
// for the design check, design_check.tsv (a verdict per parameter), with their sidecars.
#pragma once

#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/output/output_file.h"

// Adds recovery.tsv, recovery_correlations.tsv, recovery_confusion.tsv and their
// sidecars in `out_dir` to `outputs`.
void write_recovery_tables(OutputSet &outputs, const std::string &out_dir,
                           const models::RecoveryResult &recovery);

// Adds design_check.tsv and its sidecar in `out_dir` to `outputs`.
void write_design_check_table(OutputSet &outputs, const std::string &out_dir,
                              const std::vector<models::ParameterVerdict> &verdicts);
