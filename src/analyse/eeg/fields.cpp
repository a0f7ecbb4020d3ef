// Numbers, dates and marker codes as the recording readers read them.
#include "analyse/eeg/fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace eeg {

// Only spaces and tabs are stripped, so a newline or carriage return left at either end stays in
// the view and makes the strict parsers below reject the text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Only the bytes 'A' to 'Z' change, so bytes outside ASCII pass through unchanged and a type name
// compares equal only when its letters are plain ASCII.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool parse_integer(std::string_view text, int64_t &value) {
    text = trimmed(text);
    // One leading '+' is dropped here because std::from_chars accepts a '-' but never a '+'; a
    // second '+' ("++5") is then refused explicitly.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be consumed, so "12a" fails, and a value outside int64_t fails
    // through from_chars reporting an out-of-range error.
    return error == std::errc() && end == text.data() + text.size();
}

bool parse_number(std::string_view text, double &value) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // std::from_chars also reads "inf" and "nan", so the isfinite test is what keeps those out;
    // the general format accepts both "3906.25" and "-1e3".
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

static bool leap(int year) {
    // Gregorian rule: a century year is a leap year only when divisible by 400, so 2000 is one and
    // 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool valid(const DateTime &when) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (when.year < 1900 || when.year > 9999 || when.month < 1 || when.month > 12)
        return false;
    // The bool from the leap test adds one day only to February, so February 29 passes in 2000 and
    // fails in 1900.
    const int month_days = days[when.month - 1] + (when.month == 2 && leap(when.year));
    // A second of 60 is refused, so a leap second never counts as valid.
    return when.day >= 1 && when.day <= month_days && when.hour >= 0 && when.hour < 24 &&
           when.minute >= 0 && when.minute < 60 && when.second >= 0 && when.second < 60 &&
           when.microsecond >= 0 && when.microsecond < 1000000;
}

std::string iso_text(const DateTime &when) {
    char text[40];
    int n = snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month,
                     when.day, when.hour, when.minute, when.second);
    // The fraction is written only when nonzero, directly after the n characters already written;
    // a microsecond of 250 adds ".000250".
    if (when.microsecond != 0)
        snprintf(text + n, sizeof text - n, ".%06lld", static_cast<long long>(when.microsecond));
    return text;
}

static int64_t epoch_whole_seconds(const DateTime &when) {
    tm fields{};
    fields.tm_year = when.year - 1900;
    fields.tm_mon = when.month - 1;
    fields.tm_mday = when.day;
    fields.tm_hour = when.hour;
    fields.tm_min = when.minute;
    fields.tm_sec = when.second;
    // timegm reads the fields as UTC, so the host's time zone and daylight saving never shift the
    // result; the zeroed tm leaves tm_isdst at 0.
    return static_cast<int64_t>(timegm(&fields));
}

double epoch_seconds(const DateTime &when) {
    return static_cast<double>(epoch_whole_seconds(when)) + when.microsecond / 1e6;
}

DateTime later(const DateTime &when, double seconds) {
    // Everything is carried in whole microseconds so adding the rounded offset keeps no
    // floating-point error beyond that single rounding.
    const int64_t micro = epoch_whole_seconds(when) * 1000000 + when.microsecond +
                          static_cast<int64_t>(std::llround(seconds * 1e6));
    // Floor division for negatives: a total of -1 microsecond gives whole = -1 and a remainder of
    // 999999, keeping the microsecond field in 0..999999.
    const int64_t whole = micro >= 0 ? micro / 1000000 : (micro - 999999) / 1000000;
    const time_t at = static_cast<time_t>(whole);
    tm fields{};
    gmtime_r(&at, &fields);
    return DateTime{fields.tm_year + 1900,  fields.tm_mon + 1, fields.tm_mday,
                    fields.tm_hour,         fields.tm_min,     fields.tm_sec,
                    micro - whole * 1000000};
}

// "S  12" or "R 3": the letter, spaces, a number 1..65535.
static bool letter_number(std::string_view text, char letter, int &number) {
    if (text.size() < 2 || text.front() != letter)
        return false;
    text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    int64_t value;
    // Requiring a digit first keeps parse_integer from accepting a sign or a tab after the letter,
    // so "S +5" and "S\t5" fail while trailing spaces still pass.
    if (text.empty() || text.front() < '0' || text.front() > '9' || !parse_integer(text, value) ||
        value < 1 || value > 65535)
        return false;
    number = static_cast<int>(value);
    return true;
}

CodeKind brainvision_code(std::string_view type, std::string_view description, int &number) {
    // Only the type is lower-cased; the description must start with a capital 'S' or 'R'.
    const std::string kind = lower_ascii(trimmed(type));
    description = trimmed(description);
    if (kind == "stimulus" && letter_number(description, 'S', number))
        return CodeKind::stimulus;
    if (kind == "response" && letter_number(description, 'R', number))
        return CodeKind::response;
    return CodeKind::none;
}

