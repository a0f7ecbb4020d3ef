// One line of a TSV split into its cells, for the analysis's readers of tables written
// elsewhere (a groups file, an events file copied with a column more).
#pragma once

#include <string>
#include <vector>

// The TAB-separated cells of `line` (one empty cell for an empty line).
inline std::vector<std::string> tsv_line_cells(const std::string &line) {
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == '\t')
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}
