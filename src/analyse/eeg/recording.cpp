// Reading a recording, whatever its format: the readers chosen by the header's name,
// one channel streamed block by block from the data file, and the recordings a path
// names found.
#include "analyse/eeg/recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "analyse/eeg/fields.h"
#include "analyse/eeg/readers.h"

namespace eeg {

namespace fs = std::filesystem;

// Falls back to "" for a value outside the enum, so callers that print it never receive a null
// pointer.
const char *format_name(Format format) {
    switch (format) {
    case Format::brainvision:
        return "BrainVision";
    case Format::bdf:
        return "BDF";
    case Format::edf:
        return "EDF";
    }
    return "";
}

const char *sample_type_name(SampleType type) {
    switch (type) {
    case SampleType::int16:
        return "INT_16";
    case SampleType::int24:
        return "INT_24";
    case SampleType::int32:
        return "INT_32";
    case SampleType::float32:
        return "IEEE_FLOAT_32";
    }
    return "";
}

// Stored width in bytes; 0 for a value outside the enum, which the streaming code would then
// multiply into zero-length spans.
int sample_bytes(SampleType type) {
    switch (type) {
    case SampleType::int16:
        return 2;
    case SampleType::int24:
        return 3;
    case SampleType::int32:
    case SampleType::float32:
        return 4;
    }
    return 0;
}

// Assembles the little-endian bytes into a signed value. For float32 it returns the raw bit
// pattern, not the number; float_sample does the conversion.
int32_t signed_sample(SampleType type, const unsigned char *b) {
    switch (type) {
    case SampleType::int16:
        return static_cast<int16_t>(b[0] | b[1] << 8);
    case SampleType::int24: {
        // The three bytes fill the low 24 bits. Shifting them to the top and back with an
        // arithmetic shift copies bit 23 into the sign. For example, FF FF FF gives 0x00FFFFFF,
        // then 0xFFFFFF00 (-256), then -1.
        const uint32_t value = b[0] | b[1] << 8 | static_cast<uint32_t>(b[2]) << 16;
        return static_cast<int32_t>(value << 8) >> 8;
    }
    case SampleType::int32:
    case SampleType::float32:
        return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                    static_cast<uint32_t>(b[3]) << 24);
    }
    return 0;
}

