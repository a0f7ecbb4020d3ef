// What the recording readers share in reading a header: numbers read strictly, dates and
// times, and the trigger codes that marker texts name (BrainVision's "S  n" and "R  n",
// EDF+'s plain numbers), a code split over an S and an R marker put back together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyse/eeg/recording.h"

namespace eeg {

// `text` without spaces and tabs at either end.
std::string_view trimmed(std::string_view text);
// `text` in ASCII lower case.
std::string lower_ascii(std::string_view text);

// A whole number: an optional sign and decimal digits, surrounding spaces allowed,
// nothing else; false on anything more or on overflow.
bool parse_integer(std::string_view text, int64_t &value);
// A finite decimal number ("3906.25", "-1e3"), surrounding spaces allowed.
bool parse_number(std::string_view text, double &value);

// A calendar date and time, as a recorder's clock gave it (no time zone).
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t microsecond = 0;
};
// True for a real date (months and days in range, leap years) and time of day.
bool valid(const DateTime &when);
// "YYYY-MM-DDThh:mm:ss", with ".ffffff" where the microseconds are not 0.
std::string iso_text(const DateTime &when);
// Seconds since 1970-01-01T00:00:00 of that calendar (as if it were UTC).
double epoch_seconds(const DateTime &when);
// `when` moved on by `seconds` (rounded to the microsecond).
DateTime later(const DateTime &when, double seconds);

// What a marker's text names.
enum class CodeKind {
    none,     // no code
    plain,    // a number: the code itself
    stimulus, // S n: the low lines
    response, // R n: the high lines
};

// The code kind and number of a BrainVision marker: type "Stimulus" with "S  n", type
// "Response" with "R  n" (any spaces between, n 1..65535; types in any case).
CodeKind brainvision_code(std::string_view type, std::string_view description, int &number);
// The code an EDF+ annotation's text names: a plain number 1..65535, or "S  n" / "R  n"
// as BrainVision writes them, alone or after "Stimulus/" / "Response/" (as MNE names
// BrainVision's markers). Anything else names none.
CodeKind annotation_code(std::string_view text, int &number);

// A marker before its code is put together.
struct PendingMarker {
    Marker marker;
    CodeKind kind = CodeKind::none;
    int number = 0;
};

// The markers with their codes, sorted by sample (stable): a plain number is the code;
// an S and an R marker at one sample become one marker holding the whole code. How the
// two halves combine is decided once for the recording (`split`): where some sample holds
// both and every S and R number is at most 15, nibbles (S + 16 R), else bytes (S + 256
// R); an R alone is shifted the same way (bytes where no sample holds both).
std::vector<Marker> assign_codes(std::vector<PendingMarker> pending, CodeSplit &split);

// Each segment's length from where the next one starts, and the recording's start from
// the first segment's.
void finish_segments(Recording &recording);

// "a, b and c" from the parts.
std::string listed(const std::vector<std::string> &parts);

} // namespace eeg
