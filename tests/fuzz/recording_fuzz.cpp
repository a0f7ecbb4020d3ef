// libFuzzer target for the EEG recording readers, one format per build (EEG_FUZZ_FORMAT
// 0 BrainVision, 1 BDF, 2 EDF): the input becomes the recording's files in a folder of
// the process's own under /dev/shm (BrainVision's .vhdr, .vmrk and .eeg cut from the
// input at SPLIT), then is read. Any bytes are either a recording whose every channel
// streams exactly its samples from the files as they are (a layout reaching past a file
// would fail there) with its markers and segments inside the data, or a reason that
// names one of its files. Built and run by tests/fuzz/run-eeg-fuzz (clang).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analyse/eeg/recording.h"
#include "analyse/output/text_utf8.h"

#ifndef EEG_FUZZ_FORMAT
#define EEG_FUZZ_FORMAT 0
#endif

// Between the .vhdr, the .vmrk and the .eeg in a BrainVision input.
static const std::string SPLIT = "\xF1\xF2\xF3\xF4";

static bool write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

// The checks on a recording read without complaint; traps on the first that fails.
static void check(const eeg::Recording &recording) {
    if (recording.samples <= 0 || recording.channels.empty() || recording.segments.empty() ||
        !(recording.sampling_frequency > 0))
        __builtin_trap();
    int64_t next = 0;
    for (const eeg::Segment &segment : recording.segments) {
        if (segment.first_sample != next || segment.samples <= 0)
            __builtin_trap();
        next += segment.samples;
    }
    if (next != recording.samples)
        __builtin_trap();
    int64_t last = 0;
    for (const eeg::Marker &marker : recording.markers) {
        if (marker.sample < last || marker.sample >= recording.samples || marker.code < 0 ||
            !is_utf8(marker.description) || !is_utf8(marker.type))
            __builtin_trap();
        last = marker.sample;
    }
    for (size_t c = 0; c < recording.channels.size(); ++c) {
        if (!is_utf8(recording.channels[c].name) || !is_utf8(recording.channels[c].unit))
            __builtin_trap();
        int64_t expected = 0;
        auto in_order = [&](int64_t first, size_t count) {
            if (first != expected || count == 0)
                __builtin_trap();
            expected += static_cast<int64_t>(count);
        };
        const std::string problem =
            eeg::read_channel(recording, c, [&](int64_t first, const double *, size_t count) {
                in_order(first, count);
            });
        if (!problem.empty() || expected != recording.samples)
            __builtin_trap();
        if (recording.channels[c].kind == eeg::ChannelKind::status) {
            expected = 0;
            if (!eeg::read_raw_channel(recording, c,
                                       [&](int64_t first, const int32_t *values, size_t count) {
                                           in_order(first, count);
                                           for (size_t i = 0; i < count; ++i)
                                               if (values[i] < 0 || values[i] > 0xFFFFFF)
                                                   __builtin_trap();
                                       })
                     .empty())
                __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string folder = "/dev/shm/torvex-eeg-fuzz-" + std::to_string(getpid());
    static bool made = mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    if (!made)
        return 0;
    std::string header;
    std::vector<std::string> files;
    if (EEG_FUZZ_FORMAT == 0) {
        const std::string input(reinterpret_cast<const char *>(data), size);
        const size_t first = input.find(SPLIT);
        const size_t second = first == std::string::npos ? std::string::npos
                                                         : input.find(SPLIT, first + SPLIT.size());
        if (second == std::string::npos)
            return 0;
        header = folder + "/rec.vhdr";
        files = {header, folder + "/rec.vmrk", folder + "/rec.eeg"};
        const size_t cuts[4] = {0, first, second, input.size()};
        for (int i = 0; i < 3; ++i) {
            const size_t from = i == 0 ? 0 : cuts[i] + SPLIT.size();
            if (!write_file(files[i], data + from, cuts[i + 1] - from))
                return 0;
        }
    } else {
        header = folder + (EEG_FUZZ_FORMAT == 1 ? "/rec.bdf" : "/rec.edf");
        files = {header};
        if (!write_file(header, data, size))
            return 0;
    }
    eeg::Recording recording;
    const std::string problem = eeg::read_recording(header, recording);
    if (problem.empty()) {
        check(recording);
    } else {
        bool named = false;
        for (const std::string &file : files)
            named = named || problem.compare(0, file.size() + 2, file + ": ") == 0;
        // a BrainVision header may name other files beside it
        named = named ||
                (EEG_FUZZ_FORMAT == 0 && problem.compare(0, folder.size() + 1, folder + "/") == 0);
        if (!named || recording.samples != 0 || !recording.channels.empty())
            __builtin_trap();
    }
    return 0;
}
