// The groups file of --groups: a TSV naming each subject's group (patients and controls,
// say), read and checked line by line.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One row of a groups file: the subject as written and its group.
struct GroupRow {
    std::string subject;
    std::string group;
    int line = 0; // its line in the file, from 1
};

// Reads the groups file at `path`: a header line naming a `subject` and a `group` column
// (in any place, other columns ignored), then one row per subject; blank lines are
// skipped and a line end of CR LF is taken as LF. Returns the empty text, or
// "path: reason" / "path:line: reason": the file cannot be read, the header lacks either
// column (or names one twice), a row lacks a cell or leaves one empty, a subject is named
// twice, no row names a subject.
std::string read_groups_file(const std::string &path, std::vector<GroupRow> &rows);
