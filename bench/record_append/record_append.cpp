// Benchmark: the cost of appending one trial record (open, write, flush, fsync,
// close) on the file system the program runs on. Reports figures; never fails.
// Usage: record_append [directory] [appends]  (default: a fresh directory below the
// working directory, 200 appends).
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "common/fatal_stop.h"
#include "recording/trial_log.h"

// The program would show this and end; here the benchmark reports it and ends.
void fatal_stop(const char *text) {
    printf("record_append: stopped: %s\n", text);
    exit(0);
}

using Clock = std::chrono::steady_clock;

// Microseconds taken by `action`.
template <typename Action> static double microseconds(Action action) {
    Clock::time_point start = Clock::now();
    action();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

static void print_figures(const char *what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    printf("%-34s n=%zu  min %8.1f  median %8.1f  p90 %8.1f  max %8.1f  (us)\n", what, n, times[0],
           times[n / 2], times[n * 9 / 10], times[n - 1]);
}

// The same line written without the sync, for comparison.
static void append_without_sync(const std::string &path, const char *line) {
    FILE *file = fopen(path.c_str(), "a");
    if (file == nullptr)
        return;
    fputs(line, file);
    fclose(file);
}

int main(int argc, char **argv) {
    std::string base = argc > 1 ? argv[1] : ".";
    int appends = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    std::string dir = std::filesystem::absolute(base).string() + "/record-append-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr || chdir(dir.c_str()) != 0 || mkdir("data", 0755) != 0) {
        printf("record_append: cannot prepare a directory below %s: %s\n", base.c_str(),
               strerror(errno));
        return 0;
    }
    struct statfs fs {};
    statfs(".", &fs);
    printf("record_append: %d appends in %s (file system magic 0x%lx)\n", appends, dir.c_str(),
           static_cast<unsigned long>(fs.f_type));

    experiment_config = {2000, 1500, 1000, 3, 8, 10, 7, 5, 6};
    strcpy(subject_id, "BENCH01");
    create_trial_log();
    std::vector<double> synced, unsynced;
    for (int i = 0; i < appends; ++i) {
        TrialRecord record{1 + i % 4, i, i % 6, 2000, i % 2, 1, i, 400 + i};
        synced.push_back(microseconds([&] { append_trial_record(record); }));
    }
    std::string path = trial_log_path(subject_id);
    for (int i = 0; i < appends; ++i)
        unsynced.push_back(microseconds(
            [&] { append_without_sync(path, "BENCH01\t1\t0\tREV\t2\t2\t1\tCOR\t$1\t400\n"); }));
    print_figures("append_trial_record (with fsync)", synced);
    print_figures("open+write+close (no fsync)", unsynced);

    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::path(dir).parent_path(), ignored);
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
