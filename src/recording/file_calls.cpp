// The table of system calls the recording module writes through (see file_calls.h),
// filled with the real calls at program start, and the durable writes made through it.
#include "recording/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fatal_stop.h"

// open is variadic; the table wants a fixed signature.
static int open_file(const char *path, int flags, mode_t mode) {
    return open(path, flags, mode);
}

FileCalls real_file_calls() {
    return FileCalls{open_file, write, fsync, close, ftruncate, fstat, unlink};
}

FileCalls file_calls = real_file_calls();

bool write_whole(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = file_calls.write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool write_synced_or_cut_back(int fd, const std::string &text, off_t keep_size) {
    if (write_whole(fd, text) && file_calls.fsync(fd) == 0)
        return true;
    if (file_calls.ftruncate(fd, keep_size) == 0)
        file_calls.fsync(fd);
    return false;
}

bool sync_parent_directory(const std::string &path) {
    std::string directory = path.substr(0, path.rfind('/') + 1);
    int fd = file_calls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = file_calls.fsync(fd) == 0 || errno == EINVAL;
    ok = file_calls.close(fd) == 0 && ok;
    return ok;
}

int create_exclusive(const std::string &path) {
    return file_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666);
}

bool append_synced(const std::string &path, const std::string &text) {
    int fd = file_calls.open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat status {};
    bool ok =
        file_calls.fstat(fd, &status) == 0 && write_synced_or_cut_back(fd, text, status.st_size);
    // A failed close after a successful sync leaves the text whole on the disk.
    ok = file_calls.close(fd) == 0 && ok;
    return ok;
}

void stop_cannot_write(const std::string &path) {
    std::string text = "Cannot open data file for writing " + path;
    fatal_stop(text.c_str());
}
