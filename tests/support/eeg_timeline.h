// Synthetic EEG timelines for the marker matching and the photodiode: a torvex-like
// session of sent codes, what a recorder on a clock of its own makes of them (offset,
// drift, a drift that changes, jitter, deliveries held back, dropped pulses, bounces, lines
// held high, a pause that starts a new segment) with the truth beside it, and a photodiode trace
// over white spans. Pure: nothing is read or written.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "analyse/eeg/marker_sync.h"

namespace eeg_sim {

// One code of a synthetic session with the frame it marks.
struct SessionCode {
    eeg::SentCode sent;
    const char *kind;     // "fixation", "picture", "press", "feedback", "fade"
    double frame_onset_s; // the frame's onset (a press: its time); the code follows it
    double frame_end_s;   // the next frame's onset (a press: its time)
};

// A session as torvex runs it with the default codes: trials of fixation (10; 50 on a
// phase's first), picture (20 go, 21 no-go), a press (30) on most go and some no-go
// trials, feedback (40 correct, 41 incorrect), a phase every 40 trials, run_end (60) on
// the closing fade's first frame. Rows count every frame and press, coded or not.
// Without `presses` the subject never presses: every trial's timing is one of two.
std::vector<SessionCode> torvex_session(double minutes, unsigned seed, bool presses = true);
std::vector<eeg::SentCode> sent_codes(const std::vector<SessionCode> &session);

// The recorder: recording seconds = offset_s + (1 + drift_ppm e-6) t + curve, its first
// sample at recording time 0; codes before it or in a pause are not recorded.
struct Recorder {
    double fs = 1000;
    double offset_s = 12.5;               // recording time at torvex time 0
    double drift_ppm = 0;                 // at torvex time 0
    double drift_change_ppm_per_hour = 0; // the drift changing steadily (a bend)
    double jitter_ms = 1;                 // each code arrives up to this long after its write
    double pulse_ms = 10; // how long a code stays on the lines (a later code ends it)
    unsigned seed = 7;
    std::vector<size_t> dropped; // codes whose pulse the recorder drops (its debounce)
    std::vector<size_t> bounced; // codes preceded one sample earlier by an intermediate code
    // Deliveries held back (a USB frame missed, a busy host, a pseudo-terminal's worker
    // scheduled late): a code and how much later than its jitter it reaches the lines,
    // ms. A byte never overtakes the one before it.
    std::vector<std::pair<size_t, double>> late;
    int held_high = 0;  // bits high on every sample: the idle lines show this pattern
    int dead_lines = 0; // bits never high (a line not connected)
    double pause_from_s = -1, pause_to_s = -1; // the recorder paused over this torvex span
    double tail_s = 5;                         // recorded after the last code,
    double stop_s = -1; // or until this torvex time (the recording stopped early)
    // Markers of something else (a wiring test before the run, a response box): recording
    // seconds and code.
    std::vector<std::pair<double, int>> foreign;
};

// What the recording truly holds.
struct Truth {
    std::vector<long> marker_of_code;             // per sent code: its marker, -1 when absent
    std::vector<bool> code_recorded;              // per sent code: inside the recorded data
    std::vector<long> code_of_marker;             // per marker: its code, or -1
    std::vector<eeg::MarkerStatus> marker_status; // per marker: matched or the extra's cause
    std::vector<double> held_back_ms;     // per sent code: how much later than its jitter it
                                          // reached the lines (0: on time)
    std::vector<double> segment_offset_s; // each segment's line at torvex time 0
};

// The markers `recorder` writes for `sent` (in time order), one marker where the lines'
// value changes to a nonzero value, at the first sample that shows it.
eeg::MarkerTrack record(const std::vector<eeg::SentCode> &sent, const Recorder &recorder,
                        Truth &truth);

// A photodiode channel: `low` where the patch is black, `high` where white (swap them for
// the other polarity), each white span rising and falling linearly over `rise_s` centred
// on its ends (its 50 % points), Gaussian noise, and short excursions: at each `glitches`
// time the level jumps to the other side for `glitch_s` (ripple, a backlight's dip).
struct Trace {
    double fs = 1000;
    double low = 0.05, high = 1.2;
    double rise_s = 0.002;
    double noise = 0.01;
    unsigned seed = 3;
    std::vector<double> glitches; // recording seconds
    double glitch_s = 0.003;
};
// White spans in recording seconds [on, off); `samples` long.
std::vector<double> photodiode_trace(const Trace &trace,
                                     const std::vector<std::pair<double, double>> &white,
                                     int64_t samples);

} // namespace eeg_sim
