// The test writer of EEG recordings: BrainVision, BDF and EDF+ as their recorders lay
// them out, from markers and synthetic channels, the data written block by block.
#include "recording_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace fixture {

namespace {

constexpr double PI = 3.14159265358979323846;
// The number of samples per block, which bounds the bytes held in memory at once.
constexpr int64_t BLOCK = 4096; // samples per block written

struct FileCloser {
    void operator()(FILE *file) const {
        if (file)
            fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens the file for binary writing and throws on failure, so callers never hold a null File.
File create(const std::string &path) {
    File file(fopen(path.c_str(), "wb"));
    if (!file)
        throw std::runtime_error("cannot create " + path);
    return file;
}

void put(FILE *file, const void *bytes, size_t size, const std::string &path) {
    // Zero-size writes are skipped; a short write throws with the path.
    if (size > 0 && fwrite(bytes, 1, size, file) != size)
        throw std::runtime_error("cannot write " + path);
}

void finish(File &file, const std::string &path) {
    // fflush and the error flag catch buffered writes that failed. release hands the FILE to
    // fclose so the unique_ptr does not close it again; on an earlier failure the unique_ptr still
    // closes it.
    if (fflush(file.get()) != 0 || ferror(file.get()) || fclose(file.release()) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::string base_name(const std::string &path) {
    // The name after the last slash, so the header names its data and marker files without their
    // folder.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UTF-8 text as Windows-1252 for the characters of Latin-1 (µ, ä, ...); '?' for others.
std::string to_ansi(const std::string &utf8) {
    std::string ansi;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            ansi += utf8[i];
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
            // A lead byte of C2 or C3 starts U+0080-U+00FF, whose byte is the lead's low 2 bits
            // above the next byte's low 6: C2 B5 gives 0xB5.
            ansi += static_cast<char>(((byte & 0x03) << 6) | (utf8[++i] & 0x3F));
        } else {
            // Any other sequence becomes one '?', with its continuation bytes skipped; a C2 or C3
            // as the very last byte also lands here.
            ansi += '?';
            while (i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80)
                ++i;
        }
    }
    return ansi;
}

// A name for a BrainVision field: commas as "\1".
std::string escaped(const std::string &name) {
    std::string text;
    // Commas become the two characters \1, since commas separate the fields of a Ch or Mk line.
    for (char c : name)
        text += c == ',' ? std::string("\\1") : std::string(1, c);
    return text;
}

std::string number_text(double value) {
    char text[40];
    // Up to 10 significant digits without trailing zeros: 1e6 / 500 prints as 2000 and 1e6 / 2048
    // as 488.28125.
    snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The start moved on by `seconds`, as BrainVision's "YYYYMMDDhhmmssuuuuuu".
std::string segment_date(const StartTime &start, double seconds) {
    tm fields{};
    fields.tm_year = start.year - 1900;
    fields.tm_mon = start.month - 1;
    fields.tm_mday = start.day;
    fields.tm_hour = start.hour;
    fields.tm_min = start.minute;
    fields.tm_sec = start.second;
    // timegm reads the fields as UTC, so the local zone plays no part. The total is kept in
    // microseconds so the offset keeps its fraction: 3.5 s adds 3500000.
    const int64_t micro = static_cast<int64_t>(timegm(&fields)) * 1000000 + start.microsecond +
                          static_cast<int64_t>(std::llround(seconds * 1e6));
    const time_t whole = static_cast<time_t>(micro / 1000000);
    // Back to calendar fields for the whole seconds; the microseconds come separately from the
    // remainder.
    gmtime_r(&whole, &fields);
    char text[80];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%06lld", fields.tm_year + 1900,
             fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
             static_cast<long long>(micro % 1000000));
    return text;
}

// The recorder's time of `sample`: its place in the data plus every gap before it.
double recorder_seconds(const Recording &recording, int64_t sample) {
    // A gap at sample S counts for S itself: with gaps {2000, 3.5} and {4500, 0.5} at 1000 Hz,
    // sample 2000 is at 5.5 s and sample 4500 at 8.5 s.
    double seconds = static_cast<double>(sample) / recording.sampling_frequency;
    for (const Gap &gap : recording.gaps)
        if (gap.sample <= sample)
            seconds += gap.seconds;
    return seconds;
}

std::vector<Marker> sorted_markers(const Recording &recording) {
    std::vector<Marker> markers = recording.markers;
    // A stable sort, so markers at the same sample keep the order given.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker &a, const Marker &b) { return a.sample < b.sample; });
    return markers;
}

// The BrainVision lines of one marker: type, description (without the Mk prefix).
std::vector<std::pair<std::string, std::string>>
brainvision_markers(const Marker &marker, BrainVisionOptions::Split split) {
    // A code of 0 is a comment carrying its text.
    if (marker.code == 0)
        return {{"Comment", marker.text}};
    auto named = [](char letter, int n) {
        char text[16];
        // The number is right-aligned in three places: 5 gives "S  5" and 20 gives "S 20".
        snprintf(text, sizeof text, "%c%3d", letter, n);
        return std::string(text);
    };
    int low = marker.code, high = 0;
    // Unsplit, the whole code is one Stimulus. Bytes split 266 into S 10 and R 1; nibbles split
    // 202 (0xCA) into S 10 and R 12.
    if (split == BrainVisionOptions::bytes)
        low = marker.code & 0xFF, high = marker.code >> 8;
    else if (split == BrainVisionOptions::nibbles)
        low = marker.code & 0x0F, high = (marker.code >> 4) & 0x0F;
    std::vector<std::pair<std::string, std::string>> lines;
    // A zero half writes no line, so a code whose low part is 0 yields only its Response.
    if (low)
        lines.push_back({"Stimulus", named('S', low)});
    if (high)
        lines.push_back({"Response", named('R', high)});
    return lines;
}

void write_text(const std::string &path, const std::vector<std::string> &lines, bool crlf) {
    File file = create(path);
    for (const std::string &line : lines) {
        put(file.get(), line.data(), line.size(), path);
        // CRLF or LF goes after every line, the last one included.
        put(file.get(), crlf ? "\r\n" : "\n", crlf ? 2 : 1, path);
    }
    finish(file, path);
}

template <class T> void append_le(std::vector<unsigned char> &bytes, T value, int size) {
    // Writes the low `size` bytes, least significant first. A negative value wraps through
    // uint64_t, so -1 with size 3 gives FF FF FF.
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i)));
}

int64_t clamped(double value, int64_t low, int64_t high) {
    // Rounded in the current rounding mode (ties to even by default), then pinned to the range:
    // 40000.4 in int16 gives 32767.
    const double rounded = std::nearbyint(value);
    return rounded < low ? low : rounded > high ? high : static_cast<int64_t>(rounded);
}

void write_brainvision_data(const std::string &path, const Recording &recording,
                            const BrainVisionOptions &options) {
    File file = create(path);
    std::vector<unsigned char> block;
    const size_t channels = recording.channels.size();
    auto append = [&](size_t c, int64_t sample) {
        const Channel &channel = recording.channels[c];
        // The stored number is the physical value over the resolution: a value of 12.5 at
        // resolution 0.5 is stored as 25.
        const double raw =
            wave_value(channel.wave, recording.sampling_frequency, sample) / channel.resolution;
        if (options.binary == BrainVisionOptions::float32) {
            const float value = static_cast<float>(raw);
            uint32_t bits;
            // The float's bits are copied out so they can be appended as a little-endian 32-bit
            // integer.
            memcpy(&bits, &value, sizeof bits);
            append_le(block, bits, 4);
        } else if (options.binary == BrainVisionOptions::int32) {
            append_le(block, clamped(raw, INT32_MIN, INT32_MAX), 4);
        } else {
            append_le(block, clamped(raw, INT16_MIN, INT16_MAX), 2);
        }
    };
    auto flush = [&] {
        put(file.get(), block.data(), block.size(), path);
        block.clear();
    };
    // Vectorized: all samples of the first channel, then the next channel, each block holding up
    // to 4096 samples of one channel.
    if (options.vectorized) {
        for (size_t c = 0; c < channels; ++c)
            for (int64_t from = 0; from < recording.samples; from += BLOCK) {
                for (int64_t i = from; i < std::min(recording.samples, from + BLOCK); ++i)
                    append(c, i);
                flush();
            }
    } else {
        // Multiplexed: each sample's values for all channels stay together, in blocks of 4096
        // samples across every channel.
        for (int64_t from = 0; from < recording.samples; from += BLOCK) {
            for (int64_t i = from; i < std::min(recording.samples, from + BLOCK); ++i)
                for (size_t c = 0; c < channels; ++c)
                    append(c, i);
            flush();
        }
    }
    finish(file, path);
}

// The EDF/BDF layout of a recording: records of `record_samples`, the signals' calibration.
struct EdfSignal {
    // The physical range stays text, exactly as it is written into the header.
    std::string label, dimension, physical_min, physical_max;
    int64_t digital_min, digital_max, samples;
    double gain = 1, offset = 0; // as a reader computes them back from the header's text
};

// A number in at most 8 characters.
std::string eight(double value) {
    // Tries 10 significant digits, then fewer, until the text fits: -32768 * 0.049 = -1605.632
    // needs 9 characters and comes out at 6 digits as -1605.63.
    for (int digits = 10; digits > 0; --digits) {
        char text[40];
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strlen(text) <= 8)
            return text;
    }
    throw std::runtime_error("a header number does not fit in 8 characters");
}

