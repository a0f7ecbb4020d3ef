// The BIDS behavioural dataset of the analysed subjects: each subject under the label
// made of its identifier's letters and digits, with its trials and its events file, and
// the learning models' fits as the derivative derivatives/torvex.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/models/models.h"
#include "analyse/output/output_file.h"

// The BIDS label of identifier `id`: its ASCII letters and digits, in order.
std::string bids_label(const std::string &id);

// Adds the BIDS dataset in `bids_dir` to `outputs` (its sub-<label>/beh folders made on
// the way), `readme_more` after the README's text. Returns false (the reason in `error`)
// when a folder cannot be made.
bool write_bids(OutputSet &outputs, const std::string &bids_dir,
                const std::vector<AnalysedSubject> &subjects, std::string &error,
                const std::string &readme_more = "");

// The levels of an events file's value column: each code of the subject's TriggerCodes
// with its event and what that marks.
nlohmann::ordered_json trigger_code_levels(const SubjectEvents &events);

// The run's anchors from the subject's events sidecar (first frame's clock times, the
// display, the trigger port and codes, the configuration), as an events sidecar's
// StimulusPresentation.
nlohmann::ordered_json stimulus_presentation(const SubjectEvents &events);

// Adds the learning models' tables (models.tsv, model_comparison.tsv, model_trials.tsv,
// with `group` the group fit's model_priors.tsv and model_groups.tsv, and their
// sidecars) to `outputs` as the derivative `bids_dir`/derivatives/torvex with its own
// dataset_description.json, and for each subject whose events file was read a copy of it
// whose feedback rows carry the best model's prediction error (sub-<label>/beh/
// sub-<label>_task-reversal_desc-models_events.tsv). fits[i] belongs to subjects[i]
// (their identifiers, 8-bit, written in UTF-8 as participants.tsv has them), each with
// the fits of `kinds` in that order. Returns false (the reason in `error`) when a folder
// cannot be made or an events file can no longer be read.
bool write_bids_models(OutputSet &outputs, const std::string &bids_dir,
                       const std::vector<AnalysedSubject> &subjects,
                       const std::vector<models::ModelKind> &kinds,
                       const std::vector<models::SubjectFits> &fits,
                       const models::StudyGroupFit *group, std::string &error);