// Reinterprets four little-endian bytes as an IEEE float. memcpy is used rather than a pointer
// cast so that the bits are copied without an aliasing violation.
static float float_sample(const unsigned char *b) {
    const uint32_t bits = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The target size of one read (1 MiB). It also sets the thresholds that choose between the two
// streaming strategies below.
static constexpr int64_t BLOCK_BYTES = 1 << 20;

bool stream_samples(const ByteFile &file, const DataLayout &layout, int64_t byte_offset,
                    int64_t record_samples, int64_t first, int64_t end, const ByteSink &sink) {
    const int64_t size = sample_bytes(layout.type);
    const int64_t span = record_samples * size;
    std::vector<unsigned char> block;
    // Where the rest of a record is large beside this signal's span, reading only the
    // span of each record beats reading whole records (BDF's 64 channels and Status).
    if (span >= (BLOCK_BYTES >> 4) || layout.record_bytes - span > (BLOCK_BYTES >> 6) ||
        layout.record_bytes > BLOCK_BYTES) {
        for (int64_t i = first; i < end;) {
            const int64_t record = i / record_samples, within = i % record_samples;
            // Each read stays inside one record's span, because the next record's samples of this
            // signal are not adjacent in the file. It is also capped at the block size and at
            // `end`.
            const int64_t n = std::min({end - i, record_samples - within, BLOCK_BYTES / size});
            block.resize(static_cast<size_t>(n * size));
            if (!file.read_at(layout.start + record * layout.record_bytes + byte_offset +
                                  within * size,
                              block.data(), block.size()))
                return false;
            sink(i, block.data(), static_cast<size_t>(n));
            i += n;
        }
        return true;
    }
    // short records (BrainVision's multiplexed samples): many whole records at a time,
    // this signal's samples gathered
    const int64_t per_block = std::max<int64_t>(1, BLOCK_BYTES / layout.record_bytes);
    std::vector<unsigned char> gathered;
    for (int64_t record = first / record_samples; record * record_samples < end;
         record += per_block) {
        // A start past the file's last record means the requested range outruns the data, so the
        // stream fails rather than reading beyond it.
        const int64_t records = std::min(per_block, layout.records - record);
        if (records <= 0)
            return false;
        block.resize(static_cast<size_t>(records * layout.record_bytes));
        if (!file.read_at(layout.start + record * layout.record_bytes, block.data(), block.size()))
            return false;
        // The records read may begin before `first` or end after `end`; from and to clip the
        // delivered samples to the requested range.
        const int64_t from = std::max(first, record * record_samples);
        const int64_t to = std::min(end, (record + records) * record_samples);
        gathered.resize(static_cast<size_t>((to - from) * size));
        unsigned char *into = gathered.data();
        const unsigned char *at = block.data() + byte_offset;
        for (int64_t r = 0; r < records; ++r, at += layout.record_bytes) {
            // For each record, only the part of its samples that falls inside [from, to) is
            // copied. The signal's bytes start at byte_offset within the record, so they are
            // packed contiguously into gathered.
            const int64_t lo = std::max(from, (record + r) * record_samples);
            const int64_t hi = std::min(to, (record + r + 1) * record_samples);
            if (lo >= hi)
                continue;
            const size_t bytes = static_cast<size_t>((hi - lo) * size);
            memcpy(into, at + (lo - (record + r) * record_samples) * size, bytes);
            into += bytes;
        }
        // One sink call per block of records, holding the samples from `from` onwards.
        sink(from, gathered.data(), static_cast<size_t>(to - from));
    }
    return true;
}

// The span [first, first + count) of a recording's samples, or a reason it is none.
static std::string sample_span(const Recording &recording, size_t channel, int64_t first,
                               int64_t &count) {
    // Validates the channel index and the range, and resolves count < 0 to "up to the end". With
    // 1000 samples and first 200, count becomes 800. A first past the end yields 0 and is then
    // rejected by the range check.
    if (channel >= recording.channels.size())
        return "no channel " + std::to_string(channel + 1) + " (it has " +
               std::to_string(recording.channels.size()) + ")";
    if (count < 0)
        count = std::max<int64_t>(0, recording.samples - first);
    if (first < 0 || first > recording.samples || count > recording.samples - first)
        return "samples " + std::to_string(first) + " to " + std::to_string(first + count) +
               " lie outside its " + std::to_string(recording.samples);
    return "";
}

// Streams the stored bytes of a channel's span, opening its data file; "" or
// "FILE: reason".
static std::string stream_channel(const Recording &recording, size_t channel, int64_t first,
                                  int64_t count, const ByteSink &sink) {
    const std::string &path = recording.layout.path;
    std::string problem = sample_span(recording, channel, first, count);
    if (!problem.empty())
        return path + ": " + problem;
    ByteFile file;
    problem = file.open(path);
    if (!problem.empty())
        return path + ": " + problem;
    const DataLayout &layout = recording.layout;
    // The expected size comes from the layout recorded at read time. A file that grew or shrank
    // since then would misplace every record, so it is refused before any sample is streamed.
    if (file.size() != layout.start + layout.records * layout.record_bytes)
        return path + ": its size changed since it was read (" + std::to_string(file.size()) +
               " bytes now)";
    if (!stream_samples(file, layout, recording.channels[channel].byte_offset,
                        layout.record_samples, first, first + count, sink))
        return path + ": cannot be read";
    return "";
}

// Converts each block of stored bytes to doubles and passes them to the caller's sink. The buffer
// is reused between blocks, so the pointer given to the sink is only valid during that call.
std::string read_channel(const Recording &recording, size_t channel, const SampleSink &sink,
                         int64_t first, int64_t count) {
    const SampleType type = recording.layout.type;
    const int size = sample_bytes(type);
    const bool status = channel < recording.channels.size() &&
                        recording.channels[channel].kind == ChannelKind::status;
    // Defaults stand in for an out-of-range channel index; stream_channel rejects that index
    // before any sample is converted.
    const double resolution =
        channel < recording.channels.size() ? recording.channels[channel].resolution : 1;
    const double offset =
        channel < recording.channels.size() ? recording.channels[channel].offset : 0;
    std::vector<double> values;
    return stream_channel(
        recording, channel, first, count, [&](int64_t at, const unsigned char *bytes, size_t n) {
            values.resize(n);
            for (size_t i = 0; i < n; ++i, bytes += size) {
                // Float samples are scaled by resolution without adding the offset. Status values
                // keep only their 24 bits and skip calibration. Integer signals become raw *
                // resolution + offset.
                if (type == SampleType::float32)
                    values[i] = static_cast<double>(float_sample(bytes)) * resolution;
                else if (status)
                    values[i] = static_cast<double>(signed_sample(type, bytes) & 0xFFFFFF);
                else
                    values[i] = signed_sample(type, bytes) * resolution + offset;
            }
            sink(at, values.data(), n);
        });
}

// Integer samples are passed on unscaled. Status is masked to its 24 unsigned bits, so a stored
// 0xFFFFFFFF reads as 16777215 rather than -1.
std::string read_raw_channel(const Recording &recording, size_t channel, const RawSink &sink,
                             int64_t first, int64_t count) {
    const SampleType type = recording.layout.type;
    if (type == SampleType::float32)
        return recording.layout.path + ": stored as floating point, not as integers";
    const int size = sample_bytes(type);
    const bool status = channel < recording.channels.size() &&
                        recording.channels[channel].kind == ChannelKind::status;
    std::vector<int32_t> values;
    return stream_channel(recording, channel, first, count,
                          [&](int64_t at, const unsigned char *bytes, size_t n) {
                              values.resize(n);
                              for (size_t i = 0; i < n; ++i, bytes += size) {
                                  values[i] = signed_sample(type, bytes);
                                  if (status)
                                      values[i] &= 0xFFFFFF;
                              }
                              sink(at, values.data(), n);
                          });
}

// The extension of `name` in lower case, with its dot ("" without one).
static std::string extension(const std::string &name) {
    // Only a dot after the last slash counts, so "runs.v2/data" has no extension.
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower_ascii(name.substr(dot));
}

bool is_recording_name(const std::string &name) {
    const std::string ext = extension(name);
    return ext == ".vhdr" || ext == ".bdf" || ext == ".edf";
}

// Chooses the reader from the lower-cased extension. The result goes into a local Recording that
// is moved into `out` only on success, so a failed read leaves `out` as it was.
std::string read_recording(const std::string &path, Recording &out) {
    const std::string ext = extension(path);
    Recording recording;
    std::string problem;
    if (ext == ".vhdr")
        problem = read_brainvision(path, recording);
    else if (ext == ".bdf")
        problem = read_edf_family(path, Format::bdf, recording);
    else if (ext == ".edf")
        problem = read_edf_family(path, Format::edf, recording);
    else
        return path + ": not a recording (a BrainVision .vhdr, a .bdf or an .edf)";
    if (!problem.empty())
        return problem;
    recording.header_path = path;
    out = std::move(recording);
    return "";
}

// Uses the error_code overloads so that unreadable folders produce a message instead of an
// exception. Subfolders denied by permissions are skipped, and any other iteration error stops the
// walk.
std::string find_recordings(const std::string &path, std::vector<std::string> &found) {
    std::error_code code;
    if (fs::is_directory(path, code)) {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(
                 path, fs::directory_options::skip_permission_denied, code);
             !code && it != fs::recursive_directory_iterator(); it.increment(code))
            if (it->is_regular_file(code) && is_recording_name(it->path().filename().string()))
                names.push_back(it->path().string());
        if (code)
            return "cannot read the folder " + path + ": " + code.message();
        std::sort(names.begin(), names.end());
        // Two names for one file, through links, share device and inode. Only the first name in
        // sorted order is kept. A name that stat cannot read is kept as well.
        std::set<std::pair<dev_t, ino_t>> seen; // a file reached twice is taken once
        size_t before = found.size();
        for (const std::string &name : names) {
            struct stat info;
            if (stat(name.c_str(), &info) != 0 || seen.insert({info.st_dev, info.st_ino}).second)
                found.push_back(name);
        }
        // The count is compared with its value before the walk because `found` may already hold
        // entries from earlier calls.
        if (found.size() == before)
            return "no EEG recording (.vhdr, .bdf, .edf) in the folder " + path;
        return "";
    }
    // For a path that is not a folder, the file must exist and carry a header extension. A lone
    // .vmrk or .eeg gets a message pointing to the .vhdr.
    if (!fs::exists(path, code))
        return "no such file or folder: " + path;
    if (!is_recording_name(path)) {
        const std::string ext = extension(path);
        if (ext == ".vmrk" || ext == ".eeg")
            return path + " is part of a BrainVision recording: give its header (.vhdr)";
        return path + " is not an EEG recording (.vhdr, .bdf, .edf)";
    }
    found.push_back(path);
    return "";
}

} // namespace eeg
