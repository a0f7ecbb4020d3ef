// Reading what a pseudo-terminal standing in for a serial trigger box has received: the
// master side read as it is, its mode never set (on Linux that would change the slave
// too and hide a port that left the terminal cooked).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <vector>

// Every byte the master side `master` has to read now, waiting up to 100 ms for each
// further read.
inline std::vector<int> pty_bytes_arrived(int master) {
    std::vector<int> bytes;
    pollfd readable{master, POLLIN, 0};
    while (poll(&readable, 1, 100) > 0) {
        unsigned char buffer[64];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}
