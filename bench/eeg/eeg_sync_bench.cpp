// The EEG marker matching and the photodiode measured on synthetic sessions whose truth is
// known: drift, offset and residuals recovered, every lost code and extra marker found and
// classified, every delivery held back matched to its code, the photodiode's latency; and the time
// to align 5,000 and 50,000 markers beside pairing by count (the n-th marker with the n-th code,
// then least squares). Reports figures; never fails on them. Usage: eeg_sync_bench recovery [SEEDS]
//        eeg_sync_bench photodiode
//        eeg_sync_bench speed [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyse/eeg/marker_sync.h"
#include "analyse/eeg/photodiode.h"
#include "support/eeg_timeline.h"

using namespace eeg;
using eeg_sim::Recorder;

namespace {

// One refresh at 60 Hz, handed to the photodiode edge scan and to the pairing as the length of a
// frame.
constexpr double FRAME_S = 1.0 / 60;

// A named recorder setup; `apply` gets the number of sent codes so that losses and bounces can be
// placed relative to the session's length.
struct Scenario {
    const char *name;
    void (*apply)(Recorder &, size_t codes);
};

// `count` indices from `from` in steps of `step`; for example, spaced(3, 13, 4) gives 3, 16, 29
// and 42, and a count of 0 gives an empty list.
std::vector<size_t> spaced(size_t from, size_t step, size_t count) {
    std::vector<size_t> list;
    for (size_t k = 0; k < count; ++k)
        list.push_back(from + k * step);
    return list;
}

// Drops 27 codes in all. With 1000 codes that is 500 to 524, then 0 and 200.
void losses(Recorder &r, size_t codes) {
    r.dropped = spaced(codes / 2, 1, 25); // a burst
    r.dropped.push_back(0);               // the first
    r.dropped.push_back(codes / 5);       // one alone
}

// Deliveries held back 2 to 15 ms (within the late window at every rate, 250 Hz's 4 ms
// sample and the jitter added): every 11th code and a burst of 30 in a row.
void held_back(Recorder &r, size_t codes) {
    // The delay is 2 + k·5 mod 14 ms, which ranges from 2 to 15; code 6 is held 4 ms and code 17
    // is held 3 ms. A code that is both in the burst and on the 11-step gets a single entry,
    // because the two tests are joined by one condition.
    for (size_t k = 0; k < codes; ++k)
        if (k % 11 == 6 || (k >= codes / 3 && k < codes / 3 + 30))
            r.late.push_back({k, 2 + static_cast<double>(k * 5 % 14)});
}

// scenario name, what the recorder does
const std::vector<Scenario> SCENARIOS = {
    {"clean", [](Recorder &, size_t) {}},
    {"losses", losses},
    {"bounces", [](Recorder &r, size_t codes) { r.bounced = spaced(3, 13, codes / 13 - 1); }},
    {"held_ff00", [](Recorder &r, size_t) { r.held_high = 0xFF00; }},
    {"pause_60s", [](Recorder &r, size_t) { r.pause_from_s = 700, r.pause_to_s = 760; }},
    {"held_back", held_back},
    {"all_of_them",
     [](Recorder &r, size_t codes) {
         // Applies both helpers, so one code can be dropped and held back at once. Bounces are
         // spaced 17 apart from 5, and the pause is shorter and later than in pause_60s.
         losses(r, codes);
         held_back(r, codes);
         r.bounced = spaced(5, 17, codes / 17 - 1);
         r.held_high = 0xFF00;
         // A 30 s gap well inside the 1800 s of a 30-minute session.
         r.pause_from_s = 1000, r.pause_to_s = 1030;
     }},
};

// One run against its truth.
struct Outcome {
    // Errors are signed per run; recovery takes their absolute values.
    double drift_error_ppm = 0, offset_error_ms = 0, rms_ms = 0;
    size_t lost = 0, lost_found = 0, extras = 0, extras_found = 0, wrong = 0;
    // `held` counts recorded codes whose true hold-back is above 0. `flagged` counts every code
    // the matcher marked late, whether or not it was held back.
    size_t held = 0, flagged = 0; // recorded codes held back; matched and flagged late
};

// Seed 1 gives a session seeded 101 and a recorder offset of 5 + 7.3 = 12.3 s. Each seed changes
// both the session and the offset.
Outcome run_one(const Scenario &scenario, double fs, double drift, unsigned seed) {
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(30, 100 + seed));
    Recorder rec;
    rec.fs = fs;
    rec.drift_ppm = drift;
    rec.offset_s = 5 + 7.3 * seed;
    rec.seed = seed;
    // Runs after fs, drift and offset are set, so the scenario can override them; it gets the code
    // count so that index-based losses scale with the session.
    scenario.apply(rec, sent.size());
    eeg_sim::Truth truth;
    const MarkerTrack track = eeg_sim::record(sent, rec, truth);
    const SyncResult sync = match_markers(sent, track);
    Outcome o;
    // The markers' convention: the mean delivery delay and half a sample after the clock.
    const double expected =
        truth.segment_offset_s[0] + (1 + drift * 1e-6) * rec.jitter_ms * 5e-4 + 0.5 / fs;
    o.drift_error_ppm = sync.drift_ppm - drift;
    // `expected` adds half of jitter_ms in seconds (jitter_ms × 5e-4), stretched by the clock
    // rate, plus 0.5/fs. That last term is 2 ms at 250 Hz and 0.1 ms at 5000 Hz.
    o.offset_error_ms = (sync.offset_s - expected) * 1e3;
    o.rms_ms = sync.residual_rms_ms;
    // A negative truth.marker_of_code means the recorder never wrote a marker for that code.
    for (size_t i = 0; i < sent.size(); ++i) {
        const bool lost = truth.marker_of_code[i] < 0;
        o.lost += lost;
        // A lost code is right only if reported lost, and a recorded code only if matched to
        // exactly its true marker. Anything else counts once toward `wrong`.
        const bool right = lost ? sync.codes[i].status == CodeStatus::lost
                                : sync.codes[i].marker == truth.marker_of_code[i];
        o.lost_found += lost && right;
        o.wrong += !right;
        o.held += !lost && truth.held_back_ms[i] > 0;
        // Counted over all codes from the matcher's flag alone, so a code flagged late without
        // being held back also raises `flagged`.
        o.flagged += sync.codes[i].late;
    }
    // An extra is any marker whose true status is not matched. It is found only when its class
    // equals the truth, so a misclassified extra counts in `wrong` and not in `extras_found`.
    for (size_t j = 0; j < track.markers.size(); ++j) {
        const bool extra = truth.marker_status[j] != MarkerStatus::matched;
        const bool right = sync.markers[j].status == truth.marker_status[j];
        o.extras += extra;
        o.extras_found += extra && right;
        o.wrong += !right;
    }
    return o;
}

