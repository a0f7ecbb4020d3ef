// The learning models' tables: models.tsv (every model fitted to every subject, alone
// and with the group fit) and model_comparison.tsv (the models side by side over the
// study), with their sidecars.
#pragma once

#include <string>
#include <vector>

#include "analyse/input/subject_data.h"
#include "analyse/models/models.h"
#include "analyse/output/output_file.h"

// A figure of the models' tables with `digits` significant digits, or n/a when it is not
// a number (a fit without trials, a correlation of values that did not vary).
std::string model_figure(double value, int digits = 8);

// A subject's trials as the models see them, in the order they ran.
std::vector<models::ModelTrial> model_trials(const Subject &subject);

// Adds models.tsv, model_comparison.tsv and their sidecars in `out_dir` to `outputs`;
// fits[i] belongs to subject_ids[i], each with the fits of `kinds` in that order. With
// `group` (the group fit of the same subjects and kinds), models.tsv's group rows, the
// iBIC, model_priors.tsv and (with groups) model_groups.tsv too.
void write_model_tables(OutputSet &outputs, const std::string &out_dir,
                        const std::vector<std::string> &subject_ids,
                        const std::vector<models::ModelKind> &kinds,
                        const std::vector<models::SubjectFits> &fits,
                        const models::StudyGroupFit *group = nullptr);
