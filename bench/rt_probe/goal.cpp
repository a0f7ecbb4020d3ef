// The probe's goal (see goal.h): its limits in one table, and the next step chosen by
// what was missed.
#include "rt_probe/goal.h"

#include <cmath>
#include <cstdio>

namespace rt_probe {

namespace {

// The goal's limits, ms.
constexpr double MEAN_LIMIT = 0.1;        // |mean| of recorded - true, both figures
constexpr double RECORDED_SD_LIMIT = 0.3; // whole-millisecond response times
constexpr double PRECISE_SD_LIMIT = 0.2;  // the events file's unrounded ones

std::string figure(const std::string &what, double value, const char *limit) {
    char text[160];
    snprintf(text, sizeof text, "%s %.3f ms, %s", what.c_str(), value, limit);
    return text;
}

// The mean and the SD of `s` against their limits, each miss said as `what`'s; `none`
// where there is no value at all.
void check_figures(const timing::Stats &s, const std::string &what, double sd_limit,
                   const char *sd_said, const char *none, std::vector<std::string> &misses) {
    if (s.n == 0)
        misses.push_back(none);
    if (s.n > 0 && std::fabs(s.mean) > MEAN_LIMIT)
        misses.push_back(figure(what + ": mean", s.mean, "within +-0.1"));
    if (s.n > 1 && s.sd > sd_limit)
        misses.push_back(figure(what + ": SD", s.sd, sd_said));
}

} // namespace

std::vector<std::string> goal_misses(const GoalFigures &f) {
    std::vector<std::string> misses;
    check_figures(f.recorded, "recorded - true", RECORDED_SD_LIMIT, "at most 0.3",
                  "no press was counted as a response", misses);
    if (f.outside_1ms > 0)
        misses.push_back("counted presses more than 1 ms off: " + std::to_string(f.outside_1ms));
    if (f.lost > 0)
        misses.push_back("presses inside a window lost: " + std::to_string(f.lost));
    if (f.late_counted > 0)
        misses.push_back("presses after a window's end counted: " + std::to_string(f.late_counted));
    check_figures(f.precise, "the events file's", PRECISE_SD_LIMIT, "at most 0.2",
                  "no unrounded response time in the events file", misses);
    return misses;
}

std::string next_step(const GoalFigures &f) {
    if (goal_misses(f).empty())
        return "";
    if (f.recorded.n == 0 || f.precise.n == 0)
        return "the run counted no press or left no events file: run it again with --keep and "
               "read the program's output and messages in the folder it names";
    std::string step;
    if (f.load_before >= 1.0)
        step = "the machine was busy (load average " + std::to_string(f.load_before).substr(0, 4) +
               "): run the probe again at rest, as the machine is used for a session; ";
    return step + "grant the program its scheduling priority (sudo dpkg-reconfigure torvex; "
                  "its line on standard error, kept with --keep, says which priority it got), "
                  "and run the probe as root with --raise-instrument, which keeps the probe's "
                  "own timing out of the figures; where the goal is still not met, the "
                  "machine's input or display delays the presses (torvex-probe(1) gives the "
                  "figures of a 2-core machine to compare with)";
}

void print_figures(const char *label, const std::vector<double> &values, const char *unit) {
    if (values.empty())
        return;
    timing::print_stats(label, values, 46, unit);
}

} // namespace rt_probe
