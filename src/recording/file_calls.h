// The system calls through which the recording module writes its files, gathered in one
// table so that a unit test can replace any of them to make the disk fail on cue (the
// table holds the real calls unless a test has changed it), and the durable writes the
// record files share, all made through that table.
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

// Writes `text` to the open `fd` and forces it to the disk. On failure cuts the file
// back to `keep_size` bytes, so that no part of `text` stays behind, and returns false.
bool write_synced_or_cut_back(int fd, const std::string &text, off_t keep_size);

// Forces the directory entry of a newly created `path` to the disk, so the file itself
// survives a power cut. Returns false on failure; a file system that cannot sync
// directories (EINVAL) counts as success.
bool sync_parent_directory(const std::string &path);

// Creates `path` for writing only where nothing is (O_EXCL also refuses any symbolic
// link, even a dangling one). Returns the descriptor, or -1 with errno set (EEXIST when
// something is there).
int create_exclusive(const std::string &path);

// Appends `text` to the existing file at `path` (never made anew, never through a
// symbolic link) and makes it durable. Returns false on any failure, the file cut back
// to what it held before when the text could not be written whole.
bool append_synced(const std::string &path, const std::string &text);

// Ends the program with the one message for every failure of a record file:
// "Cannot open data file for writing <path>".
[[noreturn]] void stop_cannot_write(const std::string &path);