// Prints 7 scenarios × 4 rates × 4 drifts = 112 rows. Each row keeps the worst absolute errors and
// the summed counts over seeds 1 to `seeds`; with 0 seeds every row is zeros.
void recovery(unsigned seeds) {
    std::printf("recovery: 30-minute sessions, %u seeds each; offset against the markers' "
                "convention (mean delivery delay and half a sample after the clock)\n",
                seeds);
    std::printf("%-12s %6s %6s  %9s %9s %7s  %11s %13s %11s %6s\n", "scenario", "Hz", "ppm",
                "drift_err", "offs_err", "rms", "lost_found", "extras_found", "late/held", "wrong");
    double worst_drift = 0, worst_offset = 0;
    size_t all_wrong = 0, all_lost = 0, all_lost_found = 0, all_extras = 0, all_extras_found = 0;
    size_t all_held = 0, all_flagged = 0;
    for (const Scenario &scenario : SCENARIOS)
        for (double fs : {250.0, 1000.0, 2048.0, 5000.0})
            for (double drift : {0.0, 40.0, -250.0, 1200.0}) {
                double drift_err = 0, offset_err = 0, rms = 0;
                size_t lost = 0, lost_found = 0, extras = 0, extras_found = 0, wrong = 0;
                size_t held = 0, flagged = 0;
                for (unsigned seed = 1; seed <= seeds; ++seed) {
                    const Outcome o = run_one(scenario, fs, drift, seed);
                    drift_err = std::max(drift_err, std::fabs(o.drift_error_ppm));
                    offset_err = std::max(offset_err, std::fabs(o.offset_error_ms));
                    rms = std::max(rms, o.rms_ms);
                    lost += o.lost, lost_found += o.lost_found;
                    extras += o.extras, extras_found += o.extras_found;
                    wrong += o.wrong;
                    held += o.held, flagged += o.flagged;
                }
                // The count columns are printed as found/total, flagged/held, then the number
                // wrong.
                std::printf("%-12s %6.0f %6.0f  %9.4f %9.4f %7.3f  %5zu/%-5zu %6zu/%-6zu "
                            "%5zu/%-5zu %6zu\n",
                            scenario.name, fs, drift, drift_err, offset_err, rms, lost_found, lost,
                            extras_found, extras, flagged, held, wrong);
                worst_drift = std::max(worst_drift, drift_err);
                worst_offset = std::max(worst_offset, offset_err);
                all_wrong += wrong, all_lost += lost, all_lost_found += lost_found;
                all_extras += extras, all_extras_found += extras_found;
                all_held += held, all_flagged += flagged;
            }
    // The goals are only printed beside the figures; nothing is checked, and main returns 0
    // regardless.
    std::printf("worst |drift error| %.4f ppm (goal 1), worst |offset error| %.4f ms (goal "
                "0.5); lost codes found %zu of %zu, extras found and classified %zu of %zu; "
                "codes held back %zu, flagged late %zu (the rest within the tolerance); codes "
                "or markers wrong: %zu\n",
                worst_drift, worst_offset, all_lost_found, all_lost, all_extras_found, all_extras,
                all_held, all_flagged, all_wrong);
}

