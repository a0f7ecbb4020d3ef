// Progress lines on standard error: in place on a terminal, a line each tenth otherwise.
#include "analyse/progress.h"

#include <unistd.h>

#include <cstdio>

bool shows_progress(size_t total) {
    return total > PROGRESS_ABOVE;
}

// True when `done` starts a new one of `parts` equal parts of `total`.
static bool new_part(size_t done, size_t total, size_t parts) {
    return done * parts / total != (done - 1) * parts / total;
}

void show_progress(const char *verb, const char *noun, size_t done, size_t total) {
    if (!shows_progress(total) || done == 0)
        return;
    static const bool terminal = isatty(STDERR_FILENO);
    if (terminal) {
        if (done == total || new_part(done, total, 100))
            fprintf(stderr, "\rtorvex-analyse: %s %zu of %zu %s%s", verb, done, total, noun,
                    done == total ? "\n" : "");
    } else if (new_part(done, total, 10)) {
        fprintf(stderr, "torvex-analyse: %s %zu of %zu %s\n", verb, done, total, noun);
    }
}
