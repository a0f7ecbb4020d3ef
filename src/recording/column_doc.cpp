// Column descriptions and the sidecars made from them (see column_doc.h), with
// nlohmann::json for correct escaping and UTF-8.
#include "recording/column_doc.h"

std::string tsv_header(const std::vector<ColumnDoc> &columns) {
    std::string header;
    // Tabs go only between names, so "onset" and "duration" give "onset\tduration\n"; an empty
    // list gives "\n" alone.
    for (const ColumnDoc &doc : columns)
        header += (header.empty() ? "" : "\t") + std::string(doc.name);
    return header + "\n";
}

nlohmann::ordered_json sidecar_object(const std::vector<ColumnDoc> &columns,
                                      const std::string &top) {
    // The keys of a non-empty `top` come first in the ordered output; text that is not valid JSON
    // makes parse throw.
    nlohmann::ordered_json json =
        top.empty() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::parse(top);
    for (const ColumnDoc &doc : columns) {
        nlohmann::ordered_json column;
        column["LongName"] = doc.long_name;
        column["Description"] = doc.description;
        if (doc.units != nullptr)
            column["Units"] = doc.units;
        if (!doc.levels.empty()) {
            nlohmann::ordered_json levels;
            // Levels keep the table's order; a repeated value keeps its first place but takes the
            // later meaning.
            for (const ColumnLevel &level : doc.levels)
                levels[level.value] = level.meaning;
            column["Levels"] = levels;
        }
        // A column named like a key of `top` overwrites that key's value in place.
        json[doc.name] = column;
    }
    return json;
}

std::string sidecar_json(const std::vector<ColumnDoc> &columns, const std::string &top) {
    return sidecar_object(columns, top).dump(2) + "\n";
}
