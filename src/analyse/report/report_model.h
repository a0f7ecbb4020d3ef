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
#include "analyse/report/report.h"

// With more subjects than this, the per-subject pages are left out unless asked for.
constexpr size_t SUBJECT_PAGES_UP_TO = 200;

// What the run gathered besides the subjects it analysed.
struct StudyRun {
    std::vector<std::pair<std::string, size_t>> inputs; // each DATA and the data files it held
    std::vector<std::string> left_out;     // why each subject was left out, as on standard error
    std::vector<std::string> left_out_ids; // the subjects left out
    bool all_subject_pages = false;        // --report-all-subjects
    std::optional<long long> created;      // SOURCE_DATE_EPOCH
};

// The whole report of `subjects` (sorted by identifier) and `run`.
report::Document build_report(const std::vector<AnalysedSubject> &subjects, const StudyRun &run);

// `count` with a comma between thousands ("1,000").
std::string count_text(long count);
