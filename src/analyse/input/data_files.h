// The data files of a run: what each DATA argument (a folder or a single file) holds,
// with the subject each file belongs to.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A data file found: its subject and where.
struct DataFile {
    std::string id;
    std::string path;
};

// Gathers the data files of every DATA argument, each file once, and puts each argument
// with the count of data files it held in `inputs`. Returns the empty text or a usage
// error: a path that is missing, a summary or not named as a data file given alone, a
// folder that cannot be read, or no data file at all.
std::string gather_data_files(const std::vector<std::string> &data, std::vector<DataFile> &files,
                              std::vector<std::pair<std::string, size_t>> &inputs);
