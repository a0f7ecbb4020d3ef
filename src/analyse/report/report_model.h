// What the report says, as a document (report.h): the study page (inputs, subjects
// analysed and left out with their reasons, phase layouts, response windows, dates),
// the data-quality flags, the group's figures, the table of every subject, and a page
// per subject.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/eeg_sessions.h"
#include "analyse/models/models.h"
#include "analyse/report/report.h"

// With more subjects than this, the per-subject pages are left out unless asked for.
constexpr size_t SUBJECT_PAGES_UP_TO = 200;

// The learning models fitted to the study: the models in the order fitted, each
// subject's fits (fits[i] belongs to the i-th subject, as sorted) and its press
// probability trial by trial under its best model (empty without trials); with
// --group-fit the group fit of the same subjects and models.
struct StudyModels {
    std::vector<models::ModelKind> kinds;
    std::vector<models::SubjectFits> fits;
    std::vector<std::vector<double>> predicted;
    std::optional<models::StudyGroupFit> group;
};

// What the run gathered besides the subjects it analysed.
struct StudyRun {
    std::vector<std::pair<std::string, size_t>> inputs; // each DATA and the data files it held
    std::vector<std::string> left_out;     // why each subject was left out, as on standard error
    std::vector<std::string> left_out_ids; // the subjects left out
    bool all_subject_pages = false;        // --report-all-subjects
    std::optional<long long> created;      // SOURCE_DATE_EPOCH
    std::optional<StudyModels> models;     // --models: the models page and each subject's fit
    const EegStudy *eeg = nullptr;         // --eeg: the recordings for the EEG page
};

// The whole report of `subjects` (sorted by identifier) and `run`.
report::Document build_report(const std::vector<AnalysedSubject> &subjects, const StudyRun &run);

// `count` with a comma between thousands ("1,000").
std::string count_text(long count);
