// The synthetic EEG timelines (see eeg_timeline.h): a seeded session, the recorder's
// markers worked out pulse by pulse (never sample by sample), the photodiode trace.
#include "support/eeg_timeline.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace eeg_sim {

namespace {

constexpr double FRAME_S = 1.0 / 60;
constexpr double WRITE_DELAY_S = 0.0001; // the code follows its frame's onset

// Scales std::generate_canonical's value in [0, 1) onto [lo, hi); every draw advances the shared
// generator, so the order of calls fixes what a seed produces.
double uniform(std::mt19937 &rng, double lo, double hi) {
    return lo + (hi - lo) * std::generate_canonical<double, 32>(rng);
}

} // namespace

// The draws for each trial come in a fixed order (go, window, press, rt), so a seed always gives
// the same session. `row` advances on every frame and press, coded or not. A non-positive
// `minutes` skips the loop and leaves only the closing 60.
std::vector<SessionCode> torvex_session(double minutes, unsigned seed, bool presses) {
    std::mt19937 rng(seed);
    std::vector<SessionCode> codes;
    size_t row = 3; // the blank, the instruction and its press come first
    double t = 3.7;
    const double end = minutes * 60;
    // Only codes above 0 are kept, each written 0.1 ms after its frame's onset; uncoded frames
    // still take a row.
    const auto frame = [&](const char *kind, int code, double onset, double until) {
        if (code > 0)
            codes.push_back({{onset + WRITE_DELAY_S, code, row}, kind, onset, until});
        ++row;
    };
    for (int trial = 0; t < end; ++trial) {
        const bool go = uniform(rng, 0, 1) < 0.5;
        const double window = uniform(rng, 0, 1) < 0.5 ? 0.95 : 1.2;
        // The picture follows one second of fixation, a blank frame and four fade frames: with t =
        // 3.7 it falls at 3.7 + 1 + 5/60 ≈ 4.7833 s.
        const double picture = t + 1.0 + FRAME_S + 4 * FRAME_S;
        const bool press = presses && uniform(rng, 0, 1) < (go ? 0.8 : 0.2);
        // A press ends the picture early: a draw of 0.5 with window 0.95 gives rt = (0.25 + 0.65 ×
        // 0.5) × 0.95 = 0.54625 s. With no press the picture lasts the whole window.
        const double rt = press ? uniform(rng, 0.25, 0.9) * window : window;
        const double blank = picture + rt;
        const double feedback = blank + 1.0;
        // Trials 0, 40, 80 and so on open a phase and carry 50.
        frame("fixation", trial % 40 == 0 ? 50 : 10, t, t + 1.0);
        frame("blank", 0, t + 1.0, t + 1.0 + FRAME_S);
        for (int step = 0; step < 4; ++step)
            frame("fade", 0, t + 1.0 + (1 + step) * FRAME_S, t + 1.0 + (2 + step) * FRAME_S);
        frame("picture", go ? 20 : 21, picture, blank);
        if (press) {
            // The press code goes out 0.6 ms after the press and takes its own row before the
            // blank frame.
            codes.push_back({{blank + 0.0006, 30, row}, "press", blank, blank});
            ++row;
        }
        frame("blank", 0, blank, feedback);
        // Correct means pressing on go or withholding on no-go.
        frame("feedback", go == press ? 40 : 41, feedback, feedback + 1.5);
        frame("closing_blank", 0, feedback + 1.5, feedback + 2.0);
        t = feedback + 2.0;
    }
    frame("fade", 60, t, t + FRAME_S);
    return codes;
}

std::vector<eeg::SentCode> sent_codes(const std::vector<SessionCode> &session) {
    std::vector<eeg::SentCode> sent;
    for (const SessionCode &c : session)
        sent.push_back(c.sent);
    return sent;
}

