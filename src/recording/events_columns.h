// The columns of the events file, described once: the program's sidecar beside each
// events file and the analysis's BIDS events sidecar both describe them from here.
#pragma once

#include <vector>

#include "recording/column_doc.h"

// onset, duration, event, trial, phase, trl, stim, msc, onset_source, missed,
// response_time, in the file's order.
extern const std::vector<ColumnDoc> EVENTS_COLUMNS;

// value, trigger_onset, trigger: after those, in a run that sends EEG trigger codes (a
// TriggerPort line); a run without one has none of them.
extern const std::vector<ColumnDoc> EVENTS_TRIGGER_COLUMNS;
