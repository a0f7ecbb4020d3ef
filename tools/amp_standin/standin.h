// The stand-in amplifier: a sample clock of its own (a rate, a drift against
// CLOCK_MONOTONIC, an offset), the trigger lines' value turned into markers as a
// recorder does (a marker wherever the value changes to one other than 0), the bytes
// read from a serial device or pseudo-terminal as torvex's trigger port writes them (one
// raw byte per code, a 0 after each pulse), and the BrainVision recording written at
// the end through the tests' recording writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace standin {

// The amplifier's clock: sample = floor(((t - start) (1 + drift) + offset) rate).
struct AmpClock {
    double rate = 1000;   // Hz, as the recording says
    double drift_ppm = 0; // how much faster than CLOCK_MONOTONIC it runs
    double offset_s = 0;  // the recording's time at `start_ns` (>= 0)
    int64_t start_ns = 0; // CLOCK_MONOTONIC ns when it started
    // The sample being recorded at CLOCK_MONOTONIC `now_ns` (>= start_ns).
    int64_t sample_at(int64_t now_ns) const;
};

// The trigger lines' value and the markers its changes make.
class TriggerLines {
  public:
    // The lines took `value` at `sample`. Returns true where that made a marker.
    bool take(int value, int64_t sample);
    const std::vector<fixture::Marker> &markers() const { return markers_; }

  private:
    int value_ = 0;
    std::vector<fixture::Marker> markers_;
};

// One byte as it arrived.
struct Arrival {
    int64_t at_ns; // CLOCK_MONOTONIC after the read returned it
    int value;
    int64_t sample;
};

// Reads `fd` until `stop` is set (checked at least every 20 ms), each byte put on the
// lines at the clock's sample of the moment its read returned (`now_ns` gives it);
// `arrived` hears every byte, `marked` every marker. Returns "" or the read's error (a
// device that went away).
std::string read_lines(int fd, const AmpClock &clock, int64_t (*now_ns)(),
                       const std::atomic<bool> &stop, TriggerLines &lines,
                       const std::function<void(const Arrival &)> &arrived,
                       const std::function<void(const fixture::Marker &)> &marked);

// The recording of `samples` samples with the markers: `eeg_channels` sines and the
// clock's rate, started at `start` (the wall clock's time at sample 0).
fixture::Recording recording_of(const AmpClock &clock, const TriggerLines &lines, int64_t samples,
                                int eeg_channels, const fixture::StartTime &start);

// CLOCK_MONOTONIC in ns.
int64_t monotonic_ns();

} // namespace standin
