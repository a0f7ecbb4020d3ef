// Reading a file back whole, for tests that compare what the code under test wrote
// byte for byte, and a table's text split into its cells (or rows of named cells).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The bytes of `path`, or "<missing>" when it cannot be opened (so that a missing file
// never compares equal to an expected empty one).
inline std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of tab-separated `text`, each split at its tabs (the header first).
inline std::vector<std::vector<std::string>> tsv_cells(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The rows of tab-separated `text` after its header, each a map from the header's names
// to the row's cells, so that a test finds a column by its name.
inline std::vector<std::map<std::string, std::string>> tsv_rows(const std::string &text) {
    const std::vector<std::vector<std::string>> lines = tsv_cells(text);
    std::vector<std::map<std::string, std::string>> rows;
    for (size_t r = 1; r < lines.size(); ++r) {
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < lines[0].size() && c < lines[r].size(); ++c)
            row[lines[0][c]] = lines[r][c];
        rows.push_back(row);
    }
    return rows;
}