// The photodiode on a 10-minute session: each coded frame's latency against the truth.
void photodiode() {
    // Covers 16 combinations: 4 rates, 2 polarities and 2 noise levels.
    std::printf("photodiode: 10-minute sessions, the patch lit a known latency after each "
                "coded frame; errors in samples\n");
    std::printf("%6s %9s %6s %8s  %7s %8s  %10s %10s\n", "Hz", "polarity", "noise", "rise_ms",
                "frames", "found", "max_err", "mean_err");
    // The same 10-minute session (seed 17) is reused for every combination; only the recorder and
    // the trace change.
    const std::vector<eeg_sim::SessionCode> session = eeg_sim::torvex_session(10, 17);
    const std::vector<SentCode> sent = eeg_sim::sent_codes(session);
    double worst = 0;
    for (double fs : {250.0, 1000.0, 2048.0, 5000.0})
        for (bool inverted : {false, true})
            for (double noise : {0.01, 0.03}) {
                // Only fs and drift are set. The lookup below indexes track.markers with
                // truth.marker_of_code directly, so it needs each non-press code to have a marker.
                Recorder rec;
                rec.fs = fs;
                rec.drift_ppm = -250;
                eeg_sim::Truth truth;
                const MarkerTrack track = eeg_sim::record(sent, rec, truth);
                // Maps session seconds to recorder seconds. At -250 ppm, 600 s becomes offset +
                // 599.85 s.
                const auto clock = [&](double t) {
                    return rec.offset_s + (1 + rec.drift_ppm * 1e-6) * t;
                };
                eeg_sim::Trace trace;
                trace.fs = fs;
                // Whichever is larger of 2 ms and 2.5 samples: 10 ms at 250 Hz, 2.5 ms at 1000 Hz,
                // and 2 ms at 2048 and 5000 Hz.
                trace.rise_s = std::max(0.002, 2.5 / fs); // a photodiode amplifier's rise
                // Noise is a fraction of the level span and is set before the swap, so both
                // polarities get the same amount.
                trace.noise = noise * (trace.high - trace.low);
                if (inverted)
                    std::swap(trace.low, trace.high);
                // 13.7 ms, which is 13.7 samples at 1000 Hz and 68.5 at 5000 Hz.
                const double latency = 0.0137;
                std::vector<std::pair<double, double>> white;
                std::vector<CodedFrame> frames;
                std::vector<double> expected;
                for (size_t i = 0; i < session.size(); ++i) {
                    // Presses have no frame of their own, so they get no lit interval and no
                    // expected latency.
                    if (std::strcmp(session[i].kind, "press") == 0)
                        continue;
                    const double on = clock(session[i].frame_onset_s) + latency;
                    white.push_back({on, clock(session[i].frame_end_s) + latency});
                    const double marker = double(track.markers[truth.marker_of_code[i]].sample);
                    frames.push_back({marker, session[i].kind});
                    // The expected latency in samples is measured from the marker, not from the
                    // true send time, since the pairing reports it against the marker.
                    expected.push_back(on * fs - marker);
                    // The spike sits at the clock onset + 1.7 ms, between the frame's start and
                    // the lit edge.
                    trace.glitches.push_back(on - 0.012); // a spike before the onset
                }
                const std::vector<double> values =
                    eeg_sim::photodiode_trace(trace, white, track.samples);
                // The edge scan needs the levels when constructed, so the trace is read twice in
                // 4096-sample blocks; the last block takes whatever remains.
                PhotodiodeLevelScan levels;
                for (size_t at = 0; at < values.size(); at += 4096)
                    levels.add(values.data() + at, std::min<size_t>(4096, values.size() - at));
                PhotodiodeEdgeScan edges(levels.levels(), fs, FRAME_S);
                for (size_t at = 0; at < values.size(); at += 4096)
                    edges.add(values.data() + at, std::min<size_t>(4096, values.size() - at));
                // r.frames is read by the same index as `frames`, one result per coded frame.
                const PhotodiodeResult r = pair_photodiode(edges.finish(), frames, fs, FRAME_S);
                double max_err = 0, mean_err = 0;
                for (size_t f = 0; f < frames.size(); ++f) {
                    // Converts the reported latency to samples and subtracts the expected value;
                    // the maximum is absolute and the mean is signed.
                    const double err = r.frames[f].latency_ms * fs / 1e3 - expected[f];
                    max_err = std::max(max_err, std::fabs(err));
                    mean_err += err / double(frames.size());
                }
                worst = std::max(worst, max_err);
                // The polarity column comes from what the pairing detected, not from `inverted`,
                // so a misdetected polarity shows as a wrong label.
                std::printf("%6.0f %9s %6.2f %8.2f  %7zu %8zu  %10.3f %10.3f\n", fs,
                            r.white_high ? "high" : "low", noise, trace.rise_s * 1e3, frames.size(),
                            r.all.found, max_err, mean_err);
            }
    std::printf("worst |latency error| %.3f samples (goal 1)\n", worst);
}

