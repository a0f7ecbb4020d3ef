// Shared by the timing benchmarks: CLOCK_MONOTONIC in nanoseconds (the one clock
// every process on the machine shares), precise waits on it, and summary statistics.
#pragma once

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace timing {

inline int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void sleep_ns(int64_t ns) {
    if (ns <= 0)
        return;
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&ts, nullptr);
}

// Sleeps until `spin_ns` before `deadline`, then spins on the clock up to it, so the
// return lands on the deadline within microseconds even when a wake-up is late by
// less than `spin_ns`. Returns the time at return.
inline int64_t wait_until_ns(int64_t deadline, int64_t spin_ns = 300000) {
    sleep_ns(deadline - spin_ns - now_ns());
    int64_t t = now_ns();
    while (t < deadline)
        t = now_ns();
    return t;
}

struct Stats {
    size_t n = 0;
    double mean = 0, sd = 0, min = 0, max = 0;
};

// Mean, sample standard deviation, minimum and maximum; all zero for no values.
inline Stats stats_of(const std::vector<double> &v) {
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / static_cast<double>(v.size());
    double sq = 0;
    for (double x : v)
        sq += (x - s.mean) * (x - s.mean);
    s.sd = v.size() > 1 ? std::sqrt(sq / static_cast<double>(v.size() - 1)) : 0;
    return s;
}

// The value at share `q` (0 to 1) of values sorted ascending, by the nearest rank;
// `sorted` must not be empty.
inline double quantile_of_sorted(const std::vector<double> &sorted, double q) {
    return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

// One line of statistics: "  LABEL n=.. mean .. sd .. min .. max .. UNIT", the label
// padded to `label_width` characters.
inline void print_stats(const char *label, const std::vector<double> &v, int label_width = 46,
                        const char *unit = "ms") {
    const Stats s = stats_of(v);
    printf("  %-*s n=%-3zu mean %8.3f  sd %6.3f  min %8.3f  max %8.3f %s\n", label_width, label,
           s.n, s.mean, s.sd, s.min, s.max, unit);
}

} // namespace timing
