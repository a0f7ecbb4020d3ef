// Loading one subject whole: the data file (which decides whether the subject is in),
// then the events file beside it (whose problems only warn), then the measures.
#include "analyse/measures/analysed_subject.h"

std::string load_analysed_subject(AnalysedSubject &s) {
    std::string problem = load_subject(s.subject);
    if (!problem.empty())
        return problem;
    s.events_problem = load_events(s.subject, s.events, s.subject.warnings);
    if (!s.events_problem.empty())
        s.subject.warnings.push_back(s.events_problem +
                                     "; the subject is analysed without its events file");
    s.measures = measure_subject(s.subject);
    return "";
}