CodeKind annotation_code(std::string_view text, int &number) {
    text = trimmed(text);
    int64_t value;
    // A text starting with a digit is read only as a plain number; when it is out of range
    // ("70000"), it names no code at all, and no other form is tried.
    if (!text.empty() && text.front() >= '0' && text.front() <= '9' && parse_integer(text, value)) {
        if (value < 1 || value > 65535)
            return CodeKind::none;
        number = static_cast<int>(value);
        return CodeKind::plain;
    }
    const size_t slash = text.find('/');
    // The text is split at the first slash, so "Stimulus/S  5" is checked as type "Stimulus" with
    // description "S  5".
    if (slash != std::string_view::npos)
        return brainvision_code(text.substr(0, slash), text.substr(slash + 1), number);
    if (letter_number(text, 'S', number))
        return CodeKind::stimulus;
    if (letter_number(text, 'R', number))
        return CodeKind::response;
    return CodeKind::none;
}

std::vector<Marker> assign_codes(std::vector<PendingMarker> pending, CodeSplit &split) {
    // The sort is stable, so markers at one sample keep their input order, which decides which S
    // and R get paired below.
    std::stable_sort(pending.begin(), pending.end(), [](const auto &a, const auto &b) {
        return a.marker.sample < b.marker.sample;
    });
    // Which samples hold both halves, and whether every half fits in four bits.
    bool paired = false, small = true;
    for (size_t i = 0; i < pending.size(); ++i) {
        const CodeKind kind = pending[i].kind;
        if (kind != CodeKind::stimulus && kind != CodeKind::response)
            continue;
        // Every S and R number counts here, paired or not, so one lone R 20 forces bytes for the
        // whole recording.
        small = small && pending[i].number <= 15;
        for (size_t j = i + 1;
             j < pending.size() && pending[j].marker.sample == pending[i].marker.sample; ++j)
            if ((pending[j].kind == CodeKind::stimulus || pending[j].kind == CodeKind::response) &&
                pending[j].kind != kind)
                paired = true;
    }
    split = !paired ? CodeSplit::none : small ? CodeSplit::nibbles : CodeSplit::bytes;
    // A lone R is shifted by 8 when no sample holds both halves, since only nibbles uses 4.
    const int shift = split == CodeSplit::nibbles ? 4 : 8;

    std::vector<Marker> markers;
    markers.reserve(pending.size());
    std::vector<bool> taken(pending.size(), false);
    for (size_t i = 0; i < pending.size(); ++i) {
        if (taken[i])
            continue;
        PendingMarker &at = pending[i];
        Marker marker = at.marker;
        if (at.kind == CodeKind::plain || at.kind == CodeKind::stimulus)
            marker.code = at.number;
        else if (at.kind == CodeKind::response)
            marker.code = at.number << shift;
        if (split != CodeSplit::none &&
            (at.kind == CodeKind::stimulus || at.kind == CodeKind::response)) {
            const CodeKind other =
                at.kind == CodeKind::stimulus ? CodeKind::response : CodeKind::stimulus;
            for (size_t j = i + 1;
                 j < pending.size() && pending[j].marker.sample == at.marker.sample; ++j) {
                if (taken[j] || pending[j].kind != other)
                    continue;
                const PendingMarker &half = pending[j];
                const PendingMarker &low = at.kind == CodeKind::stimulus ? at : half;
                const PendingMarker &high = at.kind == CodeKind::stimulus ? half : at;
                marker.code = low.number + (high.number << shift);
                marker.type = "Stimulus/Response";
                marker.description = std::string(trimmed(low.marker.description)) + "+" +
                                     std::string(trimmed(high.marker.description));
                marker.duration = std::max(low.marker.duration, high.marker.duration);
                // The merged marker keeps the S half's channel but the longer of the two
                // durations.
                marker.channel = low.marker.channel;
                taken[j] = true;
                break;
            }
        }
        // Bytes can exceed 24 bits: 65535 + (65535 << 8) = 16842495 is clamped to 16777215.
        marker.code = std::min(marker.code, 0xFFFFFF);
        marker.raw = static_cast<uint32_t>(marker.code);
        markers.push_back(std::move(marker));
    }
    return markers;
}

void finish_segments(Recording &recording) {
    // Each length is the distance to the next segment's first sample, so segments must be in
    // sample order; the last runs to the recording's end.
    for (size_t i = 0; i < recording.segments.size(); ++i)
        recording.segments[i].samples =
            (i + 1 < recording.segments.size() ? recording.segments[i + 1].first_sample
                                               : recording.samples) -
            recording.segments[i].first_sample;
    // Needs at least one segment, since front() is read.
    recording.start = recording.segments.front().start;
}

std::string listed(const std::vector<std::string> &parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

} // namespace eeg
