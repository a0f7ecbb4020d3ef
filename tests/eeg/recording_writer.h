// Writes EEG recordings for the tests, the stand-in amplifier and the benchmarks, the
// way the recorders do: BrainVision (.vhdr/.vmrk/.eeg: INT_16, INT_32, IEEE_FLOAT_32,
// multiplexed or vectorized, UTF-8 or ANSI, CR LF or LF, a code whole or split over S
// and R markers, New Segment gaps), BDF (a Status channel with lines held high and the
// amplifier's battery and CMS flags) and EDF+ (annotations as TALs, EDF+D gaps), from a
// list of markers and synthetic channels. Independent of the readers it tests: it shares
// no code with src/analyse/eeg. The data are written block by block, never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// A channel's synthetic signal in its physical unit: value(sample).
struct Wave {
    enum Kind { sine, square, constant } kind = sine;
    double amplitude = 50; // sine: the peak; square: the high level above the baseline
    double frequency = 10; // Hz
    double baseline = 0;   // added to every value
    double duty = 0.5;     // square: the share of each period that is high
    std::function<double(int64_t sample)> custom; // where set, used instead
};

struct Channel {
    std::string name;               // UTF-8
    std::string unit = "\xC2\xB5V"; // µV
    double resolution = 0.1;        // physical value per raw step
    Wave wave;
};

// A marker: a code (BrainVision: Stimulus S n, split as the options say; BDF: the Status
// lines hold it for `duration` samples; EDF+: an annotation), or with code 0 a comment
// with `text` (BrainVision: type Comment; EDF+: the annotation's text; BDF: none).
struct Marker {
    int64_t sample = 0; // 0-based
    int code = 0;
    int64_t duration = 5; // samples
    std::string text;
};

// A recorder's pause: a new segment starts at `sample` after `seconds` without data.
struct Gap {
    int64_t sample = 0;
    double seconds = 1;
};

struct StartTime {
    int year = 2024, month = 3, day = 5, hour = 14, minute = 2, second = 11;
    int microsecond = 0;
};

struct Recording {
    double sampling_frequency = 1000;
    int64_t samples = 0;
    std::vector<Channel> channels; // BDF's Status and EDF+'s annotations are added
    std::vector<Marker> markers;
    std::vector<Gap> gaps;
    StartTime start;
};

struct BrainVisionOptions {
    enum Binary { int16, int32, float32 } binary = int16;
    bool vectorized = false;
    bool ansi = false; // Codepage=ANSI: Windows-1252 text
    bool crlf = true;  // the recorder's CR LF (false: LF)
    // whole: S n; bytes: S (bits 0-7) and R (bits 8-15) at one sample; nibbles: S 1-15
    // (bits 0-3) and R 1-15 (bits 4-7)
    enum Split { whole, bytes, nibbles } split = whole;
    int first_line = 0;      // 0: "Brain Vision ... Version 1.0", 1: "BrainVision ... 1.0",
                             // 2: "Brain Vision ... Version 2.0"
    bool data_points = true; // write DataPoints
};

struct BdfOptions {
    int64_t record_samples = 0; // 0: one second's
    uint32_t held_high = 0;     // Status bits that read 1 throughout (e.g. 0xFF00)
    bool cms_flag = true;       // bit 20 set (CMS in range) outside cms_out_of_range
    std::vector<std::pair<int64_t, int64_t>> battery_low;      // [first, end) samples
    std::vector<std::pair<int64_t, int64_t>> cms_out_of_range; // [first, end) samples
};

struct EdfOptions {
    int64_t record_samples = 0; // 0: one second's
    // how a code is written: "202" or "Stimulus/S202"
    enum Text { number, stimulus } text = number;
};

// Writes stem.vhdr, stem.vmrk, stem.eeg (the header naming the other two by their bare
// names). Returns the .vhdr's path; throws std::runtime_error when it cannot.
std::string write_brainvision(const std::string &stem, const Recording &recording,
                              const BrainVisionOptions &options = {});
// Writes a BDF file (BDF+D where there are gaps) with a Status channel last. The samples
// must fill whole records. Returns `path`; throws std::runtime_error when it cannot.
std::string write_bdf(const std::string &path, const Recording &recording,
                      const BdfOptions &options = {});
// Writes an EDF+ file (EDF+C, or EDF+D where there are gaps) with its annotation signal
// last. The samples must fill whole records. Returns `path`; throws when it cannot.
std::string write_edf(const std::string &path, const Recording &recording,
                      const EdfOptions &options = {});

// The value channel `channel`'s wave gives at `sample`.
double wave_value(const Wave &wave, double sampling_frequency, int64_t sample);

// A few channels for a test: EEG sines (10, 11, 12 Hz ...) and a square wave
// "Photodiode" (0 or 1000 µV at 2 Hz) last, 0.1 µV a step.
std::vector<Channel> standard_channels(int eeg_channels);

} // namespace fixture