void field(std::string &header, const std::string &text, size_t width) {
    // Longer text throws rather than being cut; shorter text is padded with spaces to the width.
    if (text.size() > width)
        throw std::runtime_error("the header field \"" + text + "\" is too long");
    header += text + std::string(width - text.size(), ' ');
}

// TAL onset text: "+12.345" (seconds, as few digits as exact).
std::string tal_onset(double seconds) {
    char text[40];
    // Seven decimals, then trailing zeros and a bare point are removed: 0.5 gives +0.5 and 2 gives
    // +2.
    snprintf(text, sizeof text, "%+.7f", seconds);
    std::string onset = text;
    while (onset.back() == '0')
        onset.pop_back();
    if (onset.back() == '.')
        onset.pop_back();
    return onset;
}

struct EdfPlan {
    bool bdf = false;
    int64_t record_samples = 0;
    int64_t records = 0;
    std::vector<EdfSignal> signals; // the data channels, then Status (BDF), then annotations
    bool annotations = false;
    int64_t annotation_bytes = 0; // per record
};

void write_edf_family(const std::string &path, const Recording &recording, EdfPlan &plan,
                      const std::function<int64_t(size_t signal, int64_t sample)> &extra,
                      const std::vector<std::string> &record_tals) {
    // Bytes per sample: 3 in BDF, 2 in EDF.
    const int size = plan.bdf ? 3 : 2;
    const size_t n = plan.signals.size();
    std::string header;
    // BDF's identification starts with the byte 0xFF; EDF's is 0 padded to 8 characters.
    header += plan.bdf ? std::string("\xFF") + "BIOSEMI" : std::string("0       ");
    // The patient field in its anonymised form, four X subfields.
    field(header, "X X X X", 80);
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char startdate[40];
    snprintf(startdate, sizeof startdate, "Startdate %02d-%s-%04d X X X", recording.start.day,
             months[recording.start.month - 1], recording.start.year);
    // EDF+ and BDF+ need the recording field to begin with Startdate and the date; plain BDF gets
    // free text.
    field(header, plan.annotations ? startdate : "torvex test recording", 80);
    char text[32];
    // Start date and time as dd.mm.yy and hh.mm.ss, each exactly 8 characters.
    snprintf(text, sizeof text, "%02d.%02d.%02d", recording.start.day, recording.start.month,
             recording.start.year % 100);
    field(header, text, 8);
    snprintf(text, sizeof text, "%02d.%02d.%02d", recording.start.hour, recording.start.minute,
             recording.start.second);
    field(header, text, 8);
    // Header size: 256 bytes plus 256 per signal.
    field(header, std::to_string(256 * (n + 1)), 8);
    const bool gaps = !recording.gaps.empty();
    // The reserved field marks EDF+ or BDF+, with C when continuous and D with gaps. 24BIT is
    // written only for a BDF without gaps, the one case without an annotation signal.
    field(header,
          plan.annotations ? std::string(plan.bdf ? "BDF+" : "EDF+") + (gaps ? "D" : "C")
                           : std::string("24BIT"),
          44);
    field(header, std::to_string(plan.records), 8);
    // Record duration in seconds: 100 samples at 500 Hz give 0.2.
    field(header, eight(static_cast<double>(plan.record_samples) / recording.sampling_frequency),
          8);
    field(header, std::to_string(n), 4);
    // Each header field is written for every signal before the next field begins, in EDF's order:
    // labels, transducers, dimensions, physical and digital ranges, prefiltering, samples per
    // record, reserved.
    auto each = [&](size_t width, const std::function<std::string(const EdfSignal &)> &of) {
        for (const EdfSignal &signal : plan.signals)
            field(header, of(signal), width);
    };
    each(16, [](const EdfSignal &s) { return s.label; });
    each(80, [](const EdfSignal &) { return std::string(); });
    each(8, [](const EdfSignal &s) { return s.dimension; });
    each(8, [](const EdfSignal &s) { return s.physical_min; });
    each(8, [](const EdfSignal &s) { return s.physical_max; });
    each(8, [](const EdfSignal &s) { return std::to_string(s.digital_min); });
    each(8, [](const EdfSignal &s) { return std::to_string(s.digital_max); });
    each(80, [](const EdfSignal &) { return std::string(); });
    each(8, [](const EdfSignal &s) { return std::to_string(s.samples); });
    each(32, [](const EdfSignal &) { return std::string(); });

    File file = create(path);
    put(file.get(), header.data(), header.size(), path);
    std::vector<unsigned char> record;
    for (int64_t r = 0; r < plan.records; ++r) {
        record.clear();
        for (size_t s = 0; s < n; ++s) {
            const EdfSignal &signal = plan.signals[s];
            // The annotation signal, when present, is the last one added. Its TAL text is padded
            // with zero bytes to fill its samples, which add_annotation_signal sized to hold the
            // longest.
            if (plan.annotations && s + 1 == n) {
                std::string tals = record_tals[static_cast<size_t>(r)];
                tals.resize(static_cast<size_t>(signal.samples * size), '\0');
                record.insert(record.end(), tals.begin(), tals.end());
                continue;
            }
            for (int64_t i = 0; i < signal.samples; ++i) {
                // Sample numbers run across records, so each wave continues from one record into
                // the next.
                const int64_t sample = r * plan.record_samples + i;
                int64_t digital;
                if (s < recording.channels.size()) {
                    const double value = wave_value(recording.channels[s].wave,
                                                    recording.sampling_frequency, sample);
                    // The inverse of the reader's value = digital * gain + offset, rounded and
                    // clamped to the digital range.
                    digital = clamped((value - signal.offset) / signal.gain, signal.digital_min,
                                      signal.digital_max);
                } else {
                    // Signals after the data channels, other than annotations, come from `extra`;
                    // in the callers here that is only Status.
                    digital = extra(s, sample);
                }
                append_le(record, digital, size);
            }
        }
        put(file.get(), record.data(), record.size(), path);
    }
    finish(file, path);
}

