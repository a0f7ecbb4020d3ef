// The stand-in amplifier's clock, trigger lines and reading loop.
#include "standin.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace standin {

// Example: with rate 1000, drift 100 ppm, offset 0.5 s and now_ns 2e9 ns after start_ns, the
// recording's time is 2 × 1.0001 + 0.5 = 2.5002 s, so floor(2500.2) gives sample 2500.
int64_t AmpClock::sample_at(int64_t now_ns) const {
    const double seconds =
        static_cast<double>(now_ns - start_ns) / 1e9 * (1 + drift_ppm * 1e-6) + offset_s;
    return static_cast<int64_t>(std::floor(seconds * rate));
}

bool TriggerLines::take(int value, int64_t sample) {
    // A marker is made only when the value changes to something other than 0, so a repeated byte
    // and a return to 0 make none.
    const bool marker = value != value_ && value != 0;
    // Any change of value closes the last marker if it is still open (duration 0); the duration is
    // kept at 1 or more so that 0 always means open. For example, a marker at sample 100 whose
    // value changes again at sample 100 gets duration 1.
    if (value != value_ && !markers_.empty() && markers_.back().duration == 0)
        markers_.back().duration = std::max<int64_t>(1, sample - markers_.back().sample);
    if (marker)
        markers_.push_back(fixture::Marker{sample, value, 0, ""});
    value_ = value;
    return marker;
}

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string read_lines(int fd, const AmpClock &clock, int64_t (*now_ns)(),
                       const std::atomic<bool> &stop, TriggerLines &lines,
                       const std::function<void(const Arrival &)> &arrived,
                       const std::function<void(const fixture::Marker &)> &marked) {
    while (!stop) {
        pollfd readable{fd, POLLIN, 0};
        // The 20 ms timeout is what lets the loop see `stop` even when no byte comes.
        const int ready = poll(&readable, 1, 20);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::string("poll: ") + strerror(errno);
        if (ready == 0)
            continue;
        // A ready descriptor without POLLIN has only an error or hang-up flag set, so nothing is
        // left to read.
        if (!(readable.revents & POLLIN))
            return "the device hung up";
        unsigned char bytes[64];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        // The time is taken once per read, so every byte of one read gets the same arrival time
        // and the same sample.
        const int64_t at = now_ns();
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return got == 0 ? "the device closed" : std::string("read: ") + strerror(errno);
        const int64_t sample = clock.sample_at(at);
        for (ssize_t i = 0; i < got; ++i) {
            arrived(Arrival{at, bytes[i], sample});
            if (lines.take(bytes[i], sample))
                marked(lines.markers().back());
        }
    }
    return "";
}

fixture::Recording recording_of(const AmpClock &clock, const TriggerLines &lines, int64_t samples,
                                int eeg_channels, const fixture::StartTime &start) {
    fixture::Recording recording;
    recording.sampling_frequency = clock.rate;
    recording.samples = samples;
    recording.start = start;
    recording.channels = fixture::standard_channels(eeg_channels);
    recording.channels.pop_back(); // no photodiode: no screen is watched
    recording.markers = lines.markers();
    // Markers still open when recording ends last until its last sample, with at least 1 sample.
    for (fixture::Marker &marker : recording.markers)
        if (marker.duration == 0)
            marker.duration = std::max<int64_t>(1, samples - marker.sample);
    return recording;
}

} // namespace standin
