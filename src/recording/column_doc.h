// Descriptions of a tab-separated file's columns and the JSON sidecar made from them
// (each column with LongName, Description and Units or Levels, the layout BIDS uses for
// its sidecars): shared by the program's events file and the analysis's tables.
#pragma once

#include <nlohmann/json.hpp>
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

// The header line of a TSV with `columns`, with its line end.
std::string tsv_header(const std::vector<ColumnDoc> &columns);

// The sidecar object describing `columns`, after the keys of `top` (a JSON object's
// text, or empty; e.g. TaskName).
nlohmann::ordered_json sidecar_object(const std::vector<ColumnDoc> &columns,
                                      const std::string &top = "");

// The same as text, two spaces an indent, with its line end.
std::string sidecar_json(const std::vector<ColumnDoc> &columns, const std::string &top = "");
