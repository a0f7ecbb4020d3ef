// Disk faults on cue for the recording tests: stand-ins for the recording module's
// open, write, fsync and close that pass each call on to the real one, except the one
// call a test has named, which fails with the errno it chose.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "recording/file_calls.h"

namespace disk_faults {

// The system calls the fault table can make fail.
enum class Call { open, write, fsync, close };

// One injected fault: the `occurrence`-th call (from 1) of `call` fails with `error`.
// A write fault with `accepted` above 0 first takes that many bytes (a short write)
// and fails on the call after it, as a device that fills up mid-line does.
struct Fault {
    Call call;
    int occurrence;
    int error;
    size_t accepted = 0;
};

inline Fault fault{Call::open, 0, 0};
inline int calls_seen[4];
inline bool fail_next_write = false;

// True when this call of `call` is the one the fault names; counts the call.
inline bool hit(Call call) {
    int seen = ++calls_seen[static_cast<int>(call)];
    return fault.call == call && fault.occurrence == seen;
}

inline int faulty_open(const char *path, int flags, mode_t mode) {
    if (hit(Call::open)) {
        errno = fault.error;
        return -1;
    }
    return real_file_calls().open(path, flags, mode);
}

inline ssize_t faulty_write(int fd, const void *data, size_t size) {
    if (fail_next_write) {
        fail_next_write = false;
        errno = fault.error;
        return -1;
    }
    if (hit(Call::write)) {
        if (fault.accepted == 0) {
            errno = fault.error;
            return -1;
        }
        fail_next_write = true;
        return real_file_calls().write(fd, data, std::min(size, fault.accepted));
    }
    return real_file_calls().write(fd, data, size);
}

// Called with every descriptor synced, before the sync (or its fault) happens.
inline void (*on_sync)(int fd) = nullptr;

inline int faulty_fsync(int fd) {
    if (on_sync != nullptr)
        on_sync(fd);
    if (hit(Call::fsync)) {
        errno = fault.error;
        return -1;
    }
    return real_file_calls().fsync(fd);
}

// Closes for real in every case, as the kernel does when close reports an error.
inline int faulty_close(int fd) {
    int result = real_file_calls().close(fd);
    if (hit(Call::close)) {
        errno = fault.error;
        return -1;
    }
    return result;
}

// Makes `f` the one fault from here on, with every call count back at 0.
inline void inject(const Fault &f) {
    fault = f;
    std::fill(std::begin(calls_seen), std::end(calls_seen), 0);
    fail_next_write = false;
}

// Puts the stand-ins into the recording module's table, with no fault injected yet.
inline void install() {
    inject(Fault{Call::open, 0, 0});
    file_calls.open = faulty_open;
    file_calls.write = faulty_write;
    file_calls.fsync = faulty_fsync;
    file_calls.close = faulty_close;
}

} // namespace disk_faults
