// The group fit's own tables: model_priors.tsv (each model's fitted prior per group and
// parameter, on the fitting scale and turned back) and, with groups, model_groups.tsv
// (each group's prior beside the one for all, and the iBIC evidence that they differ).
#pragma once

#include <string>

#include "analyse/models/models.h"
#include "analyse/output/output_file.h"

// Adds model_priors.tsv, with groups model_groups.tsv, and their sidecars in `out_dir`.
void write_group_tables(OutputSet &outputs, const std::string &out_dir,
                        const models::StudyGroupFit &group);