EdfPlan plan_edf(const Recording &recording, bool bdf, int64_t record_samples) {
    EdfPlan plan;
    plan.bdf = bdf;
    // By default a record holds one second of samples at the rounded rate, 500 at 500 Hz.
    plan.record_samples = record_samples > 0
                              ? record_samples
                              : static_cast<int64_t>(std::llround(recording.sampling_frequency));
    // Every record must be full: 3000 samples in records of 100 give 30, while records of 7 would
    // throw.
    if (recording.samples % plan.record_samples != 0)
        throw std::runtime_error("the samples do not fill whole records");
    plan.records = recording.samples / plan.record_samples;
    const int64_t low = bdf ? -8388608 : -32768, high = bdf ? 8388607 : 32767;
    for (const Channel &channel : recording.channels) {
        EdfSignal signal;
        signal.label = channel.name;
        // A micro sign in UTF-8 becomes the ASCII uV.
        signal.dimension = channel.unit == "\xC2\xB5V" ? "uV" : channel.unit;
        signal.digital_min = low;
        signal.digital_max = high;
        // The physical range is the digital range times the resolution, fitted into 8 characters.
        signal.physical_min = eight(static_cast<double>(low) * channel.resolution);
        signal.physical_max = eight(static_cast<double>(high) * channel.resolution);
        // Gain and offset come from the text as written, so samples are scaled the way a reader
        // will undo them. With resolution 0.1 in EDF the range is -3276.8 to 3276.7, the gain
        // 6553.5 / 65535 = 0.1, and the offset 0.
        const double pmin = std::stod(signal.physical_min), pmax = std::stod(signal.physical_max);
        signal.gain = (pmax - pmin) / static_cast<double>(high - low);
        signal.offset = pmin - static_cast<double>(low) * signal.gain;
        signal.samples = plan.record_samples;
        plan.signals.push_back(signal);
    }
    return plan;
}

