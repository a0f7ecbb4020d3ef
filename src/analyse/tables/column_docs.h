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
// Their standard errors' columns, in the same order ("alpha_se" ...).
extern const char *const MODEL_SE_COLUMNS[9];
extern const std::vector<ColumnDoc> MODELS_COLUMNS;
extern const std::vector<ColumnDoc> MODEL_COMPARISON_COLUMNS;
// The group fit's tables (--group-fit): the priors, the groups (--groups), each trial's
// model values; and the column the derivative's events files gain.
extern const std::vector<ColumnDoc> MODEL_PRIORS_COLUMNS;
extern const std::vector<ColumnDoc> MODEL_GROUPS_COLUMNS;
extern const std::vector<ColumnDoc> MODEL_TRIALS_COLUMNS;
extern const ColumnDoc EVENTS_PREDICTION_ERROR_COLUMN;
extern const std::vector<ColumnDoc> RECOVERY_COLUMNS;
extern const std::vector<ColumnDoc> RECOVERY_CORRELATION_COLUMNS;
extern const std::vector<ColumnDoc> RECOVERY_CONFUSION_COLUMNS;
extern const std::vector<ColumnDoc> DESIGN_CHECK_COLUMNS;
// recovery_confusion_ibic.tsv (--group-fit): each model's iBIC on each model's study.
extern const std::vector<ColumnDoc> RECOVERY_IBIC_COLUMNS;

// eeg_sync.tsv and eeg_markers.tsv (--eeg), and the BIDS-EEG files' columns: the events
// (after torvex's own, which the events file's descriptions give), channels and scans.
extern const std::vector<ColumnDoc> EEG_SYNC_COLUMNS;
extern const std::vector<ColumnDoc> EEG_MARKERS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_EEG_EVENTS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_CHANNELS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_SCANS_COLUMNS;
