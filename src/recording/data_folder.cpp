// The data folder's check (see data_folder.h): mkdir, then a write test with a file
// whose name no subject's file can have (an identifier never starts with a dot).
#include "recording/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "recording/file_calls.h"

namespace {

// The name of the user the program runs as, for the permission message.
std::string user_name() {
    const passwd *entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(geteuid());
}

// Why a folder could not be made or written, from the errno of the call that failed.
std::string reason_of(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied for the user " + user_name() +
               " (ls -ld shows the folder's owner and mode)";
    case EROFS:
        return "the file system is read-only";
    case ENOSPC:
        return "no space is left on the disk";
    case EDQUOT:
        return "the user's disk quota is used up";
    case ENOTDIR:
        return "the folder it belongs in is not a folder";
    case ENOENT:
        return "the folder it belongs in does not exist";
    default:
        return strerror(error);
    }
}

// `folder` as the lab finds it: made absolute against the working directory.
std::string absolute(const std::string &folder) {
    if (!folder.empty() && folder[0] == '/')
        return folder;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr)
        return folder;
    return std::string(here) + "/" + folder;
}

std::string problem(const std::string &folder, const char *what, int error) {
    return "Data folder " + absolute(folder) + " cannot be " + what + ": " + reason_of(error);
}

// Makes `folder` if nothing is at its path. Returns "" when a folder is there now, else
// the message.
std::string make_or_find(const std::string &folder) {
    if (mkdir(folder.c_str(), 0777) == 0)
        return "";
    if (errno != EEXIST)
        return problem(folder, "made", errno);
    struct stat status {};
    const bool folder_there = stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (folder_there)
        return "";
    // a file, or a symbolic link to nothing or to a file
    return "Data folder " + absolute(folder) +
           " cannot be used: something that is not a folder is in its place";
}

// Writes a small file in `folder`, syncs it and removes it; 0 or the errno of the failure.
int write_test_file(const std::string &folder) {
    const std::string path = folder + "/.torvex-write-check-" + std::to_string(getpid());
    const int fd =
        file_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!write_whole(fd, "torvex write check\n") || file_calls.fsync(fd) != 0)
        error = errno != 0 ? errno : EIO;
    if (file_calls.close(fd) != 0 && error == 0)
        error = errno;
    file_calls.unlink(path.c_str());
    return error;
}

} // namespace

std::string data_folder_problem(const std::string &folder) {
    if (std::string made = make_or_find(folder); !made.empty())
        return made;
    if (const int error = write_test_file(folder); error != 0)
        return problem(folder, "written", error);
    return "";
}