// Each record's TALs: its time-keeping TAL, then the markers that fall in it.
std::vector<std::string> record_tals(const Recording &recording, const EdfPlan &plan,
                                     const std::function<std::string(const Marker &)> &text) {
    std::vector<std::string> tals(static_cast<size_t>(plan.records));
    const double fs = recording.sampling_frequency;
    // Each record opens with a time-keeping TAL, an onset followed by an empty annotation: with 1
    // s records at 1000 Hz and a 3.5 s gap at sample 2000, record 2 starts at +5.5.
    for (int64_t r = 0; r < plan.records; ++r)
        tals[static_cast<size_t>(r)] =
            tal_onset(recorder_seconds(recording, r * plan.record_samples)) + "\x14\x14" +
            std::string(1, '\0');
    for (const Marker &marker : sorted_markers(recording)) {
        const std::string said = text(marker);
        // An empty text writes no TAL, so write_bdf gets only the time-keeping ones.
        if (said.empty())
            continue;
        std::string tal = tal_onset(recorder_seconds(recording, marker.sample));
        // A duration follows byte 0x15 with its sign dropped: 5 samples at 500 Hz give 0.01.
        if (marker.duration > 0)
            tal += "\x15" + tal_onset(static_cast<double>(marker.duration) / fs).substr(1);
        tal += "\x14" + said + "\x14" + std::string(1, '\0');
        // The TAL goes into the record that holds the marker's sample, after that record's
        // time-keeping TAL.
        tals[static_cast<size_t>(marker.sample / plan.record_samples)] += tal;
    }
    return tals;
}

