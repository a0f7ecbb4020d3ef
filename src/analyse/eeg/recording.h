// One EEG recording as the analysis sees it, whatever wrote it: BrainVision
// (.vhdr/.vmrk/.eeg), BioSemi's BDF with its Status channel, EDF and EDF+ with their
// annotations. Plain data: reading it (read_recording), streaming one channel's samples
// (read_channel), and finding recordings in folders are declared here.
//
// Units everywhere in this model: samples are counted from 0 at the data's first sample
// (BrainVision's marker positions, 1-based in its files, are moved down by one); times in
// seconds; frequencies in Hz; physical values in the channel's unit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace eeg {

enum class Format { brainvision, bdf, edf };

// "BrainVision", "BDF" or "EDF" (EDF+ included), as the tables write it.
const char *format_name(Format format);

// How a sample is stored in the data file (little endian in every format read).
enum class SampleType { int16, int24, int32, float32 };

// "INT_16", "INT_24", "INT_32" or "IEEE_FLOAT_32".
const char *sample_type_name(SampleType type);

// What a channel is.
enum class ChannelKind {
    signal, // a measured signal: physical = raw * resolution + offset
    status, // BDF's Status: trigger lines and the amplifier's flags, read raw, never
            // calibrated (read_raw_channel)
};

struct Channel {
    std::string name;      // UTF-8 (BrainVision's "\1" already turned into a comma)
    std::string unit;      // UTF-8; BrainVision's default "µV"; "" for Status
    double resolution = 1; // physical value per raw step
    double offset = 0;     // physical value of raw 0 (EDF/BDF's calibration; 0 in BrainVision)
    ChannelKind kind = ChannelKind::signal;
    std::string reference;    // BrainVision's reference channel name ("" when not given)
    std::string transducer;   // EDF/BDF's transducer type ("" in BrainVision)
    std::string prefiltering; // EDF/BDF's prefiltering text ("" in BrainVision)
    int64_t byte_offset = 0;  // where its first sample lies within a record (DataLayout)
};

// A stretch of continuous data. Segments follow one another without overlap; the first
// starts at sample 0. A recorder that paused (BrainVision's "New Segment", EDF+D or
// BDF+D records that do not follow on) starts a new one.
struct Segment {
    int64_t first_sample = 0;
    int64_t samples = 0;
    std::string start; // its first sample's date-time, "YYYY-MM-DDThh:mm:ss[.ffffff]"
                       // as the file gives it (no time zone); "" when not given
    double time_s = 0; // its first sample's time in seconds after the recording's first
                       // sample as the recorder's clock had it (gaps included); NaN where
                       // the file does not say (a BrainVision segment without a date)
};

// One marker. `code` is the trigger code it carries (1..65535), 0 for a marker that names
// none (a comment, a New Segment, an annotation that is not a code).
struct Marker {
    int64_t sample = 0;   // 0-based
    int64_t duration = 0; // samples (BrainVision's size; EDF+'s duration; BDF: how long the
                          // lines held the value)
    int code = 0;
    std::string type;        // BrainVision's type ("Stimulus", "New Segment", ...;
                             // "Stimulus/Response" for a code split over S and R markers),
                             // "Annotation" for EDF+, "Status" for BDF
    std::string description; // BrainVision's description ("S 10"; a split code's two
                             // joined: "S 10+R 12"), the annotation's text, or BDF's raw
                             // Status value ("0x10FFCA")
    int channel = 0;         // BrainVision's channel number, 0 for all
    uint32_t raw = 0;        // BDF: the Status value (24 bits) at the marker; else the code
};

// How a BrainVision recording writes codes that fill more than one marker.
enum class CodeSplit {
    none,    // no sample holds both an S and an R marker
    bytes,   // S n for bits 0-7, R n for bits 8-15: code = S + 256 R
    nibbles, // S 1-15 for bits 0-3, R 1-15 for bits 4-7: code = S + 16 R
};

