// What the recording tests share: a temporary folder removed afterwards, a file's text
// edited in place (to make a faulty recording from a good one), and a channel read back
// whole (the fixtures are small).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyse/eeg/recording.h"
#include "recording_writer.h"
#include "support/file_text.h"

// A fresh folder under /tmp for one test.
class EegFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-eeg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Replaces the first `from` in the file by `to`; fails the test where it is not there.
inline void replace_in_file(const std::string &path, const std::string &from,
                            const std::string &to) {
    std::string text = file_text(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << path;
    text.replace(at, from.size(), to);
    write_file(path, text);
}

inline void resize_file(const std::string &path, std::uintmax_t size) {
    std::filesystem::resize_file(path, size);
}

// Every value of one channel, read through read_channel.
inline std::vector<double> channel_values(const eeg::Recording &recording, size_t channel) {
    std::vector<double> values;
    const std::string problem =
        eeg::read_channel(recording, channel, [&](int64_t first, const double *v, size_t n) {
            EXPECT_EQ(first, static_cast<int64_t>(values.size()));
            values.insert(values.end(), v, v + n);
        });
    EXPECT_EQ(problem, "");
    return values;
}

// The markers that carry a code, as (sample, code).
inline std::vector<std::pair<int64_t, int>> coded(const eeg::Recording &recording) {
    std::vector<std::pair<int64_t, int>> codes;
    for (const eeg::Marker &marker : recording.markers)
        if (marker.code != 0)
            codes.push_back({marker.sample, marker.code});
    return codes;
}

inline std::vector<std::pair<int64_t, int>> coded(const fixture::Recording &recording) {
    std::vector<std::pair<int64_t, int>> codes;
    for (const fixture::Marker &marker : recording.markers)
        if (marker.code != 0)
            codes.push_back({marker.sample, marker.code});
    return codes;
}

// A small recording: 3 EEG channels and the photodiode at 500 Hz for 4 s, codes
// 10, 20, 21, 202, 30, 40, 41, 60, one of them twice in a row, and a comment.
inline fixture::Recording small_recording() {
    fixture::Recording recording;
    recording.sampling_frequency = 500;
    recording.samples = 2000;
    recording.channels = fixture::standard_channels(3);
    recording.markers = {{100, 10, 5, ""},      {251, 20, 5, ""},  {400, 202, 5, ""},
                         {401, 0, 1, "a note"}, {620, 30, 5, ""},  {800, 40, 5, ""},
                         {1000, 41, 5, ""},     {1200, 41, 5, ""}, {1999, 60, 1, ""}};
    return recording;
}

// Writes `text` over the bytes of `path` at `offset` (a header field changed in place).
inline void patch_file(const std::string &path, long offset, const std::string &text) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// `text` padded with spaces to `width`, as EDF's header fields are.
inline std::string padded(const std::string &text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}