void add_annotation_signal(EdfPlan &plan, const std::vector<std::string> &tals) {
    const int size = plan.bdf ? 3 : 2;
    size_t longest = 0;
    for (const std::string &tal : tals)
        longest = std::max(longest, tal.size());
    EdfSignal signal;
    signal.label = plan.bdf ? "BDF Annotations" : "EDF Annotations";
    signal.digital_min = plan.bdf ? -8388608 : -32768;
    signal.digital_max = plan.bdf ? 8388607 : 32767;
    signal.physical_min = "-1";
    signal.physical_max = "1";
    // Enough samples for the longest record's TALs plus 8 spare bytes, rounded up: 30 bytes in EDF
    // give (30 + 8 + 1) / 2 = 19 samples, which is 38 bytes.
    signal.samples = static_cast<int64_t>((longest + 8 + size - 1) / size);
    plan.signals.push_back(signal);
    // Marks that the last signal is the annotation signal, which write_edf_family fills from the
    // TALs.
    plan.annotations = true;
}

void check(const Recording &recording) {
    // Throws before any file is written; the negated test also refuses a NaN rate.
    if (recording.samples <= 0 || recording.channels.empty() || !(recording.sampling_frequency > 0))
        throw std::runtime_error("a recording needs samples, channels and a rate");
    for (const Marker &marker : recording.markers)
        if (marker.sample < 0 || marker.sample >= recording.samples)
            throw std::runtime_error("a marker lies outside the samples");
    // A gap at sample 0 is refused, as is one at or past the end.
    for (const Gap &gap : recording.gaps)
        if (gap.sample <= 0 || gap.sample >= recording.samples)
            throw std::runtime_error("a gap lies outside the samples");
}

} // namespace

