// Reading a file back whole, for tests that compare what the code under test wrote
// byte for byte, and a table's text split into its cells.
#pragma once

#include <fstream>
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