eeg::MarkerTrack record(const std::vector<eeg::SentCode> &sent, const Recorder &rec, Truth &truth) {
    std::mt19937 rng(rec.seed);
    // `d` is the drift as a fraction, and `k` is its change per second, per second. With drift_ppm
    // = 10 and no bend, t = 1000 s reads offset_s + 1000.01.
    const double d = rec.drift_ppm * 1e-6, k = rec.drift_change_ppm_per_hour * 1e-6 / 3600;
    const auto clock = [&](double t) { return rec.offset_s + (1 + d) * t + 0.5 * k * t * t; };
    const bool paused = rec.pause_to_s > rec.pause_from_s;
    // The first sample after the pause is the first one at or after the pause's start on the
    // recorder's clock.
    const int64_t pause_sample =
        paused ? static_cast<int64_t>(std::ceil(clock(rec.pause_from_s) * rec.fs)) : 0;
    // The recording's time of torvex time x (after a pause the samples go on from where
    // they stopped), or NaN inside the pause.
    const auto recorded_at = [&](double x) {
        if (!paused || x < rec.pause_from_s)
            return clock(x);
        if (x < rec.pause_to_s)
            return std::nan("");
        // Recording time goes on from pause_sample, advancing by however much the clock moves
        // after pause_to_s.
        return static_cast<double>(pause_sample) / rec.fs + clock(x) - clock(rec.pause_to_s);
    };
    eeg::MarkerTrack track;
    track.sampling_frequency = rec.fs;
    truth = Truth{};
    truth.marker_of_code.assign(sent.size(), -1);
    truth.code_recorded.assign(sent.size(), false);
    truth.segment_offset_s.push_back(rec.offset_s);
    if (paused) {
        track.segment_starts = {0, pause_sample};
        // This is the second segment's intercept: recorded_at's line evaluated at x = 0.
        truth.segment_offset_s.push_back(static_cast<double>(pause_sample) / rec.fs + rec.offset_s -
                                         clock(rec.pause_to_s));
    }
    struct Made {
        int64_t sample;
        int code;
        long of_code;
        eeg::MarkerStatus status;
    };
    std::vector<Made> made;
    const auto add = [&](int64_t sample, int code, long of_code, eeg::MarkerStatus status) {
        made.push_back({sample, code, of_code, status});
    };

    // Each code on the lines from its arrival until its pulse ends or the next code
    // arrives (the 0 torvex writes between them lasts microseconds).
    struct Pulse {
        int64_t first, last; // samples showing it
        size_t code;
    };
    std::vector<double> hold(sent.size(), 0), arrival(sent.size());
    for (const auto &[code, ms] : rec.late)
        hold.at(code) += ms * 1e-3;
    truth.held_back_ms.assign(sent.size(), 0);
    for (size_t i = 0; i < sent.size(); ++i) {
        const double on_time = sent[i].time_s + uniform(rng, 0, rec.jitter_ms * 1e-3);
        arrival[i] = on_time + hold[i];
        // Arrivals stay at least 1 µs apart, so a held-back code also holds back the codes after
        // it. held_back_ms counts that push too, on top of the code's own delay.
        if (i > 0)
            arrival[i] = std::max(arrival[i], arrival[i - 1] + 1e-6);
        truth.held_back_ms[i] = (arrival[i] - on_time) * 1e3;
    }
    std::vector<Pulse> pulses;
    for (size_t i = 0; i < sent.size(); ++i) {
        const double on = recorded_at(arrival[i]);
        // `!(on >= 0)` rejects both NaN (inside the pause) and times before the first sample.
        if (!(on >= 0) || (rec.stop_s >= 0 && arrival[i] >= rec.stop_s))
            continue;
        truth.code_recorded[i] = true;
        // A dropped code still counts as recorded, but it gets no marker, so its marker_of_code
        // stays -1.
        if (std::find(rec.dropped.begin(), rec.dropped.end(), i) != rec.dropped.end())
            continue;
        double until = arrival[i] + rec.pulse_ms * 1e-3;
        if (i + 1 < sent.size())
            until = std::min(until, arrival[i + 1]);
        const double off = recorded_at(until);
        // A pulse covers the samples from the first one at or after `on` to the last one before
        // `off`. At fs 1000, on = 12.5003 gives 12501 and off = 12.5103 gives 12510.
        const Pulse pulse{static_cast<int64_t>(std::ceil(on * rec.fs)),
                          static_cast<int64_t>(std::ceil(off * rec.fs)) - 1, i};
        if (pulse.last >= pulse.first) // shorter than a sample period: never seen
            pulses.push_back(pulse);
    }

    const int held = rec.held_high;
    const auto idle_marker = [&](int64_t sample) {
        if (held != 0)
            add(sample, held, -1, eeg::MarkerStatus::extra_held_line);
    };
    idle_marker(0);
    bool second_segment = false;
    // Starting at -2 means the first pulse never counts as adjacent to an earlier one.
    int64_t previous_last = -2;
    int previous_value = held;
    for (size_t q = 0; q < pulses.size(); ++q) {
        const Pulse &pulse = pulses[q];
        if (paused && !second_segment && pulse.first >= pause_sample) {
            second_segment = true;
            idle_marker(pause_sample);
            previous_value = held;
        }
        // A gap of at least one sample means the lines went back to their idle pattern.
        if (pulse.first != previous_last + 1)
            previous_value = held;
        // Dead bits are cleared and held bits are set. A code whose every line is dead, with
        // nothing held, leaves 0 and no marker.
        const int value = (sent[pulse.code].code & ~rec.dead_lines) | held;
        const bool bounced =
            std::find(rec.bounced.begin(), rec.bounced.end(), pulse.code) != rec.bounced.end();
        // This clears the lowest free bit: 21 gives 20, and 20 gives 16. A bounce needs a free
        // sample before the pulse and a value unlike both of its neighbours.
        int between = value & ~held & ((value & ~held) - 1);
        between = between != 0 ? between | held : 0;
        if (bounced && pulse.first - 1 > previous_last + 1 && between != 0 &&
            between != previous_value && between != value) {
            add(pulse.first - 1, between, -1, eeg::MarkerStatus::extra_bounce);
            previous_value = between;
        }
        // A value equal to the one before it on adjacent samples, including the idle pattern,
        // gives no marker.
        if (value != previous_value && value != 0) // equal codes with no 0 between merge
            add(pulse.first, value, static_cast<long>(pulse.code), eeg::MarkerStatus::matched);
        previous_value = value;
        previous_last = pulse.last;
        // The lines return to idle only where the next pulse doesn't start on the very next
        // sample.
        if (q + 1 == pulses.size() || pulses[q + 1].first != pulse.last + 1)
            idle_marker(pulse.last + 1);
    }
    for (const auto &[seconds, code] : rec.foreign)
        add(static_cast<int64_t>(std::llround(seconds * rec.fs)), code, -1,
            eeg::MarkerStatus::extra_unknown);
    // A stable sort keeps ties in the order they were made, so a foreign marker that shares a
    // sample with a pulse's marker comes after it. marker_of_code takes its indices only once the
    // markers are sorted.
    std::stable_sort(made.begin(), made.end(),
                     [](const Made &a, const Made &b) { return a.sample < b.sample; });
    for (const Made &m : made) {
        if (m.of_code >= 0)
            truth.marker_of_code[m.of_code] = static_cast<long>(track.markers.size());
        track.markers.push_back({m.sample, m.code});
        truth.code_of_marker.push_back(m.of_code);
        truth.marker_status.push_back(m.status);
    }
    const double last = sent.empty() ? 0 : sent.back().time_s;
    const double end = rec.stop_s >= 0 ? rec.stop_s : last + rec.tail_s;
    // The length runs to stop_s, or otherwise tail_s past the last code's write, mapped onto the
    // recording's time.
    track.samples = static_cast<int64_t>(std::ceil(recorded_at(end) * rec.fs));
    return track;
}