double wave_value(const Wave &wave, double sampling_frequency, int64_t sample) {
    // A custom function overrides the kind and every other parameter.
    if (wave.custom)
        return wave.custom(sample);
    const double t = static_cast<double>(sample) / sampling_frequency;
    switch (wave.kind) {
    case Wave::sine:
        return wave.baseline + wave.amplitude * std::sin(2 * PI * wave.frequency * t);
    case Wave::square: {
        // The fraction of the current period, in [0, 1): the photodiode at 2 Hz with duty 0.25 is
        // high for the first 0.125 s of each 0.5 s.
        const double phase = t * wave.frequency - std::floor(t * wave.frequency);
        return wave.baseline + (phase < wave.duty ? wave.amplitude : 0);
    }
    case Wave::constant:
        return wave.baseline;
    }
    // Reached only for a kind outside the three handled.
    return 0;
}

std::vector<Channel> standard_channels(int eeg_channels) {
    static const char *const names[] = {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4",
                                        "O1",  "O2",  "F7", "F8", "T7", "T8", "P7", "P8"};
    std::vector<Channel> channels;
    for (int c = 0; c < eeg_channels; ++c) {
        Channel channel;
        // The first 16 channels take names from the list; later ones are E17, E18 and on.
        channel.name = c < 16 ? names[c] : "E" + std::to_string(c + 1);
        // Each channel differs in frequency and amplitude: channel 0 runs at 10 Hz with amplitude
        // 40, channel 2 at 12 Hz with amplitude 42.
        channel.wave.frequency = 10 + c;
        channel.wave.amplitude = 40 + c;
        channels.push_back(channel);
    }
    Channel photodiode;
    photodiode.name = "Photodiode";
    photodiode.wave.kind = Wave::square;
    photodiode.wave.amplitude = 1000;
    photodiode.wave.frequency = 2;
    photodiode.wave.duty = 0.25;
    // The photodiode always comes last, so three EEG channels give it index 3.
    channels.push_back(photodiode);
    return channels;
}