// A span of BDF's amplifier flags.
struct FlagSpan {
    enum Kind { battery_low, cms_out_of_range } kind;
    int64_t first_sample = 0;
    int64_t end_sample = 0; // one past its last sample
};

// Where the samples lie in the data file: channel c's sample i is at byte
//   start + (i / record_samples) * record_bytes + channels[c].byte_offset
//         + (i % record_samples) * bytes of the sample type.
// BrainVision multiplexed data are records of one sample, vectorized data one record.
struct DataLayout {
    std::string path; // the data file (.eeg, .bdf, .edf)
    SampleType type = SampleType::int16;
    int64_t start = 0;          // bytes before the first record (EDF/BDF's header)
    int64_t record_bytes = 0;   // one whole record, every channel and annotation
    int64_t record_samples = 0; // samples of each channel in one record
    int64_t records = 0;
};

struct Recording {
    Format format = Format::brainvision;
    std::string header_path;           // the path read_recording was given
    std::vector<std::string> files;    // every file of it: .vhdr, .vmrk, .eeg; or the one file
    double sampling_frequency = 0;     // Hz, every channel's
    int64_t samples = 0;               // per channel
    std::vector<Channel> channels;     // in file order; EDF+'s annotation signals are not
                                       // channels
    std::vector<Segment> segments;     // at least one
    std::vector<Marker> markers;       // by sample, then in file order
    std::string start;                 // the first sample's date-time (as Segment::start)
    std::vector<std::string> warnings; // what a lab should know that did not stop the reading

    // BrainVision: its text's codepage ("UTF-8" or "ANSI") and the files as the header
    // names them.
    std::string codepage;
    std::string data_file, marker_file; // bare names as written in the .vhdr (UTF-8)
    CodeSplit code_split = CodeSplit::none;

    // BDF: the trigger lines (Status bits 0-15) that never changed over the recording,
    // held at 1 and at 0; the held-high ones are masked out of every code.
    uint32_t held_high = 0;
    uint32_t held_low = 0;
    std::vector<FlagSpan> flag_spans; // battery low, CMS out of range, in order

    DataLayout layout;
};

// Reads the recording whose header is `path` (a .vhdr, .bdf or .edf, in any case):
// its channels, segments and markers, every number checked against the files. The data
// themselves are only streamed (BDF's Status once or twice to find its markers), never
// held. Returns "" with `out` filled, or "FILE: reason" (FILE the file at fault) with
// `out` untouched.
std::string read_recording(const std::string &path, Recording &out);

// Receives `count` consecutive values of one channel starting at sample `first`.
using SampleSink = std::function<void(int64_t first, const double *values, size_t count)>;
using RawSink = std::function<void(int64_t first, const int32_t *values, size_t count)>;

// Streams samples [first, first + count) of `channel` (count < 0: to the end) to `sink`
// as physical values, in blocks of bounded size, whatever the recording's length.
// Returns "" or "FILE: reason" (the data file unreadable or changed since it was read).
// A Status channel gives its raw values as numbers.
std::string read_channel(const Recording &recording, size_t channel, const SampleSink &sink,
                         int64_t first = 0, int64_t count = -1);

// As read_channel, the raw integers as stored (BDF's Status: its 24 bits, unsigned).
// Refuses a recording stored as floating point.
std::string read_raw_channel(const Recording &recording, size_t channel, const RawSink &sink,
                             int64_t first = 0, int64_t count = -1);

// True for a name that is a recording's header: .vhdr, .bdf, .edf in any case.
bool is_recording_name(const std::string &name);

// The recordings `path` names: the file itself where it is one, or every recording in
// the folder and its subfolders, sorted, each file once. Returns "" or the reason: no
// such path, a file that is no recording (a .vmrk or .eeg alone included), a folder that
// cannot be read or holds none.
std::string find_recordings(const std::string &path, std::vector<std::string> &found);

} // namespace eeg
