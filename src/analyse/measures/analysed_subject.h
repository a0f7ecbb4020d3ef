// One subject as the analysis holds it once its files are read: the data file's
// records, their measures, the events file beside them where there is one, and the
// subject's BIDS label.
#pragma once

#include <string>

#include "analyse/input/events_file.h"
#include "analyse/measures/measures.h"
#include "analyse/input/subject_data.h"

// A subject that passed every check, with its measures, its events file (where one
// was read) and its BIDS label.
struct AnalysedSubject {
    Subject subject;
    SubjectMeasures measures;
    SubjectEvents events;
    std::string events_problem; // why the events file beside the data was left out, or ""
    std::string bids_label;     // letters and digits of the identifier
};

// Loads `s.subject` (its id and data path set), then its events file, and measures it.
// Returns the data file's problem ("path:line: reason"), or "" when the subject is in; a
// problem of the events file only becomes a warning of the subject.
std::string load_analysed_subject(AnalysedSubject &s);
