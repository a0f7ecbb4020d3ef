// The system calls through which the recording module writes its files, gathered in one
// table so that a unit test can replace any of them to make the disk fail on cue. The
// table holds the real calls unless a test has changed it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct FileCalls {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat *status);
    int (*unlink)(const char *path);
};
extern FileCalls file_calls;

// The table with every entry the real system call.
FileCalls real_file_calls();

// Writes all of `text` to `fd`, going on after short writes and interrupted calls.
// Returns false at the first write that fails (errno tells why).
bool write_whole(int fd, const std::string &text);
