// EDF, EDF+, BDF and BDF+: the 256-byte header and one 256-byte header per signal, every
// number checked against the file's size; EDF+'s annotation signals read as TALs (each
// record's time-keeping TAL giving the records' onsets, so EDF+D's and BDF+D's gaps start
// segments) and the annotations that name a code made markers; BDF's Status channel
// scanned for its trigger lines (lines held high or low found and masked) and the
// amplifier's flags (battery low, CMS out of range).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analyse/eeg/byte_file.h"
#include "analyse/eeg/fields.h"
#include "analyse/eeg/readers.h"
#include "analyse/output/text_utf8.h"

namespace eeg {

namespace {

// Onsets are kept as whole 100 ns units so that records' onsets can be compared exactly, with a
// tolerance of one unit.
constexpr int64_t TIME_UNITS = 10000000; // an annotation's times in units of 100 ns
// Bounds samples per record so that a record's byte count, summed over all signals, stays within
// int64_t.
constexpr int64_t MAX_SAMPLES_PER_RECORD = 10000000;
constexpr size_t MAX_FLAG_SPANS = 1000; // of each kind; more are counted
constexpr int SHOWN_FLAG_SPANS = 10;    // of each kind, as warnings
// Bits of the 24-bit Status value: bit 22 set means battery low, while bit 20 set means CMS in
// range, so CMS is out of range where it is clear.
constexpr uint32_t BATTERY_LOW_BIT = 1u << 22;
constexpr uint32_t CMS_IN_RANGE_BIT = 1u << 20;

// One signal's header.
struct Signal {
    std::string label, transducer, dimension, prefiltering;
    double physical_min = 0, physical_max = 0;
    int64_t digital_min = 0, digital_max = 0;
    int64_t samples_per_record = 0;
    // The sum of the sample bytes of the signals before it, annotation signals included.
    int64_t byte_offset = 0; // within a record
    // Annotation and Status signals are never scaled to physical values, so their digital and
    // physical ranges are not checked.
    bool annotations = false, status = false;
};

// A fixed-width ASCII field as UTF-8 text without its padding.
std::string field(const char *bytes, size_t width) {
    return utf8_or_latin1(std::string(trimmed(std::string_view(bytes, width))));
}

// The main header's fields.
struct MainHeader {
    std::string version, patient, recording, start_date, start_time, header_bytes, reserved,
        records, duration, signals;
};

MainHeader main_header(const char *h) {
    // The main header's widths are 8, 80, 80, 8, 8, 8, 44, 8, 8 and 4 bytes, which fill the 256
    // bytes exactly.
    return MainHeader{field(h, 8),       field(h + 8, 80),  field(h + 88, 80),  field(h + 168, 8),
                      field(h + 176, 8), field(h + 184, 8), field(h + 192, 44), field(h + 236, 8),
                      field(h + 244, 8), field(h + 252, 4)};
}

// "dd.mm.yy" and "hh.mm.ss" with EDF's years (85-99: 19xx), EDF+'s four-digit year from
// the recording field's "Startdate dd-MMM-yyyy" where it gives one.
bool start_of(const MainHeader &header, bool plus, DateTime &when) {
    auto two = [](const std::string &text, size_t at, int &value) {
        // Only an 8-character text is accepted, so a date such as "1.2.03" fails rather than being
        // read off by one.
        if (text.size() != 8 || at + 2 > 8 || !isdigit(static_cast<unsigned char>(text[at])) ||
            !isdigit(static_cast<unsigned char>(text[at + 1])))
            return false;
        value = (text[at] - '0') * 10 + (text[at + 1] - '0');
        return true;
    };
    int yy;
    if (!two(header.start_date, 0, when.day) || !two(header.start_date, 3, when.month) ||
        !two(header.start_date, 6, yy) || !two(header.start_time, 0, when.hour) ||
        !two(header.start_time, 3, when.minute) || !two(header.start_time, 6, when.second))
        return false;
    // A two-digit year of 85 to 99 is 19xx and any other 20xx: "99" gives 1999, "03" gives 2003.
    when.year = yy >= 85 ? 1900 + yy : 2000 + yy;
    const std::string &id = header.recording;
    // "Startdate " is 10 characters, the day at 10-11, a '-' at 12 and 16, the year at 17-20,
    // hence the size of at least 21.
    if (plus && id.compare(0, 10, "Startdate ") == 0 && id.size() >= 21 && id[12] == '-' &&
        id[16] == '-') {
        int64_t year;
        // The four-digit year replaces the header's only when their last two digits agree: yy 85
        // with 2085 gives 2085 instead of 1985.
        if (parse_integer(id.substr(17, 4), year) && year >= 1985 && year <= 9999 &&
            year % 100 == yy)
            when.year = static_cast<int>(year);
    }
    return valid(when);
}

// Bits as ranges: "8-15" or "3, 5 and 9-11".
std::string bit_ranges(uint32_t bits) {
    std::vector<std::string> parts;
    for (int b = 0; b < 32; ++b) {
        if (!(bits >> b & 1))
            continue;
        int e = b;
        // Extends b to the end of its run of set bits; e.g. 0x0F00 gives "8-11", and 0x228 gives
        // bits 3, 5 and 9.
        while (e + 1 < 32 && (bits >> (e + 1) & 1))
            ++e;
        parts.push_back(e == b ? std::to_string(b) : std::to_string(b) + "-" + std::to_string(e));
        // The loop's ++b then starts past the run just listed.
        b = e;
    }
    return listed(parts);
}

std::string seconds_text(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// Reads and checks the signal headers after the main header. Returns "" or the reason.
std::string read_signals(const ByteFile &file, Format format, bool plus, int64_t count,
                         std::vector<Signal> &signals) {
    // All signal headers are read in one block from byte 256. Each field is stored for every
    // signal in turn (all labels, then all transducers, and so on), so at advances by width times
    // n after each field. The widths used add up to 224, so each signal's last 32 bytes are not
    // read.
    std::vector<char> h(static_cast<size_t>(count * 256));
    if (!file.read_at(256, h.data(), h.size()))
        return "is shorter than its " + std::to_string(count) + " signal headers";
    const size_t n = static_cast<size_t>(count);
    // EDF's samples are 16-bit and BDF's 24-bit signed integers, so the digital range must lie
    // within these limits.
    const int64_t digital_low = format == Format::bdf ? -8388608 : -32768;
    const int64_t digital_high = format == Format::bdf ? 8388607 : 32767;
    signals.resize(n);
    size_t at = 0;
    auto next = [&](size_t i, size_t width) { return field(&h[at + i * width], width); };
    std::vector<std::string> physical_min(n), physical_max(n), digital_min(n), digital_max(n),
        samples(n);
    for (size_t i = 0; i < n; ++i)
        signals[i].label = next(i, 16);
    at += 16 * n;
    for (size_t i = 0; i < n; ++i)
        signals[i].transducer = next(i, 80);
    at += 80 * n;
    for (size_t i = 0; i < n; ++i)
        signals[i].dimension = next(i, 8);
    at += 8 * n;
    for (size_t i = 0; i < n; ++i)
        physical_min[i] = next(i, 8);
    at += 8 * n;
    for (size_t i = 0; i < n; ++i)
        physical_max[i] = next(i, 8);
    at += 8 * n;
    for (size_t i = 0; i < n; ++i)
        digital_min[i] = next(i, 8);
    at += 8 * n;
    for (size_t i = 0; i < n; ++i)
        digital_max[i] = next(i, 8);
    at += 8 * n;
    for (size_t i = 0; i < n; ++i)
        signals[i].prefiltering = next(i, 80);
    at += 80 * n;
    for (size_t i = 0; i < n; ++i)
        samples[i] = next(i, 8);

    for (size_t i = 0; i < n; ++i) {
        Signal &s = signals[i];
        const std::string name = "signal " + std::to_string(i + 1) + " (" + s.label + ")";
        // Annotation signals are recognised only in a plus file; in plain EDF or BDF a signal of
        // that label is read as data.
        s.annotations = plus && (s.label == "EDF Annotations" || s.label == "BDF Annotations");
        s.status = format == Format::bdf && !s.annotations && lower_ascii(s.label) == "status";
        // Every signal, annotation and Status included, needs a valid sample count, since the
        // record's byte layout depends on all of them.
        if (!parse_integer(samples[i], s.samples_per_record) || s.samples_per_record < 1 ||
            s.samples_per_record > MAX_SAMPLES_PER_RECORD)
            return name + ": samples per record \"" + samples[i] + "\" is not 1 to " +
                   std::to_string(MAX_SAMPLES_PER_RECORD);
        if (s.annotations || s.status)
            continue;
        // digital_min must be below digital_max and the physical ends must differ, so the
        // resolution worked out later is never zero or a division by zero; a physical maximum
        // below the minimum is allowed and gives a negative resolution.
        if (!parse_integer(digital_min[i], s.digital_min) ||
            !parse_integer(digital_max[i], s.digital_max) || s.digital_min < digital_low ||
            s.digital_max > digital_high || s.digital_min >= s.digital_max)
            return name + ": digital minimum and maximum \"" + digital_min[i] + "\" and \"" +
                   digital_max[i] + "\" are not a range within " + std::to_string(digital_low) +
                   " to " + std::to_string(digital_high);
        if (!parse_number(physical_min[i], s.physical_min) ||
            !parse_number(physical_max[i], s.physical_max) || s.physical_min == s.physical_max)
            return name + ": physical minimum and maximum \"" + physical_min[i] + "\" and \"" +
                   physical_max[i] + "\" are not two different numbers";
    }
    return "";
}

// One annotation read from a TAL: its onset and duration in TIME_UNITS, its text.
struct Annotation {
    int64_t onset = 0, duration = 0;
    std::string text;
};

// A TAL's time: a sign (required for the onset), digits, an optional fraction. Returns
// false on anything else or on a time beyond 10^11 s.
bool tal_time(const std::string &bytes, size_t &p, bool signed_time, int64_t &units) {
    bool negative = false;
    // Only the onset takes a sign; a duration starts directly with its digits.
    if (signed_time) {
        if (p >= bytes.size() || (bytes[p] != '+' && bytes[p] != '-'))
            return false;
        negative = bytes[p++] == '-';
    }
    int64_t whole = 0;
    size_t digits = 0;
    while (p < bytes.size() && isdigit(static_cast<unsigned char>(bytes[p]))) {
        // At most 11 whole digits keeps the time under 10^11 s, so whole * TIME_UNITS stays below
        // about 10^18 and cannot overflow int64_t.
        if (++digits > 11)
            return false;
        whole = whole * 10 + (bytes[p++] - '0');
    }
    if (digits == 0)
        return false;
    int64_t fraction = 0, scale = TIME_UNITS;
    if (p < bytes.size() && bytes[p] == '.') {
        ++p;
        size_t fraction_digits = 0;
        while (p < bytes.size() && isdigit(static_cast<unsigned char>(bytes[p]))) {
            // Fraction digits past the seventh are consumed but dropped: "+1.25" gives 2 x 10^6
            // plus 5 x 10^5, 12500000 units in all.
            if (scale > 1) {
                scale /= 10;
                fraction += (bytes[p] - '0') * scale;
            }
            ++p, ++fraction_digits;
        }
        // A '.' with no digit after it is rejected.
        if (fraction_digits == 0)
            return false;
    }
    units = whole * TIME_UNITS + fraction;
    if (negative)
        units = -units;
    return true;
}

// Parses one record's annotation bytes into TALs. `keeping` is set to the time-keeping
// TAL's onset where the first TAL is one (its first text empty) and `want_keeping`.
// Returns "" or the reason.
std::string parse_tals(const std::string &bytes, bool want_keeping, int64_t &keeping,
                       std::vector<Annotation> &annotations) {
    size_t p = 0;
    bool first = true;
    // A 0x00 where a TAL would start ends the record's TALs, so zero padding after the last TAL is
    // skipped.
    while (p < bytes.size() && bytes[p] != '\0') {
        Annotation tal;
        if (!tal_time(bytes, p, true, tal.onset))
            return "a TAL's onset is not +seconds or -seconds";
        // 0x15 introduces the optional duration; without it the duration stays 0.
        if (p < bytes.size() && bytes[p] == '\x15') {
            ++p;
            if (!tal_time(bytes, p, false, tal.duration))
                return "a TAL's duration is not a number of seconds";
        }
        if (p >= bytes.size() || bytes[p] != '\x14')
            return "a TAL's onset is not followed by 0x14";
        ++p;
        bool first_text = true;
        while (p < bytes.size() && bytes[p] != '\0') {
            // The search string is built with an explicit length of 2, since a plain literal would
            // stop at its 0x00 and never match the NUL.
            const size_t end = bytes.find_first_of(std::string("\x14\0", 2), p);
            if (end == std::string::npos || bytes[end] != '\x14')
                return "a TAL's text is not ended by 0x14";
            std::string text = bytes.substr(p, end - p);
            p = end + 1;
            // Only the first TAL's first text, when empty, is the time-keeping mark ("+onset 0x14
            // 0x14"); other empty texts are dropped.
            if (first && first_text && want_keeping && text.empty())
                keeping = tal.onset;
            else if (!text.empty())
                annotations.push_back({tal.onset, tal.duration, utf8_or_latin1(text)});
            first_text = false;
        }
        if (p >= bytes.size())
            return "a TAL is not ended by 0x00";
        // Checked once the first TAL has been read in full: keeping still INT64_MIN means its
        // first text was not empty. A real onset cannot be INT64_MIN, being below 10^18 in size.
        if (first && want_keeping && keeping == INT64_MIN)
            return "its first TAL is not the record's time-keeping TAL (+onset 0x14 0x14)";
        ++p; // the TAL's 0x00
        first = false;
    }
    // Catches a record whose bytes hold no TAL at all, such as one starting with 0x00.
    if (want_keeping && keeping == INT64_MIN)
        return "it has no time-keeping TAL";
    return "";
}

// Everything read from the annotation signals: each record's onset, the annotations.
struct Annotations {
    std::vector<int64_t> record_onsets; // TIME_UNITS from the header's start time
    std::vector<Annotation> list;
};

std::string read_annotations(const ByteFile &file, const DataLayout &layout,
                             const std::vector<Signal> &signals, Annotations &out) {
    // Only the first annotation signal is read as time-keeping and gives one onset per record;
    // later ones add their annotations only.
    bool keeping_signal = true;
    const int size = sample_bytes(layout.type);
    for (const Signal &signal : signals) {
        if (!signal.annotations)
            continue;
        const size_t record_bytes = static_cast<size_t>(signal.samples_per_record * size);
        std::string record;
        int64_t index = 0;
        std::string problem;
        const bool ok = stream_samples(
            file, layout, signal.byte_offset, signal.samples_per_record, 0,
            layout.records * signal.samples_per_record,
            [&](int64_t, const unsigned char *bytes, size_t count) {
                // The callback's pieces need not line up with records, so bytes are gathered in
                // record until a whole record of samples_per_record times the sample size is held,
                // then parsed.
                size_t left = count * static_cast<size_t>(size);
                // Once a problem is set, this and every later piece is passed over without
                // parsing.
                while (left > 0 && problem.empty()) {
                    const size_t take = std::min(left, record_bytes - record.size());
                    record.append(reinterpret_cast<const char *>(bytes), take);
                    bytes += take, left -= take;
                    if (record.size() < record_bytes)
                        break;
                    int64_t keeping = INT64_MIN;
                    problem = parse_tals(record, keeping_signal, keeping, out.list);
                    if (!problem.empty())
                        problem = "record " + std::to_string(index + 1) + "'s " + signal.label +
                                  ": " + problem;
                    else if (keeping_signal)
                        out.record_onsets.push_back(keeping);
                    // The cap is checked after each record, so the list may hold one record's
                    // worth of annotations past MAX_MARKERS before the read stops.
                    if (out.list.size() > MAX_MARKERS)
                        problem = "holds more than " + std::to_string(MAX_MARKERS) + " annotations";
                    record.clear();
                    ++index;
                }
            });
        if (!ok)
            return "cannot be read";
        if (!problem.empty())
            return problem;
        keeping_signal = false;
    }
    return "";
}

// The segments the records' onsets make. Returns "" or the reason.
std::string make_segments(const Annotations &annotations, bool discontinuous, int64_t record_units,
                          const DataLayout &layout, const DateTime *start, Recording &recording) {
    // Without annotations the onsets are r times record_units, so the records are contiguous and
    // form one segment.
    const std::vector<int64_t> &onsets = annotations.record_onsets;
    const int64_t first = onsets.empty() ? 0 : onsets.front();
    auto onset_of = [&](int64_t r) {
        return onsets.empty() ? r * record_units : onsets[static_cast<size_t>(r)];
    };
    for (int64_t r = 0; r < layout.records; ++r) {
        const int64_t onset = onset_of(r);
        if (r > 0) {
            const int64_t expected = onset_of(r - 1) + record_units;
            // A continuous file allows no gap or overlap beyond one 100 ns unit between a record's
            // onset and the previous record's end.
            if (!discontinuous && std::llabs(onset - expected) > 1)
                return "record " + std::to_string(r + 1) + " starts at " +
                       seconds_text(onset / 1e7) + ", not " + seconds_text(expected / 1e7) +
                       ", in a continuous (+C) file";
            // Overlap is an error in a discontinuous file too; only a later onset can start a
            // segment.
            if (onset < expected - 1)
                return "record " + std::to_string(r + 1) + " starts at " +
                       seconds_text(onset / 1e7) + ", before the record before it ends";
            // Within one unit of the previous record's end the record continues the segment. E.g.
            // with 1 s records and onsets 0, 1 and 5 s, the third record starts a segment at
            // time_s 5.0 and sample 2 times record_samples.
            if (onset <= expected + 1)
                continue;
        }
        Segment segment;
        segment.first_sample = r * layout.record_samples;
        // time_s counts from the first record's onset, while the start stamp adds the absolute
        // onset to the header's start time.
        segment.time_s = static_cast<double>(onset - first) / TIME_UNITS;
        if (start)
            segment.start = iso_text(later(*start, static_cast<double>(onset) / TIME_UNITS));
        recording.segments.push_back(segment);
    }
    if (recording.segments.empty())
        recording.segments.push_back(Segment{});
    finish_segments(recording);
    return "";
}

// The sample an annotation's onset falls on, or -1 outside the recorded data.
int64_t sample_of(int64_t onset, const Annotations &annotations, int64_t record_units,
                  const DataLayout &layout, const Recording &recording) {
    // Each segment's onset is rebuilt from its time_s in units, and the first segment whose sample
    // count holds the rounded offset wins. E.g. 512 samples per 1 s record and an onset 2.5 s into
    // a segment gives sample 1280 of it.
    const int64_t first = annotations.record_onsets.empty() ? 0 : annotations.record_onsets[0];
    for (const Segment &segment : recording.segments) {
        const int64_t segment_onset =
            first + static_cast<int64_t>(std::llround(segment.time_s * TIME_UNITS));
        const double within = static_cast<double>(onset - segment_onset) *
                              static_cast<double>(layout.record_samples) /
                              static_cast<double>(record_units);
        const double rounded = std::nearbyint(within);
        if (rounded >= 0 && rounded < static_cast<double>(segment.samples))
            return segment.first_sample + static_cast<int64_t>(rounded);
    }
    return -1;
}

// The markers the annotations name. Returns "" or the reason.
std::string annotation_markers(const Annotations &annotations, int64_t record_units,
                               const DataLayout &layout, Recording &recording) {
    std::vector<PendingMarker> pending;
    size_t outside = 0;
    for (const Annotation &annotation : annotations.list) {
        PendingMarker marker;
        marker.kind = annotation_code(annotation.text, marker.number);
        marker.marker.sample =
            sample_of(annotation.onset, annotations, record_units, layout, recording);
        // An annotation outside the data fails the read only when it names a code; any other is
        // counted and left out.
        if (marker.marker.sample < 0) {
            if (marker.kind != CodeKind::none)
                return "the annotation \"" + annotation.text + "\" at " +
                       seconds_text(annotation.onset / 1e7) + " lies outside the recorded data";
            ++outside;
            continue;
        }
        // The duration is converted to samples with the same samples-per-unit ratio as the onset.
        marker.marker.duration = std::llround(static_cast<double>(annotation.duration) *
                                              static_cast<double>(layout.record_samples) /
                                              static_cast<double>(record_units));
        marker.marker.type = "Annotation";
        marker.marker.description = annotation.text;
        pending.push_back(std::move(marker));
    }
    if (outside > 0)
        recording.warnings.push_back(std::to_string(outside) +
                                     " annotations that name no code lie outside the recorded "
                                     "data: left out");
    // Stored markers replace any already in recording.markers.
    recording.markers = assign_codes(std::move(pending), recording.code_split);
    return "";
}

// The flag spans of one kind, said as warnings (the first few; the rest counted).
void flag_warnings(const Recording &recording, FlagSpan::Kind kind, size_t more,
                   std::vector<std::string> &warnings) {
    const char *what = kind == FlagSpan::battery_low ? "battery low" : "CMS out of range";
    int shown = 0;
    // rest starts from the spans not stored past MAX_FLAG_SPANS and adds each stored span past the
    // first SHOWN_FLAG_SPANS. E.g. 15 stored and 3 not stored give 10 warnings, then one for 8
    // more spans.
    size_t rest = more;
    for (const FlagSpan &span : recording.flag_spans) {
        if (span.kind != kind)
            continue;
        if (shown++ >= SHOWN_FLAG_SPANS) {
            ++rest;
            continue;
        }
        const double fs = recording.sampling_frequency;
        // end_sample is the first sample after the span, hence the minus one in the sample range.
        warnings.push_back(std::string("the amplifier reports ") + what + " from " +
                           seconds_text(span.first_sample / fs) + " to " +
                           seconds_text(span.end_sample / fs) + " (samples " +
                           std::to_string(span.first_sample) + " to " +
                           std::to_string(span.end_sample - 1) + ")");
    }
    if (rest > 0)
        warnings.push_back(std::string("the amplifier reports ") + what + " over " +
                           std::to_string(rest) + " more spans");
}

// An open span of a flag, tracked sample by sample.
struct SpanTracker {
    // A span runs from the first sample the flag is on to the first sample it is off, the end
    // exclusive.
    FlagSpan::Kind kind;
    bool open = false;
    int64_t from = 0;
    size_t counted_past_limit = 0;
    void at(int64_t sample, bool on, std::vector<FlagSpan> &spans) {
        if (on && !open) {
            open = true;
            from = sample;
        } else if (!on && open) {
            close(sample, spans);
        }
    }
    void close(int64_t end, std::vector<FlagSpan> &spans) {
        if (!open)
            return;
        open = false;
        // Spans past MAX_FLAG_SPANS of this kind are only counted, which keeps the list bounded
        // for a flag that toggles constantly.
        if (std::count_if(spans.begin(), spans.end(), [&](const FlagSpan &s) {
                return s.kind == kind;
            }) < static_cast<long>(MAX_FLAG_SPANS))
            spans.push_back(FlagSpan{kind, from, end});
        else
            ++counted_past_limit;
    }
};

// BDF's Status: the held lines and the flags (one pass), then the markers where the
// masked trigger value changes to a value other than 0 (a second pass, where any line
// moves). Returns "" or the reason.
std::string status_markers(const ByteFile &file, size_t status, Recording &recording) {
    const DataLayout &layout = recording.layout;
    const int64_t offset = recording.channels[status].byte_offset;
    // all_and keeps the bits set in every sample and all_or those set in any, over the 24 bits the
    // Status holds.
    uint32_t all_and = 0xFFFFFF, all_or = 0;
    SpanTracker battery{FlagSpan::battery_low}, cms{FlagSpan::cms_out_of_range};
    std::vector<FlagSpan> battery_spans, cms_spans;
    if (!stream_samples(file, layout, offset, layout.record_samples, 0, recording.samples,
                        [&](int64_t first, const unsigned char *bytes, size_t count) {
                            for (size_t i = 0; i < count; ++i, bytes += 3) {
                                // A Status sample is three little-endian bytes.
                                const uint32_t v = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
                                all_and &= v;
                                all_or |= v;
                                const int64_t sample = first + static_cast<int64_t>(i);
                                battery.at(sample, v & BATTERY_LOW_BIT, battery_spans);
                                cms.at(sample, !(v & CMS_IN_RANGE_BIT), cms_spans);
                            }
                        }))
        return "cannot be read";
    // A flag still on at the end is closed at the recording's sample count.
    battery.close(recording.samples, battery_spans);
    cms.close(recording.samples, cms_spans);
    // A Status whose CMS bit is never set carries no CMS flag at all (not BioSemi's).
    if (!(all_or & CMS_IN_RANGE_BIT)) {
        // The CMS spans' count past the limit is dropped along with them, so no warning mentions
        // them.
        cms_spans.clear();
        cms.counted_past_limit = 0;
    }
    recording.flag_spans = battery_spans;
    recording.flag_spans.insert(recording.flag_spans.end(), cms_spans.begin(), cms_spans.end());
    // A stable sort by start keeps battery spans before CMS spans that start on the same sample.
    std::stable_sort(
        recording.flag_spans.begin(), recording.flag_spans.end(),
        [](const FlagSpan &a, const FlagSpan &b) { return a.first_sample < b.first_sample; });
    // Only the low 16 bits are trigger lines. A line set in every sample is held high, and one
    // clear in every sample is held low; held-low lines read 0 anyway, so only held-high ones need
    // masking.
    recording.held_high = all_and & 0xFFFF;
    recording.held_low = ~all_or & 0xFFFF;
    if (recording.held_high)
        recording.warnings.push_back("Status bits " + bit_ranges(recording.held_high) +
                                     " (trigger lines held high) read 1 throughout: masked out "
                                     "of every code");
    flag_warnings(recording, FlagSpan::battery_low, battery.counted_past_limit, recording.warnings);
    flag_warnings(recording, FlagSpan::cms_out_of_range, cms.counted_past_limit,
                  recording.warnings);

    const uint32_t mask = 0xFFFF & ~recording.held_high;
    // When no unmasked line is ever set there can be no marker, so the second pass is skipped.
    if ((all_or & mask) == 0)
        return "";
    uint32_t previous = 0;
    std::string problem;
    std::vector<Marker> &markers = recording.markers;
    if (!stream_samples(file, layout, offset, layout.record_samples, 0, recording.samples,
                        [&](int64_t first, const unsigned char *bytes, size_t count) {
                            for (size_t i = 0; i < count; ++i, bytes += 3) {
                                const uint32_t v = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
                                const uint32_t code = v & mask;
                                const int64_t sample = first + static_cast<int64_t>(i);
                                // Sample 0 only sets previous: a code already on at the start has
                                // no onset, so it is warned about instead of becoming a marker.
                                if (sample == 0) {
                                    if (code != 0)
                                        recording.warnings.push_back(
                                            "the trigger lines held " + std::to_string(code) +
                                            " at the first sample: no marker there");
                                } else if (code != previous) {
                                    // A marker's duration of 0 marks it as still open; the next
                                    // change of code closes it. E.g. code 5 from sample 1000 and 0
                                    // from 1010 gives duration 10, while a change from 5 straight
                                    // to 7 closes one marker and opens the next.
                                    if (!markers.empty() && markers.back().duration == 0)
                                        markers.back().duration = sample - markers.back().sample;
                                    if (code != 0) {
                                        // return leaves only this piece; later pieces still run,
                                        // but no marker is added past the cap.
                                        if (markers.size() >= MAX_MARKERS) {
                                            problem = "Status holds more than " +
                                                      std::to_string(MAX_MARKERS) +
                                                      " markers (a trigger line floating?)";
                                            return;
                                        }
                                        char raw[16];
                                        // The text shows the whole 24-bit value, flag bits
                                        // included, while the marker's code is the masked value.
                                        snprintf(raw, sizeof raw, "0x%06X", v);
                                        markers.push_back(Marker{sample, 0, static_cast<int>(code),
                                                                 "Status", raw, 0, v});
                                    }
                                }
                                previous = code;
                            }
                        }))
        return "cannot be read";
    // A marker still open at the end lasts to the recording's last sample.
    if (!markers.empty() && markers.back().duration == 0)
        markers.back().duration = recording.samples - markers.back().sample;
    return problem;
}

} // namespace

std::string read_edf_family(const std::string &path, Format format, Recording &out) {
    auto fail = [&](const std::string &reason) { return path + ": " + reason; };
    ByteFile file;
    std::string problem = file.open(path);
    if (!problem.empty())
        return fail(problem);
    char h[256];
    // The size is checked before the read so that a short file gets the reason that names the
    // 256-byte header.
    if (file.size() < 256 || !file.read_at(0, h, sizeof h))
        return fail("is shorter than the 256-byte header of EDF and BDF");
    const bool bdf_magic =
        static_cast<unsigned char>(h[0]) == 0xFF && memcmp(h + 1, "BIOSEMI", 7) == 0;
    const bool edf_magic = memcmp(h, "0       ", 8) == 0;
    if (format == Format::bdf && !bdf_magic)
        return fail(edf_magic ? "is an EDF file, not BDF (its name says .bdf)"
                              : "is not a BDF file (it does not start with 0xFF BIOSEMI)");
    if (format == Format::edf && !edf_magic)
        return fail(bdf_magic ? "is a BDF file, not EDF (its name says .edf)"
                              : "is not an EDF file (it does not start with \"0\" and 7 spaces)");
    const MainHeader header = main_header(h);
    const std::string plus_tag = format == Format::bdf ? "BDF+" : "EDF+";
    // A BDF file also counts as plus when its reserved field starts "EDF+"; for EDF both tests are
    // the same.
    const bool plus =
        header.reserved.compare(0, 4, plus_tag) == 0 || header.reserved.compare(0, 4, "EDF+") == 0;
    // The fifth reserved character 'D' marks records that may have gaps; anything else is read as
    // continuous.
    const bool discontinuous = plus && header.reserved.size() >= 5 && header.reserved[4] == 'D';

    int64_t count, header_bytes, records;
    if (!parse_integer(header.signals, count) || count < 1 || count > MAX_CHANNELS)
        return fail("its number of signals \"" + header.signals + "\" is not 1 to " +
                    std::to_string(MAX_CHANNELS));
    // The header must be exactly the main header and one 256-byte header per signal: 3 signals
    // give 1024.
    if (!parse_integer(header.header_bytes, header_bytes) || header_bytes != 256 * (count + 1))
        return fail("its header size \"" + header.header_bytes + "\" is not 256 x (" +
                    std::to_string(count) + " signals + 1) = " + std::to_string(256 * (count + 1)));
    if (file.size() < header_bytes)
        return fail("is shorter than its " + std::to_string(header_bytes) + "-byte header");
    double duration;
    if (!parse_number(header.duration, duration) || duration <= 0 || duration > 1e6)
        return fail("its record duration \"" + header.duration +
                    "\" is not a positive number of seconds");
    // The duration in 100 ns units, rounded: 0.5 s gives 5000000, and anything under 50 ns rounds
    // to 0 and is refused.
    const int64_t record_units = std::llround(duration * TIME_UNITS);
    if (record_units < 1)
        return fail("its record duration \"" + header.duration + "\" is shorter than 100 ns");

    std::vector<Signal> signals;
    problem = read_signals(file, format, plus, count, signals);
    if (!problem.empty())
        return fail(problem);

    const SampleType type = format == Format::bdf ? SampleType::int24 : SampleType::int16;
    const int size = sample_bytes(type);
    int64_t record_bytes = 0, data_samples = 0;
    size_t status = SIZE_MAX;
    Recording recording;
    recording.format = format;
    for (Signal &signal : signals) {
        // Offsets are given in signal order, annotation signals included, so each channel's offset
        // within a record accounts for the annotation bytes before it.
        signal.byte_offset = record_bytes;
        record_bytes += signal.samples_per_record * size; // at most 4096 x 10^7 x 3
        if (signal.annotations)
            continue;
        // Every signal but the annotations, Status included, must share one sample count per
        // record, which becomes the recording's samples per record.
        if (data_samples == 0)
            data_samples = signal.samples_per_record;
        else if (signal.samples_per_record != data_samples)
            return fail("its signals are recorded at different rates (" +
                        std::to_string(data_samples) + " and " +
                        std::to_string(signal.samples_per_record) + " samples per record, " +
                        signal.label + "): not read");
        Channel channel;
        channel.name = signal.label;
        channel.unit = signal.status ? "" : signal.dimension;
        channel.transducer = signal.transducer;
        channel.prefiltering = signal.prefiltering;
        channel.byte_offset = signal.byte_offset;
        if (signal.status) {
            channel.kind = ChannelKind::status;
            // Only the first Status signal is read for markers and flags.
            if (status == SIZE_MAX)
                status = recording.channels.size();
        } else {
            // physical = offset + digital x resolution. E.g. digital -32768 to 32767 over physical
            // -3276.8 to 3276.7 gives resolution 0.1 and offset 0.
            channel.resolution = (signal.physical_max - signal.physical_min) /
                                 static_cast<double>(signal.digital_max - signal.digital_min);
            channel.offset =
                signal.physical_min - static_cast<double>(signal.digital_min) * channel.resolution;
        }
        recording.channels.push_back(channel);
    }
    if (recording.channels.empty())
        return fail("holds no signal, only annotations");
    const bool any_annotations =
        std::any_of(signals.begin(), signals.end(), [](const Signal &s) { return s.annotations; });
    if (plus && !any_annotations)
        return fail("is " + header.reserved.substr(0, 5) + " but has no annotation signal");
    // A BDF file with neither a Status nor annotations could give no markers, so it is refused.
    if (format == Format::bdf && status == SIZE_MAX && !any_annotations)
        return fail("has no Status channel (BioSemi's trigger channel), so no markers");

    const int64_t data_bytes = file.size() - header_bytes;
    // Only -1 and positive counts are allowed; -1 is resolved from the file size just below.
    if (!parse_integer(header.records, records) || records < -1 || records == 0)
        return fail("its number of records \"" + header.records + "\" is not a positive number");
    if (records == -1) {
        if (data_bytes % record_bytes != 0 || data_bytes == 0)
            return fail("its number of records is -1 (the recorder did not finish) and its " +
                        std::to_string(data_bytes) + " bytes of data are not whole records of " +
                        std::to_string(record_bytes));
        records = data_bytes / record_bytes;
        recording.warnings.push_back("its number of records was -1 (the recorder did not "
                                     "finish the file): " +
                                     std::to_string(records) + " whole records found");
    }
    // The data must be exactly the header's number of whole records: 30720 bytes against 12
    // records of 3072 bytes gives 10 and is reported as cut short.
    if (data_bytes % record_bytes != 0 || data_bytes / record_bytes != records)
        return fail(std::to_string(data_bytes) + " bytes of data where its header says " +
                    std::to_string(records) + " records of " + std::to_string(record_bytes) +
                    " bytes (" +
                    (data_bytes / record_bytes < records ? "cut short" : "more than that") + ")");

    // Samples per record over the record's duration: 256 samples per 1 s record give 256 Hz.
    recording.sampling_frequency = static_cast<double>(data_samples) / duration;
    if (!(recording.sampling_frequency >= MIN_SAMPLING_FREQUENCY &&
          recording.sampling_frequency <= MAX_SAMPLING_FREQUENCY))
        return fail("its rate of " + std::to_string(data_samples) + " samples per " +
                    header.duration + " s is outside " +
                    std::to_string(int(MIN_SAMPLING_FREQUENCY)) + " to " +
                    std::to_string(int(MAX_SAMPLING_FREQUENCY)) + " Hz");
    recording.samples = records * data_samples;
    recording.files = {path};
    DataLayout &layout = recording.layout;
    layout.path = path;
    layout.type = type;
    layout.start = header_bytes;
    layout.record_bytes = record_bytes;
    layout.record_samples = data_samples;
    layout.records = records;

    DateTime start;
    const bool start_known = start_of(header, plus, start);
    // A bad start only warns; the segments then get no start stamp, since a null start is passed
    // below.
    if (!start_known)
        recording.warnings.push_back("its start date and time \"" + header.start_date + " " +
                                     header.start_time + "\" are not dd.mm.yy hh.mm.ss: left out");
    Annotations annotations;
    if (any_annotations) {
        problem = read_annotations(file, layout, signals, annotations);
        if (!problem.empty())
            return fail(problem);
    }
    // Segments are made even without annotations, giving one segment for the whole continuous
    // data.
    problem = make_segments(annotations, discontinuous, record_units, layout,
                            start_known ? &start : nullptr, recording);
    if (problem.empty() && any_annotations)
        problem = annotation_markers(annotations, record_units, layout, recording);
    if (problem.empty() && status != SIZE_MAX) {
        // BDF+ with both: the Status's markers beside the annotations', in sample order
        std::vector<Marker> annotated = std::move(recording.markers);
        recording.markers.clear();
        problem = status_markers(file, status, recording);
        recording.markers.insert(recording.markers.end(), annotated.begin(), annotated.end());
        std::stable_sort(recording.markers.begin(), recording.markers.end(),
                         [](const Marker &a, const Marker &b) { return a.sample < b.sample; });
    }
    if (!problem.empty())
        return fail(problem);
    // out is written only on success, so a failed read leaves the caller's Recording as it was.
    out = std::move(recording);
    return "";
}

} // namespace eeg
