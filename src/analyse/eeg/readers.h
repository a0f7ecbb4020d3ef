// Inside the recording readers: each format's reader and the one way samples are
// streamed from a data file, shared by read_channel and the readers that scan a
// channel (BDF's Status, EDF+'s annotations) to find the markers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analyse/eeg/byte_file.h"
#include "analyse/eeg/recording.h"

namespace eeg {

// The largest number of channels, and the sampling rates, a recording may have.
constexpr int64_t MAX_CHANNELS = 4096;
constexpr double MIN_SAMPLING_FREQUENCY = 1;      // Hz
constexpr double MAX_SAMPLING_FREQUENCY = 100000; // Hz
// More markers than this and the trigger lines are not carrying codes (a floating line).
constexpr size_t MAX_MARKERS = 5000000;

// Bytes of one stored sample.
int sample_bytes(SampleType type);

// Reads a BrainVision recording from its header `path` (see read_recording).
std::string read_brainvision(const std::string &path, Recording &out);
// Reads an EDF, EDF+, BDF or BDF+ file `path`; `format` is what its name says.
std::string read_edf_family(const std::string &path, Format format, Recording &out);

// Receives `count` consecutive samples' stored bytes (count * sample_bytes, contiguous)
// starting at sample `first`.
using ByteSink = std::function<void(int64_t first, const unsigned char *bytes, size_t count)>;

// Streams samples [first, end) of the signal whose first sample lies `byte_offset` into
// each record of `layout` and which has `record_samples` samples a record, in blocks of
// at most about a megabyte. False when the file cannot be read there.
bool stream_samples(const ByteFile &file, const DataLayout &layout, int64_t byte_offset,
                    int64_t record_samples, int64_t first, int64_t end, const ByteSink &sink);

// The stored sample at `bytes` as a signed integer (int16, int24, int32).
int32_t signed_sample(SampleType type, const unsigned char *bytes);

} // namespace eeg
