// Gathering the data files a run is given: folders searched with their subfolders and
// single files, each file once however often it is reached, a *_sumdata.txt taken only
// where it holds trial data (see summary_named_data).
#include "analyse/input/data_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "analyse/input/subject_data.h"
#include "recording/trial_data_reader.h"

namespace fs = std::filesystem;

static const char DATA_SUFFIX[] = "data.txt";
static const char SUMMARY_SUFFIX[] = "_sumdata.txt";
static const char SUMMARY_TITLE[] = "SUMMARY DATA FOR SUBJECT ";

static bool ends_with(const std::string &text, const char *suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The subject identifier of a data file's name, or empty when the name is none.
static std::string identifier_of(const std::string &file_name) {
    if (!ends_with(file_name, DATA_SUFFIX))
        return "";
    return file_name.substr(0, file_name.size() - strlen(DATA_SUFFIX));
}

// Whether a file named like a summary (<id>_sumdata.txt) holds a subject's trial data:
// an identifier ending in "_sum" gives its data file exactly that name. Its first line
// decides: the trial data header makes it a data file, a summary's title a summary.
// A file with neither is a summary where its subject's data file lies beside it, and is
// read as a data file otherwise, so that its problem is named rather than the file
// passed over in silence.
static bool summary_named_data(const fs::path &path) {
    if (starts_with_trial_data_header(path))
        return true;
    if (file_starts_with(path, SUMMARY_TITLE))
        return false;
    std::string name = path.filename().string();
    std::string owner = name.substr(0, name.size() - strlen(SUMMARY_SUFFIX)) + DATA_SUFFIX;
    std::error_code code;
    return !fs::exists(path.parent_path() / owner, code);
}

// A data file's name that is also a summary's, said on standard error when it is taken
// as a data file.
static void note_summary_named_data(const DataFile &file) {
    fprintf(stderr,
            "torvex-analyse: %s is named like a summary but taken as the trial data file of "
            "subject %s\n",
            file.path.c_str(), file.id.c_str());
}

// Gathers the data files of every DATA argument, each file once, and puts each argument
// with the count of data files it held in `inputs`. Returns the empty text or a usage
// error.
std::string gather_data_files(const std::vector<std::string> &data, std::vector<DataFile> &files,
                              std::vector<std::pair<std::string, size_t>> &inputs) {
    std::set<std::pair<dev_t, ino_t>> seen; // a file reached twice is taken once
    auto add = [&](const fs::path &path) {
        struct stat info;
        ++inputs.back().second;
        if (stat(path.c_str(), &info) != 0 || seen.insert({info.st_dev, info.st_ino}).second) {
            files.push_back({identifier_of(path.filename().string()), path.string()});
            if (ends_with(files.back().path, SUMMARY_SUFFIX))
                note_summary_named_data(files.back());
        }
    };
    for (const std::string &arg : data) {
        inputs.push_back({arg, 0});
        std::error_code code;
        if (fs::is_directory(arg, code)) {
            std::vector<fs::path> found;
            for (auto it = fs::recursive_directory_iterator(
                     arg, fs::directory_options::skip_permission_denied, code);
                 !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
                std::string name = it->path().filename().string();
                if (it->is_regular_file(code) && !identifier_of(name).empty() &&
                    (!ends_with(name, SUMMARY_SUFFIX) || summary_named_data(it->path())))
                    found.push_back(it->path());
            }
            if (code)
                return "cannot read the folder " + arg + ": " + code.message();
            std::sort(found.begin(), found.end());
            for (const fs::path &path : found)
                add(path);
        } else if (fs::exists(arg, code)) {
            if (ends_with(arg, SUMMARY_SUFFIX) && !starts_with_trial_data_header(arg))
                return arg + " is a summary, not a trial data file";
            if (identifier_of(fs::path(arg).filename()).empty())
                return arg + " is not a trial data file (<id>data.txt)";
            add(arg);
        } else {
            return "no such file or folder: " + arg;
        }
    }
    if (files.empty())
        return "no trial data files (<id>data.txt) in " + data.front() +
               (data.size() > 1 ? " and the rest" : "");
    return "";
}
