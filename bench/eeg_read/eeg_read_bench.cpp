// The EEG recording reader's speed and memory: makes a long recording with the tests'
// writer, then reads it as the analysis does (its markers, or one channel streamed).
// run-eeg-read-bench times these against cat of the same files.
// Usage: eeg_read_bench make STEM MINUTES [CHANNELS [RATE [brainvision|bdf [MARKED]]]]
//          (MARKED: markers over the first MARKED minutes only; default all)
//        eeg_read_bench markers HEADER
//        eeg_read_bench channel HEADER INDEX
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analyse/eeg/recording.h"
#include "recording_writer.h"

namespace {

int make(const std::string &stem, double minutes, int channels, double rate,
         const std::string &format, double marked_minutes) {
    fixture::Recording recording;
    recording.sampling_frequency = rate;
    recording.samples = static_cast<int64_t>(minutes * 60 * rate);
    recording.channels = fixture::standard_channels(channels - 1);
    // a cheap wave per channel: the writer's time is not what is measured
    for (size_t c = 0; c < recording.channels.size(); ++c)
        recording.channels[c].wave.custom = [c](int64_t sample) {
            return static_cast<double>((sample * (c + 3)) % 2000) * 0.1 - 100;
        };
    const int codes[] = {10, 20, 30, 40, 21, 41, 50};
    const int64_t marked =
        std::min(recording.samples - 20, static_cast<int64_t>(marked_minutes * 60 * rate));
    for (int64_t at = static_cast<int64_t>(rate / 2), i = 0; at < marked;
         at += static_cast<int64_t>(rate * 0.7) + (i * 37) % 97, ++i)
        recording.markers.push_back({at, codes[i % 7], 10, ""});
    try {
        if (format == "bdf") {
            fixture::BdfOptions options;
            options.held_high = 0xFF00;
            fixture::write_bdf(stem + ".bdf", recording, options);
        } else {
            fixture::write_brainvision(stem, recording);
        }
    } catch (const std::exception &error) {
        fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    printf("%lld samples of %d channels, %zu markers\n", static_cast<long long>(recording.samples),
           channels, recording.markers.size());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc >= 4)
        return make(argv[2], atof(argv[3]), argc > 4 ? atoi(argv[4]) : 64,
                    argc > 5 ? atof(argv[5]) : 1000, argc > 6 ? argv[6] : "brainvision",
                    argc > 7 ? atof(argv[7]) : atof(argv[3]));
    if ((mode == "markers" && argc == 3) || (mode == "channel" && argc == 4)) {
        eeg::Recording recording;
        std::string problem = eeg::read_recording(argv[2], recording);
        if (problem.empty() && mode == "channel") {
            double sum = 0;
            int64_t count = 0;
            problem = eeg::read_channel(recording, static_cast<size_t>(atoi(argv[3])),
                                        [&](int64_t, const double *values, size_t n) {
                                            for (size_t i = 0; i < n; ++i)
                                                sum += values[i];
                                            count += static_cast<int64_t>(n);
                                        });
            printf("%lld values, sum %.6g\n", static_cast<long long>(count), sum);
        } else if (problem.empty()) {
            printf("%zu markers, %lld samples\n", recording.markers.size(),
                   static_cast<long long>(recording.samples));
        }
        if (!problem.empty()) {
            fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "usage: eeg_read_bench make STEM MINUTES [CHANNELS [RATE [brainvision|bdf "
                    "[MARKED]]]]\n"
                    "       eeg_read_bench markers HEADER\n"
                    "       eeg_read_bench channel HEADER INDEX\n");
    return 2;
}