std::string write_brainvision(const std::string &stem, const Recording &recording,
                              const BrainVisionOptions &options) {
    // Checked first, so a bad recording leaves no files behind.
    check(recording);
    const std::string vhdr = stem + ".vhdr", vmrk = stem + ".vmrk", eeg = stem + ".eeg";
    // With ansi, every text put into the files is converted, matching the Codepage line.
    auto text = [&](const std::string &utf8) { return options.ansi ? to_ansi(utf8) : utf8; };
    static const char *const first_lines[] = {"Brain Vision Data Exchange Header File Version 1.0",
                                              "BrainVision Data Exchange Header File Version 1.0",
                                              "Brain Vision Data Exchange Header File Version 2.0"};
    static const char *const binary_names[] = {"INT_16", "INT_32", "IEEE_FLOAT_32"};
    std::vector<std::string> header = {
        first_lines[options.first_line],
        "; Data created by the torvex test writer",
        "",
        "[Common Infos]",
        std::string("Codepage=") + (options.ansi ? "ANSI" : "UTF-8"),
        "DataFile=" + text(base_name(eeg)),
        "MarkerFile=" + text(base_name(vmrk)),
        "DataFormat=BINARY",
        "; Data orientation: MULTIPLEXED=ch1,pt1, ch2,pt1 ...",
        std::string("DataOrientation=") + (options.vectorized ? "VECTORIZED" : "MULTIPLEXED"),
        "NumberOfChannels=" + std::to_string(recording.channels.size()),
        "; Sampling interval in microseconds",
        "SamplingInterval=" + number_text(1e6 / recording.sampling_frequency)};
    // DataPoints is written only when the options ask for it.
    if (options.data_points)
        header.push_back("DataPoints=" + std::to_string(recording.samples));
    header.insert(header.end(), {"", "[Binary Infos]",
                                 std::string("BinaryFormat=") + binary_names[options.binary], "",
                                 "[Channel Infos]",
                                 "; Each entry: Ch<Channel number>=<Name>,<Reference channel "
                                 "name>,<Resolution in \"Unit\">,<Unit>, Future extensions.."});
    for (size_t c = 0; c < recording.channels.size(); ++c) {
        const Channel &channel = recording.channels[c];
        // Ch<n>=<name>,,<resolution>,<unit>, with the reference field left empty.
        header.push_back("Ch" + std::to_string(c + 1) + "=" + text(escaped(channel.name)) + ",," +
                         number_text(channel.resolution) + "," + text(channel.unit));
    }
    header.insert(header.end(), {"", "[Comment]", "", "A recording made for torvex's tests."});
    write_text(vhdr, header, options.crlf);

    std::vector<std::string> markers = {
        "Brain Vision Data Exchange Marker File, Version 1.0",
        "",
        "[Common Infos]",
        std::string("Codepage=") + (options.ansi ? "ANSI" : "UTF-8"),
        "DataFile=" + text(base_name(eeg)),
        "",
        "[Marker Infos]",
        "; Each entry: Mk<Marker number>=<Type>,<Description>,<Position in data points>,",
        "; <Size in data points>, <Channel number (0 = marker is related to all channels)>",
        "; Fields are delimited by commas, some fields might be omitted (empty).",
        "; Commas in type or description text are coded as \"\\1\"."};
    int number = 0;
    auto add = [&](const std::string &type, const std::string &description, int64_t sample,
                   int64_t size, const std::string &date) {
        // Marker positions are 1-based, so sample 0 is written as 1; the last field, a date, is
        // added only for New Segment markers.
        markers.push_back("Mk" + std::to_string(++number) + "=" + text(escaped(type)) + "," +
                          text(escaped(description)) + "," + std::to_string(sample + 1) + "," +
                          std::to_string(size) + ",0" + (date.empty() ? "" : "," + date));
    };
    // The first marker is always a New Segment at the first sample, carrying the start's date.
    add("New Segment", "", 0, 1, segment_date(recording.start, 0));
    std::vector<Gap> gaps = recording.gaps;
    std::sort(gaps.begin(), gaps.end(),
              [](const Gap &a, const Gap &b) { return a.sample < b.sample; });
    size_t next_gap = 0;
    for (const Marker &marker : sorted_markers(recording)) {
        // Gaps at or before a marker's sample are written first, so a segment starts before the
        // markers on its first sample; each gap's date adds every gap up to and including it.
        while (next_gap < gaps.size() && gaps[next_gap].sample <= marker.sample) {
            const int64_t at = gaps[next_gap++].sample;
            add("New Segment", "", at, 1,
                segment_date(recording.start, recorder_seconds(recording, at)));
        }
        for (const auto &[type, description] : brainvision_markers(marker, options.split))
            add(type, description, marker.sample, marker.duration, "");
    }
    // Gaps after the last marker are still written.
    for (; next_gap < gaps.size(); ++next_gap)
        add("New Segment", "", gaps[next_gap].sample, 1,
            segment_date(recording.start, recorder_seconds(recording, gaps[next_gap].sample)));
    write_text(vmrk, markers, options.crlf);
    // The data file is written last, after both text files.
    write_brainvision_data(eeg, recording, options);
    return vhdr;
}

