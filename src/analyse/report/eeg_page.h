// The report's EEG section (--eeg with --report): the recordings matched and left out,
// and a page per recording: its counts, the clocks' offset and drift, the residuals
// drawn over the session, every code lost or delivered late and marker extra with its
// likely cause, the photodiode's latency per kind of frame.
#pragma once

#include <vector>

#include "analyse/measures/analysed_subject.h"
#include "analyse/measures/eeg_sessions.h"
#include "analyse/report/report.h"

// Rows of lost codes and extra markers a recording's page lists; the rest are counted.
constexpr size_t LISTED_MARKERS_UP_TO = 40;

// Adds the EEG section to `document`.
void add_eeg_section(report::Document &document, const EegStudy &study,
                     const std::vector<AnalysedSubject> &subjects);

// The likely cause of code `k` of `rec` being lost, in words: merged with the same code
// just before it, a marker of its code near but not taken (delivered too late, or not
// recorded where that marker is early), one of a burst, or not recorded.
std::string lost_cause(const EegRecording &rec, size_t k, int pulse_ms);
