// BrainVision Core Data Format 1.0: the .vhdr header (INI sections, its codepage, the
// data and marker files beside it, the binary layout, the channels), the .vmrk markers
// (positions 1-based in the file, 0-based here; New Segment starting a segment), and
// the .eeg data checked against both. The header is outside input: the files it names
// must be bare names in its own folder, never a path.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analyse/eeg/byte_file.h"
#include "analyse/eeg/fields.h"
#include "analyse/eeg/readers.h"
#include "analyse/output/text_utf8.h"

namespace eeg {

namespace {

// The first lines a header may have (the recorder's, others', the analyser's 2.0).
// first line
const char *const HEADER_FIRST_LINES[] = {
    "Brain Vision Data Exchange Header File Version 1.0",
    "BrainVision Data Exchange Header File Version 1.0",
    "Brain Vision Data Exchange Header File Version 2.0",
    "BrainVision Data Exchange Header File Version 2.0",
};
// The first lines a marker file may have.
// first line
const char *const MARKER_FIRST_LINES[] = {
    "Brain Vision Data Exchange Marker File, Version 1.0",
    "Brain Vision Data Exchange Marker File Version 1.0",
    "BrainVision Data Exchange Marker File, Version 1.0",
    "BrainVision Data Exchange Marker File Version 1.0",
    "Brain Vision Data Exchange Marker File, Version 2.0",
    "BrainVision Data Exchange Marker File Version 2.0",
    "BrainVision Data Exchange Marker File, Version 2.0",
    "BrainVision Data Exchange Marker File Version 2.0",
};

// The BinaryFormat values read.
// BinaryFormat      stored as
const std::pair<const char *, SampleType> BINARY_FORMATS[] = {
    {"INT_16", SampleType::int16},
    {"INT_32", SampleType::int32},
    {"IEEE_FLOAT_32", SampleType::float32},
};

// One key's value with the line it came from.
struct Value {
    // Kept as the file's bytes, so that the codepage, which is settled only after the lines are
    // read, decides later how to turn it into UTF-8.
    std::string text; // as in the file (its codepage)
    // The line number that at() puts in front of messages about this value.
    long line = 0;
};

// A section's keys (lower case) with their values.
using Section = std::map<std::string, Value>;

// An INI file read: the keys of the sections kept (the channels' Ch<n> among them).
struct IniText {
    // Only sections named as wanted get an entry here. Reading a missing one with operator[] later
    // makes an empty section, which the callers' checks then refuse by its missing keys.
    std::map<std::string, Section> sections; // by lower-case name
};

// Compares the first prefix.size() characters. substr stops at the text's end, so a text shorter
// than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first line without a UTF-8 byte order mark.
std::string without_bom(std::string line) {
    // Only the first line can carry the three-byte UTF-8 mark. Taking it off lets the exact
    // comparison with the known first lines succeed.
    if (starts_with(line, "\xEF\xBB\xBF"))
        line.erase(0, 3);
    return std::string(trimmed(line));
}

// A section whose lines are handed on one by one rather than kept (the markers):
// (key in lower case, value) -> "" or the reason to stop.
using LineTaker = std::function<std::string(const std::string &, const Value &)>;

// Reads the sections named in `wanted` (lower case) of an INI file after its first line;
// every other section is passed over, and the lines of `streamed` go to `take`. A key
// given twice in one kept section is refused. Returns "" or "line N: reason".
std::string read_ini(TextLines &lines, const std::vector<std::string> &wanted, IniText &ini,
                     const std::string &streamed = "", const LineTaker &take = nullptr) {
    // `section` points into `ini` inside a kept section, and `streaming` is true inside the
    // streamed one. Both are off before the first section and in passed-over sections, whose lines
    // are then skipped without any check.
    std::string line;
    Section *section = nullptr;
    bool streaming = false;
    while (lines.next(line)) {
        std::string_view text = trimmed(line);
        // Blank lines and lines starting with ';' are skipped in every section, kept, streamed or
        // not.
        if (text.empty() || text.front() == ';')
            continue;
        if (text.front() == '[') {
            if (text.back() != ']')
                return "line " + std::to_string(lines.number()) + ": a section name without ']'";
            // Section names are compared in lower case, so [COMMON INFOS] and [Common Infos] both
            // match "common infos".
            const std::string name = lower_ascii(trimmed(text.substr(1, text.size() - 2)));
            // A streamed section is never also kept, even when `wanted` names it. A kept section
            // met a second time selects the same map entry again, so keys repeated across both
            // parts still count as given twice.
            streaming = !streamed.empty() && name == streamed;
            section = !streaming && std::find(wanted.begin(), wanted.end(), name) != wanted.end()
                          ? &ini.sections[name]
                          : nullptr;
            continue;
        }
        if (!section && !streaming)
            continue;
        // The key ends at the first '=', so a value may itself hold '=' signs.
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            return "line " + std::to_string(lines.number()) + ": no '=' in \"" +
                   utf8_or_latin1(std::string(text.substr(0, 60))) + "\"";
        const std::string key = lower_ascii(trimmed(text.substr(0, equals)));
        // A streamed line is handed on with its line number and not stored. The first reason
        // `take` returns stops the whole read and becomes the result.
        if (streaming) {
            const std::string problem =
                take(key, Value{std::string(trimmed(text.substr(equals + 1))), lines.number()});
            if (!problem.empty())
                return problem;
            continue;
        }
        // Duplicates are found on the lower-cased key, so DataFile and datafile count as one key;
        // the message shows the key as the file wrote it.
        if (section->count(key))
            return "line " + std::to_string(lines.number()) + ": " +
                   std::string(trimmed(text.substr(0, equals))) + " is given twice";
        (*section)[key] = Value{std::string(trimmed(text.substr(equals + 1))), lines.number()};
    }
    // The loop ends at the last line or on a read problem. In both cases the result is
    // lines.error().
    return lines.error();
}

// The text in UTF-8 from the file's codepage; false where a UTF-8 file's text is not.
bool decoded(const std::string &text, bool ansi, std::string &utf8) {
    // ANSI text is taken as Windows-1252 and always converts. UTF-8 text is passed through
    // unchanged and only checked.
    if (ansi) {
        utf8 = windows1252_to_utf8(text);
        return true;
    }
    utf8 = text;
    return is_utf8(text);
}

// A field list split at commas, "\1" turned into a comma within a field.
std::vector<std::string> fields_of(const std::string &text) {
    // Starts with one empty field, so an empty text gives one empty field and "a,,b" gives three.
    // Example: "Fp1,,0.1,uV" gives Fp1, an empty field, 0.1 and uV, and "a\1b,c" gives "a,b" and
    // "c".
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',')
            fields.emplace_back();
        else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '1')
            fields.back() += ',', ++i;
        else
            fields.back() += text[i];
    }
    return fields;
}

