// Descriptions of the columns of every table the analysis writes, and their JSON
// sidecars (each column with LongName, Description and Units or Levels, the layout
// BIDS uses for its sidecars).
#pragma once

#include <string>
#include <vector>

// One level of a categorical column and what it means.
struct ColumnLevel {
    const char *value;
    const char *meaning;
};

struct ColumnDoc {
    const char *name;
    const char *long_name;
    std::string description;
    const char *units; // null for a column with levels or without a unit
    std::vector<ColumnLevel> levels;
};

extern const std::vector<ColumnDoc> TRIALS_COLUMNS;
extern const std::vector<ColumnDoc> PHASES_COLUMNS;
extern const std::vector<ColumnDoc> SUBJECTS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_BEH_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_PARTICIPANTS_COLUMNS;
extern const std::vector<ColumnDoc> BIDS_EVENTS_COLUMNS;

// The header line of a TSV with `columns`, with its line end.
std::string tsv_header(const std::vector<ColumnDoc> &columns);

// The JSON sidecar describing `columns`; `top` (a JSON object's text, or empty) gives
// keys that come before the columns (e.g. TaskName).
std::string sidecar_json(const std::vector<ColumnDoc> &columns, const std::string &top = "");
