// Descriptions of the columns of every table the analysis writes (the events file's
// are recording's, events_columns.h); recording/column_doc.h makes the sidecars.
#pragma once

#include <string>
#include <vector>

#include "recording/column_doc.h"

extern const std::vector<ColumnDoc> TRIALS_COLUMNS;
extern const std::vector<ColumnDoc> PHASES_COLUMNS;
extern const std::vector<ColumnDoc> SUBJECTS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_BEH_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_PARTICIPANTS_COLUMNS;

// models.tsv's parameter columns, in their order (every shipped model's parameters).
extern const char *const MODEL_PARAMETER_COLUMNS[9];
extern const std::vector<ColumnDoc> MODELS_COLUMNS;
extern const std::vector<ColumnDoc> MODEL_COMPARISON_COLUMNS;
extern const std::vector<ColumnDoc> RECOVERY_COLUMNS;
extern const std::vector<ColumnDoc> RECOVERY_CORRELATION_COLUMNS;
extern const std::vector<ColumnDoc> RECOVERY_CONFUSION_COLUMNS;
extern const std::vector<ColumnDoc> DESIGN_CHECK_COLUMNS;

// eeg_sync.tsv and eeg_markers.tsv (--eeg), and the BIDS-EEG files' columns: the events
// (after torvex's own, which the events file's descriptions give), channels and scans.
extern const std::vector<ColumnDoc> EEG_SYNC_COLUMNS;
extern const std::vector<ColumnDoc> EEG_MARKERS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_EEG_EVENTS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_CHANNELS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_SCANS_COLUMNS;