// True for a bare file name: not empty, no folder separator of either system, not "."
// or "..", no control character.
bool bare_file_name(const std::string &name) {
    // Refusing both separators and "." or ".." keeps folder + name inside the header's own folder;
    // control characters are refused too.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string folder_of(const std::string &path) {
    // Keeps the trailing '/', so that folder + name joins directly. A path with no '/' gives the
    // empty folder, and names are then used as they are.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// "line N: " for a value.
std::string at(const Value &value) {
    return "line " + std::to_string(value.line) + ": ";
}

// The header's codepage: "UTF-8" or "ANSI" from its Codepage line; a header without one
// is UTF-8 where its whole text is, ANSI otherwise.
std::string codepage_of(const Section &common, bool all_utf8, std::string &problem) {
    // Keys are stored in lower case, so "codepage" finds the line however the file wrote it. The
    // value is compared in lower case as well. Example: "Codepage=Utf8" gives UTF-8. On a refused
    // value the result is "" with `problem` set.
    auto it = common.find("codepage");
    if (it == common.end())
        return all_utf8 ? "UTF-8" : "ANSI";
    const std::string page = lower_ascii(it->second.text);
    if (page == "utf-8" || page == "utf8")
        return "UTF-8";
    if (page == "ansi")
        return "ANSI";
    problem = at(it->second) + "Codepage " + utf8_or_latin1(it->second.text) +
              " is neither UTF-8 nor ANSI";
    return "";
}

// Whether every line of a text file is UTF-8 (for a file without a Codepage line).
bool whole_file_utf8(const ByteFile &file) {
    // Walks the same file through a separate TextLines and stops at the first line that is not
    // UTF-8.
    TextLines lines(file);
    std::string line;
    while (lines.next(line))
        if (!is_utf8(line))
            return false;
    return true;
}

// Everything the header gives, checked.
struct Header {
    // "UTF-8" or "ANSI" as codepage_of gives it; it decides how the file names and channel lines
    // are decoded.
    std::string codepage;
    std::string data_name, marker_name; // as written (UTF-8)
    SampleType type = SampleType::int16;
    bool vectorized = false;
    // Checked to lie from 1 to MAX_CHANNELS before any channel is read. The data frame's size is
    // derived from it.
    int64_t channels = 0;
    double sampling_frequency = 0;
    int64_t data_points = -1; // -1: not given
    // One entry per Ch<n>, at index n-1.
    std::vector<Channel> channel_list;
};

// A key required in a section; its value, or null with `problem` said.
const Value *required(const Section &section, const char *key, const char *shown,
                      std::string &problem) {
    // `key` must be given in lower case, the way read_ini stores keys; `shown` is used only in the
    // message.
    auto it = section.find(key);
    if (it == section.end()) {
        problem = std::string("no ") + shown + " in [Common Infos]";
        return nullptr;
    }
    return &it->second;
}

// The file name a DataFile or MarkerFile line gives, refused unless a bare name.
std::string file_name(const Value &value, const char *key, bool ansi, std::string &problem) {
    // The name is decoded before the bare-name check, so the check sees UTF-8. A refused name is
    // still returned with `problem` set, and the callers go by `problem`.
    std::string name;
    if (!decoded(value.text, ansi, name)) {
        problem = at(value) + key + " is not UTF-8 text though the Codepage says so";
        return "";
    }
    if (!bare_file_name(name))
        problem = at(value) + key + " \"" + name +
                  "\" is not a bare file name beside the header (a path, '..' or a folder is "
                  "never followed)";
    return name;
}

// Works in two passes. The first refuses any key not of the form Ch<n>, with n starting 1 to 9 and
// at most NumberOfChannels; the second requires each of Ch1 to ChN. Example: with NumberOfChannels
// 2, Ch3 is refused in the first pass and a missing Ch2 in the second.
std::string read_channels(const Section &infos, bool ansi, Header &header) {
    for (const auto &[key, value] : infos) {
        int64_t n;
        if (!starts_with(key, "ch") || !parse_integer(std::string_view(key).substr(2), n) ||
            key[2] < '1' || key[2] > '9')
            return at(value) + "[Channel Infos] holds \"" + key + "\", not Ch<n>";
        if (n > header.channels)
            return at(value) + "Ch" + std::to_string(n) + " beyond NumberOfChannels " +
                   std::to_string(header.channels);
    }
    // Sized before it is filled, so channel n lands at index n-1 whatever order the map walks the
    // keys in.
    header.channel_list.resize(static_cast<size_t>(header.channels));
    const int size = sample_bytes(header.type);
    for (int64_t n = 1; n <= header.channels; ++n) {
        auto it = infos.find("ch" + std::to_string(n));
        if (it == infos.end())
            return "no Ch" + std::to_string(n) + " in [Channel Infos] (NumberOfChannels " +
                   std::to_string(header.channels) + ")";
        const Value &value = it->second;
        std::string text;
        if (!decoded(value.text, ansi, text))
            return at(value) + "Ch" + std::to_string(n) +
                   " is not UTF-8 text though the Codepage says so";
        const std::vector<std::string> fields = fields_of(text);
        Channel &channel = header.channel_list[static_cast<size_t>(n - 1)];
        channel.name = std::string(trimmed(fields[0]));
        if (channel.name.empty())
            return at(value) + "Ch" + std::to_string(n) + " has no name";
        if (fields.size() > 1)
            channel.reference = std::string(trimmed(fields[1]));
        // An empty or absent resolution field means 1, while a written 0 is refused.
        channel.resolution = 1;
        if (fields.size() > 2 && !trimmed(fields[2]).empty() &&
            (!parse_number(fields[2], channel.resolution) || channel.resolution == 0))
            return at(value) + "Ch" + std::to_string(n) + "'s resolution \"" + fields[2] +
                   "\" is not a number other than 0";
        // An empty or absent unit field means microvolts, written as the UTF-8 bytes of µV.
        channel.unit = fields.size() > 3 && !trimmed(fields[3]).empty()
                           ? std::string(trimmed(fields[3]))
                           : "\xC2\xB5V";
        // For multiplexed data the offset is the channel's place within one frame, e.g. the third
        // INT_16 channel at 4 bytes. Vectorized offsets stay 0 here and are set in
        // read_brainvision once the sample count is known.
        channel.byte_offset = header.vectorized ? 0 : (n - 1) * size;
    }
    return "";
}

// Reads and checks the header's sections. Returns "" or the reason.
std::string read_header(const ByteFile &file, Header &header) {
    // The codepage is settled right after the sections, because the file names and channel lines
    // need it to be decoded. The channels come last, since their byte offsets need the sample type
    // and orientation found before them.
    TextLines lines(file);
    std::string first;
    if (!lines.next(first))
        return lines.error().empty() ? "is empty" : lines.error();
    first = without_bom(first);
    if (std::none_of(std::begin(HEADER_FIRST_LINES), std::end(HEADER_FIRST_LINES),
                     [&](const char *known) { return first == known; }))
        return "is not a BrainVision header (its first line is \"" +
               utf8_or_latin1(first.substr(0, 80)) + "\")";
    IniText ini;
    std::string problem = read_ini(lines, {"common infos", "binary infos", "channel infos"}, ini);
    if (!problem.empty())
        return problem;
    const Section &common = ini.sections["common infos"];
    const Section &binary = ini.sections["binary infos"];
    // When a Codepage line is present, the whole-file UTF-8 scan is skipped; without one, the scan
    // decides between UTF-8 and ANSI.
    header.codepage =
        codepage_of(common, common.count("codepage") || whole_file_utf8(file), problem);
    if (!problem.empty())
        return problem;
    const bool ansi = header.codepage == "ANSI";

    const Value *data = required(common, "datafile", "DataFile", problem);
    // MarkerFile is only looked up once DataFile was found, so `problem` names the first key that
    // is missing.
    const Value *markers = data ? required(common, "markerfile", "MarkerFile", problem) : nullptr;
    if (!markers)
        return problem;
    header.data_name = file_name(*data, "DataFile", ansi, problem);
    if (problem.empty())
        header.marker_name = file_name(*markers, "MarkerFile", ansi, problem);
    if (!problem.empty())
        return problem;

    // DataFormat and DataType may be left out; when given, they must be BINARY and TIMEDOMAIN, in
    // any case.
    auto format = common.find("dataformat");
    if (format != common.end() && lower_ascii(format->second.text) != "binary")
        return at(format->second) + "DataFormat " + utf8_or_latin1(format->second.text) +
               " is not read (only BINARY)";
    auto type = common.find("datatype");
    if (type != common.end() && lower_ascii(type->second.text) != "timedomain")
        return at(type->second) + "DataType " + utf8_or_latin1(type->second.text) +
               " is not read (only TIMEDOMAIN)";
    const Value *orientation = required(common, "dataorientation", "DataOrientation", problem);
    if (!orientation)
        return problem;
    const std::string way = lower_ascii(orientation->text);
    if (way != "multiplexed" && way != "vectorized")
        return at(*orientation) + "DataOrientation " + utf8_or_latin1(orientation->text) +
               " is neither MULTIPLEXED nor VECTORIZED";
    header.vectorized = way == "vectorized";

    const Value *count = required(common, "numberofchannels", "NumberOfChannels", problem);
    if (!count)
        return problem;
    if (!parse_integer(count->text, header.channels) || header.channels < 1 ||
        header.channels > MAX_CHANNELS)
        return at(*count) + "NumberOfChannels " + utf8_or_latin1(count->text) + " is not 1 to " +
               std::to_string(MAX_CHANNELS);
    const Value *interval = required(common, "samplinginterval", "SamplingInterval", problem);
    if (!interval)
        return problem;
    double microseconds = 0;
    if (!parse_number(interval->text, microseconds) || microseconds <= 0)
        return at(*interval) + "SamplingInterval " + utf8_or_latin1(interval->text) +
               " is not a positive number of microseconds";
    // The interval is in microseconds. Example: 2000 gives 1e6 / 2000 = 500 Hz. The negated
    // comparison below also refuses a NaN rate.
    header.sampling_frequency = 1e6 / microseconds;
    if (!(header.sampling_frequency >= MIN_SAMPLING_FREQUENCY &&
          header.sampling_frequency <= MAX_SAMPLING_FREQUENCY))
        return at(*interval) + "SamplingInterval " + utf8_or_latin1(interval->text) +
               " us is a rate outside " + std::to_string(int(MIN_SAMPLING_FREQUENCY)) + " to " +
               std::to_string(int(MAX_SAMPLING_FREQUENCY)) + " Hz";
    // DataPoints is optional. When given, it is compared with the number of samples the data file
    // holds, in read_brainvision.
    auto points = common.find("datapoints");
    if (points != common.end() &&
        (!parse_integer(points->second.text, header.data_points) || header.data_points < 0))
        return at(points->second) + "DataPoints " + utf8_or_latin1(points->second.text) +
               " is not a number of samples";

    auto binary_format = binary.find("binaryformat");
    if (binary_format == binary.end())
        return "no BinaryFormat in [Binary Infos]";
    // BinaryFormat is compared exactly as written, unlike the other values, which are compared in
    // lower case.
    const std::string name = binary_format->second.text;
    auto known = std::find_if(std::begin(BINARY_FORMATS), std::end(BINARY_FORMATS),
                              [&](const auto &entry) { return name == entry.first; });
    if (known == std::end(BINARY_FORMATS))
        return at(binary_format->second) + "BinaryFormat " + utf8_or_latin1(name) +
               " is not read (INT_16, INT_32 or IEEE_FLOAT_32)";
    header.type = known->second;
    auto big = binary.find("usebigendianorder");
    // Only the value yes, in any case, is refused; an absent key or any other value reads the data
    // as little-endian.
    if (big != binary.end() && lower_ascii(big->second.text) == "yes")
        return at(big->second) + "big-endian data are not read";
    // A header without [Channel Infos] gets an empty section here, which read_channels refuses at
    // Ch1.
    return read_channels(ini.sections["channel infos"], ansi, header);
}

// A New Segment's date "YYYYMMDDhhmmssuuuuuu", or false.
bool segment_date(const std::string &text, DateTime &when) {
    // Exactly 20 digits, taken as year 4, month 2, day 2, hour 2, minute 2, second 2 and
    // microseconds 6. Because of the digit check, stoll always has digits to read. Whether the
    // date exists is left to valid().
    if (text.size() != 20 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto number = [&](size_t from, size_t n) { return std::stoll(text.substr(from, n)); };
    when = DateTime{int(number(0, 4)),  int(number(4, 2)),  int(number(6, 2)), int(number(8, 2)),
                    int(number(10, 2)), int(number(12, 2)), number(14, 6)};
    return valid(when);
}

// A marker file's Mk<n> line, checked against the data's `samples` and `channels`.
std::string read_marker(const std::string &key, const Value &value, bool ansi, int64_t samples,
                        int64_t channels, PendingMarker &pending, std::string &date) {
    // The fields are type, description, position, size, channel and an optional date. An empty
    // size means 1 and an empty channel means 0.
    std::string text;
    // The key arrives in lower case; the message rebuilds it as Mk followed by its digits.
    const std::string mk = "Mk" + key.substr(2);
    if (!decoded(value.text, ansi, text))
        return at(value) + mk + " is not UTF-8 text though the Codepage says so";
    const std::vector<std::string> fields = fields_of(text);
    if (fields.size() < 5)
        return at(value) + mk + " has " + std::to_string(fields.size()) +
               " fields, not type,description,position,size,channel[,date]";
    Marker &marker = pending.marker;
    marker.type = std::string(trimmed(fields[0]));
    marker.description = std::string(trimmed(fields[1]));
    int64_t position, size = 1, channel = 0;
    if (!parse_integer(fields[2], position) || position < 1)
        return at(value) + mk + "'s position \"" + fields[2] + "\" is not a sample number from 1";
    // Positions are 1-based, so a position equal to `samples` is the last sample and is accepted.
    if (position > samples)
        return at(value) + mk + " at position " + std::to_string(position) +
               " lies beyond the data's " + std::to_string(samples) + " samples";
    if (!trimmed(fields[3]).empty() && (!parse_integer(fields[3], size) || size < 0))
        return at(value) + mk + "'s size \"" + fields[3] + "\" is not a number of samples";
    if (!trimmed(fields[4]).empty() &&
        (!parse_integer(fields[4], channel) || channel < 0 || channel > channels))
        return at(value) + mk + "'s channel \"" + fields[4] + "\" is not 0 to " +
               std::to_string(channels);
    // Stored 0-based: position 1 becomes sample 0.
    marker.sample = position - 1;
    marker.duration = size;
    marker.channel = static_cast<int>(channel);
    // The date is kept as text here; make_segments parses it for New Segment markers.
    date = fields.size() > 5 ? std::string(trimmed(fields[5])) : "";
    pending.kind = brainvision_code(marker.type, marker.description, pending.number);
    return "";
}

bool is_new_segment(const Marker &marker) {
    return lower_ascii(marker.type) == "new segment";
}

// The segments the New Segment markers start, with their dates.
void make_segments(Recording &recording,
                   const std::vector<std::pair<int64_t, std::string>> &dates) {
    // Sorted by sample, with a segment at sample 0 always there, undated when no New Segment lies
    // at 0. Example: New Segments at 0 and 5000 give two segments; one at 5000 alone also gives
    // segments at 0 and 5000.
    std::vector<std::pair<int64_t, std::string>> starts(dates);
    std::stable_sort(starts.begin(), starts.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    if (starts.empty() || starts.front().first != 0)
        starts.insert(starts.begin(), {0, ""});
    DateTime first{};
    bool first_known = false;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Compared with the segment just pushed. After the stable sort, every repeat of a sample
        // is dropped, and the date of the one read first wins.
        if (i > 0 && starts[i].first == recording.segments.back().first_sample)
            continue; // two New Segments at one sample: one segment
        Segment segment;
        segment.first_sample = starts[i].first;
        DateTime when;
        if (segment_date(starts[i].second, when)) {
            segment.start = iso_text(when);
            if (recording.segments.empty()) {
                first = when;
                first_known = true;
            }
        }
        // The first segment's time is 0. A later one gets its seconds since the first segment's
        // date when both dates parsed, and NaN otherwise. Example: a second segment dated 90 s
        // after the first gets 90.
        segment.time_s = recording.segments.empty() ? 0
                         : first_known && !segment.start.empty()
                             ? epoch_seconds(when) - epoch_seconds(first)
                             : std::nan("");
        recording.segments.push_back(segment);
    }
    finish_segments(recording);
}

// Reads the marker file's markers into `recording`, line by line. Its Codepage must come
// before [Marker Infos] (the recorders write it there); a file without one is UTF-8
// where its whole text is. Returns "" or the reason.
std::string read_markers(const ByteFile &file, Recording &recording) {
    // Unlike the header, only [Common Infos] is kept here. [Marker Infos] is streamed, each line
    // checked as it is met, so the codepage must be settled before the first marker line.
    TextLines lines(file);
    std::string first;
    if (!lines.next(first))
        return lines.error().empty() ? "is empty" : lines.error();
    first = without_bom(first);
    if (std::none_of(std::begin(MARKER_FIRST_LINES), std::end(MARKER_FIRST_LINES),
                     [&](const char *known) { return first == known; }))
        return "is not a BrainVision marker file (its first line is \"" +
               utf8_or_latin1(first.substr(0, 80)) + "\")";
    IniText ini;
    std::string codepage;
    bool ansi = false;
    std::vector<std::pair<int64_t, PendingMarker>> numbered;
    std::vector<std::pair<int64_t, std::string>> segment_dates;
    std::string problem = read_ini(
        lines, {"common infos"}, ini, "marker infos",
        [&](const std::string &key, const Value &value) -> std::string {
            // Settled once, at the first marker line, from the [Common Infos] read so far. A
            // Codepage line that comes after [Marker Infos] is never consulted.
            if (codepage.empty()) {
                std::string page_problem;
                const Section &common = ini.sections["common infos"];
                codepage = codepage_of(common, common.count("codepage") || whole_file_utf8(file),
                                       page_problem);
                if (!page_problem.empty())
                    return page_problem;
                ansi = codepage == "ANSI";
            }
            int64_t n;
            // The same shape rule as for Ch<n>: mk, then a digit 1 to 9, then a whole number.
            if (!starts_with(key, "mk") || key.size() < 3 || key[2] < '1' || key[2] > '9' ||
                !parse_integer(std::string_view(key).substr(2), n))
                return at(value) + "[Marker Infos] holds \"" + utf8_or_latin1(key) +
                       "\", not Mk<n>";
            // Counted as the markers arrive, so an oversized file stops before all its lines are
            // stored.
            if (numbered.size() >= MAX_MARKERS)
                return "holds more than " + std::to_string(MAX_MARKERS) + " markers";
            PendingMarker pending;
            std::string date;
            std::string marker_problem =
                read_marker(key, value, ansi, recording.samples,
                            static_cast<int64_t>(recording.channels.size()), pending, date);
            if (!marker_problem.empty())
                return marker_problem;
            // Any marker of type New Segment, in any case and whatever its description, starts a
            // segment.
            if (is_new_segment(pending.marker))
                segment_dates.push_back({pending.marker.sample, date});
            numbered.push_back({n, std::move(pending)});
            return "";
        });
    if (!problem.empty())
        return problem;
    // Markers are put in Mk number order, not file order. Sorting puts equal numbers side by side,
    // so the duplicate check only compares neighbours. Example: Mk2, Mk1, Mk2 in the file sort to
    // 1, 2, 2 and are refused.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 1; i < numbered.size(); ++i)
        if (numbered[i].first == numbered[i - 1].first)
            return "Mk" + std::to_string(numbered[i].first) + " is given twice";
    std::vector<PendingMarker> pending;
    pending.reserve(numbered.size());
    for (auto &entry : numbered)
        pending.push_back(std::move(entry.second));
    numbered = {};
    // Codes are assigned over the markers in Mk order. The segments are then made from the New
    // Segment samples and dates gathered during the read.
    recording.markers = assign_codes(std::move(pending), recording.code_split);
    make_segments(recording, segment_dates);
    return "";
}

} // namespace

// Reads the header first, then the data file, whose size is checked against the header, then the
// markers. `out` is only replaced when every step succeeds, and every message starts with the path
// of the file at fault.
std::string read_brainvision(const std::string &path, Recording &out) {
    ByteFile header_file;
    std::string problem = header_file.open(path);
    Header header;
    if (problem.empty())
        problem = read_header(header_file, header);
    if (!problem.empty())
        return path + ": " + problem;

    const std::string folder = folder_of(path);
    Recording recording;
    recording.format = Format::brainvision;
    recording.codepage = header.codepage;
    recording.data_file = header.data_name;
    recording.marker_file = header.marker_name;
    recording.sampling_frequency = header.sampling_frequency;
    recording.channels = std::move(header.channel_list);
    const std::string data_path = folder + header.data_name;
    const std::string marker_path = folder + header.marker_name;
    // The header, marker and data paths, in that order.
    recording.files = {path, marker_path, data_path};

    ByteFile data;
    problem = data.open(data_path);
    if (!problem.empty())
        return data_path + ": " + problem + " (the header's DataFile)";
    // A frame holds one sample of every channel. Example: 32 INT_16 channels make 64-byte frames,
    // so a 640,000-byte file holds 10,000 samples.
    const int64_t frame = header.channels * sample_bytes(header.type);
    if (data.size() % frame != 0)
        return data_path + ": " + std::to_string(data.size()) +
               " bytes are not a whole number of samples of " + std::to_string(header.channels) +
               " channels in " + sample_type_name(header.type);
    recording.samples = data.size() / frame;
    if (recording.samples == 0)
        return data_path + ": holds no samples";
    // Checked only when DataPoints was given, since an absent one leaves -1.
    if (header.data_points >= 0 && header.data_points != recording.samples)
        return data_path + ": holds " + std::to_string(recording.samples) +
               " samples, the header's DataPoints says " + std::to_string(header.data_points);
    DataLayout &layout = recording.layout;
    layout.path = data_path;
    layout.type = header.type;
    layout.start = 0;
    // Vectorized data store each channel's samples together as one record spanning the file.
    // Channel c then starts at c × samples × sample size. Example: 10,000 INT_16 samples put the
    // channel at index 2 at byte 40,000.
    if (header.vectorized) {
        layout.records = 1;
        layout.record_samples = recording.samples;
        layout.record_bytes = data.size();
        for (size_t c = 0; c < recording.channels.size(); ++c)
            recording.channels[c].byte_offset =
                static_cast<int64_t>(c) * recording.samples * sample_bytes(header.type);
    } else {
        // Multiplexed data are one record per sample, each one frame long, with channels at the
        // offsets read_channels set.
        layout.records = recording.samples;
        layout.record_samples = 1;
        layout.record_bytes = frame;
    }

    ByteFile markers;
    problem = markers.open(marker_path);
    if (!problem.empty())
        return marker_path + ": " + problem + " (the header's MarkerFile)";
    // The markers come last because their positions and channels are checked against
    // recording.samples and recording.channels, which are set above.
    problem = read_markers(markers, recording);
    if (!problem.empty())
        return marker_path + ": " + problem;
    out = std::move(recording);
    return "";
}

} // namespace eeg
