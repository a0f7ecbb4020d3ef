// The data folder checked at start-up, before a subject is registered: there or made,
// and a file written, synced and removed in it, so that a run never starts into a folder
// it could not write its records to.
#pragma once

#include <string>

// The folder the subjects' files go to, below the working directory.
constexpr char DATA_FOLDER[] = "data";

// Makes `folder` where it is missing (its parent must exist) and writes, syncs and
// removes a small file in it through file_calls. Returns "" when that all worked, else
// the message "Data folder <absolute path> cannot be made|used|written: <reason>", the
// reason read from errno (permission denied, a read-only file system, no space left,
// not a folder, no parent folder, ...). Leaves nothing behind but the folder it made.
std::string data_folder_problem(const std::string &folder);