std::string write_bdf(const std::string &path, const Recording &recording,
                      const BdfOptions &options) {
    check(recording);
    EdfPlan plan = plan_edf(recording, true, options.record_samples);
    EdfSignal status;
    status.label = "Status";
    status.dimension = "Boolean";
    status.digital_min = -8388608;
    status.digital_max = 8388607;
    // Status' physical range equals its digital range, so its values are the bits themselves.
    status.physical_min = "-8388608";
    status.physical_max = "8388607";
    status.samples = plan.record_samples;
    plan.signals.push_back(status);
    std::vector<std::string> tals;
    // BDF gets an annotation signal only when there are gaps. It holds time-keeping TALs alone,
    // since every marker's text is empty here.
    if (!recording.gaps.empty()) {
        tals = record_tals(recording, plan, [](const Marker &) { return std::string(); });
        add_annotation_signal(plan, tals);
    }
    const std::vector<Marker> markers = sorted_markers(recording);
    auto inside = [](const std::vector<std::pair<int64_t, int64_t>> &spans, int64_t sample) {
        return std::any_of(spans.begin(), spans.end(), [&](const auto &span) {
            return sample >= span.first && sample < span.second;
        });
    };
    size_t next = 0;
    int64_t code_until = -1;
    uint32_t code = 0;
    // `extra` is called only for Status, record after record and sample after sample, so `next`,
    // `code` and `code_until` can advance as a cursor over the sorted markers.
    write_edf_family(
        path, recording, plan,
        [&](size_t, int64_t sample) -> int64_t {
            // A later marker replaces the code of an earlier one still running; only the low 16
            // bits are kept.
            while (next < markers.size() && markers[next].sample <= sample) {
                code = static_cast<uint32_t>(markers[next].code) & 0xFFFF;
                code_until = markers[next].sample + markers[next].duration;
                ++next;
            }
            // Held-high lines appear in every sample; the code joins them until its onset plus
            // duration.
            uint32_t value = options.held_high & 0xFFFF;
            if (sample < code_until)
                value |= code;
            // Bit 20 is set wherever cms_flag is on and the sample lies outside every
            // cms_out_of_range span.
            if (options.cms_flag && !inside(options.cms_out_of_range, sample))
                value |= 1u << 20;
            // Bit 22 is set inside a battery_low span, e.g. samples 1024-2047 for {1024, 2048}.
            if (inside(options.battery_low, sample))
                value |= 1u << 22;
            // A value with bit 23 set is returned as its negative 24-bit reading. That keeps it
            // within the digital range, and append_le still writes the same three bytes.
            return value & 0x800000 ? static_cast<int64_t>(value) - 0x1000000
                                    : static_cast<int64_t>(value);
        },
        tals);
    return path;
}

std::string write_edf(const std::string &path, const Recording &recording,
                      const EdfOptions &options) {
    check(recording);
    EdfPlan plan = plan_edf(recording, false, options.record_samples);
    const std::vector<std::string> tals = record_tals(recording, plan, [&](const Marker &marker) {
        // Comments keep their text. Codes become Stimulus/S with the number in three places (20
        // gives Stimulus/S 20), or else the bare number.
        if (marker.code == 0)
            return marker.text;
        if (options.text == EdfOptions::stimulus) {
            char text[32];
            snprintf(text, sizeof text, "Stimulus/S%3d", marker.code);
            return std::string(text);
        }
        return std::to_string(marker.code);
    });
    // EDF always gets the annotation signal, so its reserved field is EDF+C or EDF+D.
    add_annotation_signal(plan, tals);
    // No signal other than the annotations follows the data channels, so `extra` is never asked
    // for a value.
    write_edf_family(
        path, recording, plan, [](size_t, int64_t) -> int64_t { return 0; }, tals);
    return path;
}

} // namespace fixture