// The simplest pairing: the n-th marker with the n-th code, then least squares.
struct CountedLine {
    double drift_ppm, rms_ms;
};
// Pairs the first n codes with the first n markers, where n is the shorter length, so a surplus at
// either end is ignored. It then fits recorder seconds on sent seconds by ordinary least squares.
CountedLine paired_by_count(const std::vector<SentCode> &sent, const MarkerTrack &track) {
    const size_t n = std::min(sent.size(), track.markers.size());
    const auto r = [&](size_t i) {
        return double(track.markers[i].sample) / track.sampling_frequency;
    };
    double mt = 0, mr = 0;
    for (size_t i = 0; i < n; ++i) {
        // The means are built by adding each value divided by n.
        mt += sent[i].time_s / double(n);
        mr += r(i) / double(n);
    }
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (sent[i].time_s - mt) * (r(i) - mr);
        sxx += (sent[i].time_s - mt) * (sent[i].time_s - mt);
    }
    // A slope of 1.00004 gives (slope − 1)·1e6 = 40 ppm.
    const double slope = sxy / sxx;
    double squares = 0;
    for (size_t i = 0; i < n; ++i) {
        // The residual is taken against the fitted line through the two means.
        const double e = r(i) - (mr + slope * (sent[i].time_s - mt));
        squares += e * e / double(n);
    }
    // The residual RMS is converted from seconds to milliseconds.
    return {(slope - 1) * 1e6, std::sqrt(squares) * 1e3};
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Sessions of 120 and 1200 minutes. Each run times the matcher and then the count pairing back to
// back on the same track.
void speed(int runs) {
    std::printf("speed: alignment of a recording's markers, %d runs each, the two in turn; "
                "1000 Hz, +40 ppm, clean\n",
                runs);
    for (double minutes : {120.0, 1200.0}) {
        const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(minutes, 5));
        Recorder rec;
        rec.drift_ppm = 40;
        eeg_sim::Truth truth;
        const MarkerTrack track = eeg_sim::record(sent, rec, truth);
        std::vector<double> ours, baseline, ratio;
        SyncResult sync;
        CountedLine counted{};
        // The ratio is taken per run before sorting, so its median is not the median of `ours`
        // over the median of `baseline`.
        for (int run = 0; run < runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            sync = match_markers(sent, track);
            ours.push_back(milliseconds_since(start));
            start = std::chrono::steady_clock::now();
            counted = paired_by_count(sent, track);
            baseline.push_back(milliseconds_since(start));
            ratio.push_back(ours.back() / baseline.back());
        }
        std::sort(ours.begin(), ours.end());
        std::sort(baseline.begin(), baseline.end());
        std::sort(ratio.begin(), ratio.end());
        // With 9 runs, index 4 is the middle; with an even count it is the upper of the two middle
        // values.
        const size_t mid = ours.size() / 2;
        std::printf("%zu markers: matching %.2f ms (%.2f to %.2f), by count %.3f ms (%.3f to "
                    "%.3f), ratio %.0f (%.0f to %.0f)\n",
                    track.markers.size(), ours[mid], ours.front(), ours.back(), baseline[mid],
                    baseline.front(), baseline.back(), ratio[mid], ratio.front(), ratio.back());
        std::printf("  every marker: matching drift %.4f ppm, RMS %.3f ms; by count %.4f ppm, "
                    "RMS %.3f ms\n",
                    sync.drift_ppm, sync.residual_rms_ms, counted.drift_ppm, counted.rms_ms);
        // Pairing by count with one marker lost early: every later pair a code apart.
        MarkerTrack one_lost = track;
        // Removes index 10, the 11th marker. The matcher should then report one lost code, while
        // the count pairing's RMS is printed with one decimal.
        one_lost.markers.erase(one_lost.markers.begin() + 10);
        const SyncResult lost = match_markers(sent, one_lost);
        const CountedLine lost_counted = paired_by_count(sent, one_lost);
        std::printf("  the 11th marker lost: matching drift %.4f ppm, RMS %.3f ms, %zu lost; by "
                    "count %.4f ppm, RMS %.1f ms\n",
                    lost.drift_ppm, lost.residual_rms_ms, lost.codes_lost, lost_counted.drift_ppm,
                    lost_counted.rms_ms);
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "recovery") {
        // The default is 3 seeds; a non-numeric argument becomes 0 and yields rows of zeros.
        recovery(argc > 2 ? unsigned(std::atoi(argv[2])) : 3);
    } else if (what == "photodiode") {
        photodiode();
    } else if (what == "speed") {
        // At least one run is made, so ours[mid] and the other medians always have an element.
        speed(argc > 2 ? std::max(1, std::atoi(argv[2])) : 9);
    } else {
        std::fprintf(stderr,
                     "usage: eeg_sync_bench recovery [SEEDS] | photodiode | speed [RUNS]\n");
        return 2;
    }
    return 0;
}
