// The table of system calls the recording module writes through (see file_calls.h),
// filled with the real calls at program start.
#include "recording/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
