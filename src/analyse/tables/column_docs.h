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
