// Each trial's model values as tables give them: model_trials.tsv (per subject, model
// and fit, the press probability, values and prediction error of every trial), and the
// best model's prediction errors the BIDS derivative's events files carry.
#pragma once

#include <string>
#include <vector>

#include "analyse/input/subject_data.h"
#include "analyse/models/models.h"
#include "analyse/output/output_file.h"

// A subject as model_trials.tsv names it, with its records in the order run.
struct TrialsOfSubject {
    std::string id;
    const std::vector<Trial> *trials;
};

// Adds model_trials.tsv and its sidecar in `out_dir`: per subject, model and fit
// (individual, and group with `group`) each trial's press probability, values and
// prediction error. subjects[i] has the fits fits[i] of `kinds`.
void write_model_trials_table(OutputSet &outputs, const std::string &out_dir,
                              const std::vector<TrialsOfSubject> &subjects,
                              const std::vector<models::ModelKind> &kinds,
                              const std::vector<models::SubjectFits> &fits,
                              const models::StudyGroupFit *group);

// The best model of subject `s` for its prediction errors: with `group`, the model the
// iBIC prefers with its group estimates; else the subject's least BIC with its individual
// fit. `parameters` empty when there is none (no trials, or no model preferred).
struct BestModel {
    models::ModelKind kind = models::ModelKind::rw;
    std::string fit; // "individual" or "group"
    std::vector<double> parameters;
};
BestModel best_model(const models::SubjectFits &fits, const models::StudyGroupFit *group, size_t s);