std::vector<double> photodiode_trace(const Trace &trace,
                                     const std::vector<std::pair<double, double>> &white,
                                     int64_t samples) {
    std::mt19937 rng(trace.seed);
    std::normal_distribution<double> noise(0, trace.noise);
    std::vector<double> level(static_cast<size_t>(samples), 0);
    // The ramp reads 0.5 at an edge: with rise_s = 2 ms, ramp(0) = 0.5 and ramp(0.001) = 1.
    // Overlapping spans add together.
    const auto ramp = [&](double x) { return std::clamp(x / trace.rise_s + 0.5, 0.0, 1.0); };
    for (const auto &[on, off] : white) {
        const int64_t from =
            std::max<int64_t>(0, static_cast<int64_t>((on - trace.rise_s) * trace.fs));
        const int64_t to =
            std::min(samples, static_cast<int64_t>((off + trace.rise_s) * trace.fs) + 2);
        for (int64_t s = from; s < to; ++s) {
            const double x = static_cast<double>(s) / trace.fs;
            level[s] += ramp(x - on) - ramp(x - off);
        }
    }
    for (double at : trace.glitches) {
        const int64_t from = static_cast<int64_t>(std::ceil(at * trace.fs));
        const int64_t to = static_cast<int64_t>(std::ceil((at + trace.glitch_s) * trace.fs));
        for (int64_t s = std::max<int64_t>(0, from); s < std::min(to, samples); ++s)
            level[s] = level[s] > 0.5 ? 0 : 1;
    }
    std::vector<double> values(level.size());
    for (size_t s = 0; s < values.size(); ++s)
        values[s] = trace.low + (trace.high - trace.low) * level[s] + noise(rng);
    return values;
}

} // namespace eeg_sim
