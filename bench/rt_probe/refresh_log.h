// The display's refreshes as the probe's own X Present client sees them: a 1 x 1
// window of its own on the probe's X server, a report asked for every refresh, each
// kept with the refresh's count and time (CLOCK_MONOTONIC, which the probe shares with
// the program). Where a picture's onset falls after the probe's report of the refresh
// the program named for it, or after the latest refresh, tells whether the picture came
// on a refresh (just after one) or anywhere between two. (Xvfb's refresh is a timer per
// request, to the millisecond: two clients' reports of one refresh lie up to about a
// millisecond apart.)
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rt_probe {

struct Refresh {
    int64_t msc;    // its count
    int64_t ust_ns; // its time, CLOCK_MONOTONIC
};

class RefreshLog {
  public:
    // Starts logging on the X server `display_name`; nothing is logged where it has no
    // Present.
    explicit RefreshLog(const std::string &display_name);
    ~RefreshLog();
    RefreshLog(const RefreshLog &) = delete;
    RefreshLog &operator=(const RefreshLog &) = delete;

    // The refreshes so far, oldest first.
    std::vector<Refresh> refreshes() const;

  private:
    void log_refreshes();

    std::string display_name_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Refresh> refreshes_;
    std::thread thread_;
};

// How long after the latest refresh at or before `onset_ns` the onset came, ms; negative
// when no refresh logged lies before it.
double since_refresh_ms(const std::vector<Refresh> &refreshes, int64_t onset_ns);

// How long after the probe's report of refresh `msc` the onset came, ms (negative when
// before it); NaN when that refresh is not in the log.
double since_refresh_ms(const std::vector<Refresh> &refreshes, int64_t msc, int64_t onset_ns);

// The display's refresh as one straight line through the logged reports, fitted by least
// squares: refresh `msc` at first_ns + (msc - first_msc) * interval_ns. Each client's
// report of a refresh on Xvfb comes from a timer of its own; the line takes out their
// spread (residual_sd_ms).
struct RefreshGrid {
    bool ok = false; // at least two refreshes logged
    int64_t first_msc = 0;
    double first_ns = 0, interval_ns = 0, residual_sd_ms = 0;
    double at_ns(int64_t msc) const { return first_ns + (msc - first_msc) * interval_ns; }
};
RefreshGrid fit_refresh_grid(const std::vector<Refresh> &refreshes);

// Where `onset_ns` falls in the fitted refresh: ms since the latest grid refresh at or
// before it (0 up to one interval).
double grid_phase_ms(const RefreshGrid &grid, int64_t onset_ns);

} // namespace rt_probe
