// The marker matching against synthetic recordings whose truth is known: every code and
// every marker classified exactly as the recorder made them, the clock's drift and offset
// recovered, a pause's segments, a bending drift, repeated codes, deliveries held back,
// torvex times mapped into the recording, and the choice of a recording's subject by
// content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analyse/eeg/marker_sync.h"
#include "support/eeg_timeline.h"

using namespace eeg;
using eeg_sim::Recorder;
using eeg_sim::Truth;

namespace {

// The line the markers define: a marker shows a code at the first sample after it reached
// the lines, so the line lies the mean delivery delay and half a sample period after the
// recorder's clock.
double expected_offset(const Recorder &rec, double segment_offset_s) {
    return segment_offset_s + (1 + rec.drift_ppm * 1e-6) * rec.jitter_ms * 1e-3 / 2 + 0.5 / rec.fs;
}

// Every code and marker as the truth has it.
void expect_truth(const SyncResult &sync, const Truth &truth) {
    ASSERT_EQ(sync.codes.size(), truth.marker_of_code.size());
    ASSERT_EQ(sync.markers.size(), truth.marker_status.size());
    for (size_t i = 0; i < sync.codes.size(); ++i) {
        const bool present = truth.marker_of_code[i] >= 0;
        EXPECT_EQ(sync.codes[i].status, present ? CodeStatus::matched : CodeStatus::lost)
            << "code " << i;
        if (present)
            EXPECT_EQ(sync.codes[i].marker, truth.marker_of_code[i]) << "code " << i;
        else
            EXPECT_EQ(sync.codes[i].in_recording, truth.code_recorded[i]) << "code " << i;
    }
    for (size_t j = 0; j < sync.markers.size(); ++j) {
        EXPECT_STREQ(status_name(sync.markers[j].status), status_name(truth.marker_status[j]))
            << "marker " << j;
        EXPECT_EQ(sync.markers[j].code, truth.code_of_marker[j]) << "marker " << j;
    }
}

std::vector<size_t> every(size_t from, size_t step, size_t count) {
    std::vector<size_t> list;
    for (size_t k = 0; k < count; ++k)
        list.push_back(from + k * step);
    return list;
}

struct RecoveryCase {
    const char *name;
    double minutes;
    Recorder recorder;
    bool presses = true; // false: a subject who never pressed (two trial timings only)
};

class Recovery : public testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, EveryCodeAndMarkerAsRecordedAndTheClockRecovered) {
    const RecoveryCase &c = GetParam();
    const std::vector<SentCode> sent =
        eeg_sim::sent_codes(eeg_sim::torvex_session(c.minutes, 11, c.presses));
    Truth truth;
    const MarkerTrack track = eeg_sim::record(sent, c.recorder, truth);
    const SyncResult sync = match_markers(sent, track);
    ASSERT_TRUE(sync.matched);
    expect_truth(sync, truth);
    EXPECT_NEAR(sync.drift_ppm, c.recorder.drift_ppm, 1.0);
    EXPECT_NEAR(sync.offset_s, expected_offset(c.recorder, c.recorder.offset_s), 0.5e-3);
    EXPECT_LT(sync.residual_rms_ms, 1e3 / c.recorder.fs / std::sqrt(12.0) + 0.5);
    EXPECT_LE(sync.residual_max_ms, sync.tolerance_ms);
    EXPECT_FALSE(sync.bend.notable) << sync.bend.change_ppm << " ppm, " << sync.bend.curve_ms;
    EXPECT_GT(sync.score, 0.95);
    EXPECT_EQ(sync.codes_late, 0u);
}

Recorder rec(double fs, double drift_ppm, double offset_s) {
    Recorder r;
    r.fs = fs;
    r.drift_ppm = drift_ppm;
    r.offset_s = offset_s;
    return r;
}

Recorder stopped_at(Recorder r, double stop_s) {
    r.stop_s = stop_s;
    return r;
}

Recorder with_dropped(Recorder r, std::vector<size_t> dropped) {
    r.dropped = std::move(dropped);
    return r;
}

Recorder with_bounces(Recorder r, std::vector<size_t> bounced) {
    r.bounced = std::move(bounced);
    return r;
}

Recorder with_lines(Recorder r, int held_high, int dead) {
    r.held_high = held_high;
    r.dead_lines = dead;
    return r;
}

// torvex-trigger-test's codes in the recording before the run: the configured codes, then
// the single lines, one a second.
Recorder with_wiring_test(Recorder r) {
    const std::vector<int> codes = {20, 21, 40, 41, 30, 10, 50, 60, 1, 2, 4, 8, 16, 32, 64, 128};
    for (size_t k = 0; k < codes.size(); ++k)
        r.foreign.push_back({10.0 + static_cast<double>(k), codes[k]});
    return r;
}

// Another task recorded before the run: 900 markers, one every 0.7 s, with torvex's own
// codes (more markers than the run's).
Recorder with_other_task(Recorder r) {
    const std::vector<int> codes = {10, 20, 30, 40, 10, 21, 41};
    for (size_t k = 0; k < 900; ++k)
        r.foreign.push_back({10.0 + 0.7 * static_cast<double>(k), codes[k % codes.size()]});
    return r;
}

std::vector<size_t> burst_and_first() {
    std::vector<size_t> list = every(200, 1, 25); // some three minutes of codes
    list.insert(list.begin(), 0);
    list.push_back(90);
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, Recovery,
    testing::Values(
        RecoveryCase{"exact_clock_1000Hz", 12, rec(1000, 0, 12.5)},
        RecoveryCase{"plus_40ppm_500Hz", 12, rec(500, 40, 3.2)},
        RecoveryCase{"minus_250ppm_2048Hz", 20, rec(2048, -250, 47.031)},
        RecoveryCase{"plus_1200ppm_250Hz_an_hour", 60, rec(250, 1200, 0.8)},
        RecoveryCase{"plus_1200ppm_5000Hz", 30, rec(5000, 1200, 21)},
        RecoveryCase{"recorder_started_late", 12, rec(1000, 40, -240.25)},
        RecoveryCase{"recorder_stopped_early", 12, stopped_at(rec(2048, -250, 30), 420)},
        RecoveryCase{"first_lost_one_lost_and_a_burst", 20,
                     with_dropped(rec(1000, -250, 5), burst_and_first())},
        RecoveryCase{"bounces", 12, with_bounces(rec(1000, 40, 5), every(3, 17, 20))},
        RecoveryCase{"bounces_at_250Hz", 12, with_bounces(rec(250, -250, 5), every(1, 9, 30))},
        RecoveryCase{"biosemi_lines_8_to_15_held_high", 12,
                     with_lines(rec(2048, 40, 9), 0xFF00, 0)},
        RecoveryCase{"line_7_held_high", 12, with_lines(rec(1000, 0, 9), 0x80, 0)},
        RecoveryCase{"line_3_held_high_on_most_codes_anyway", 12,
                     with_lines(rec(1000, 0, 9), 0x08, 0)},
        RecoveryCase{"line_2_dead", 12, with_lines(rec(1000, 40, 9), 0, 0x04)},
        RecoveryCase{
            "held_high_with_bounces_and_losses", 15,
            with_bounces(with_dropped(with_lines(rec(2048, 1200, 2), 0xFF00, 0), every(50, 3, 12)),
                         every(7, 11, 25))},
        RecoveryCase{"never_pressed", 12, rec(1000, -250, 4), false},
        RecoveryCase{"never_pressed_with_losses", 12,
                     with_dropped(rec(500, 1200, 4), every(0, 5, 30)), false},
        RecoveryCase{"wiring_test_before_the_run", 12, with_wiring_test(rec(1000, 40, 90))},
        RecoveryCase{"another_task_before_the_run", 12, with_other_task(rec(1000, -250, 700))}),
    [](const testing::TestParamInfo<RecoveryCase> &info) { return std::string(info.param.name); });

// The largest drift at the highest rate: the seed's stretch spans tens of milliseconds of
// drift while a marker's tolerance is a couple, over many sessions and offsets.
TEST(Recovery, TheLargestDriftAtTheHighestRateOverManySessions) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const std::vector<SentCode> sent =
            eeg_sim::sent_codes(eeg_sim::torvex_session(30, 100 + seed));
        for (double drift : {1200, -1200}) {
            Recorder r = rec(5000, drift, 5 + 7.3 * seed);
            r.seed = seed;
            Truth truth;
            const SyncResult sync = match_markers(sent, eeg_sim::record(sent, r, truth));
            EXPECT_EQ(sync.codes_matched, sent.size()) << "seed " << seed << ", " << drift;
            EXPECT_NEAR(sync.drift_ppm, drift, 1) << "seed " << seed << ", " << drift;
        }
    }
}

TEST(Recovery, HeldLinesAreFoundAndTheirIdlePatternIsAnExtra) {
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(5, 2));
    Truth truth;
    const SyncResult held =
        match_markers(sent, eeg_sim::record(sent, with_lines(rec(2048, 0, 1), 0xFF00, 0), truth));
    EXPECT_EQ(held.held_high_mask, 0xFF00);
    EXPECT_EQ(held.held_low_mask, 0);
    EXPECT_GT(held.extra_held_line, sent.size() / 2); // the pattern after each pulse
    const SyncResult dead =
        match_markers(sent, eeg_sim::record(sent, with_lines(rec(2048, 0, 1), 0, 0x04), truth));
    EXPECT_EQ(dead.held_high_mask, 0);
    EXPECT_EQ(dead.held_low_mask, 0x04);
    const SyncResult clean = match_markers(sent, eeg_sim::record(sent, rec(2048, 0, 1), truth));
    EXPECT_EQ(clean.held_high_mask | clean.held_low_mask, 0);
}

// A response box on the same input: markers with codes of their own at times of their
// own (none within a few samples of torvex's) are extras of unknown cause.
TEST(Recovery, AResponseBoxsMarkersAreExtrasOfUnknownCause) {
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(12, 3));
    Recorder r = rec(1000, 40, 6);
    Truth truth;
    const MarkerTrack plain = eeg_sim::record(sent, r, truth);
    for (double at = 7.77; at < 700; at += 3.1) {
        const int64_t s = std::llround(at * r.fs);
        const bool near =
            std::any_of(plain.markers.begin(), plain.markers.end(),
                        [&](const RecordedMarker &m) { return std::llabs(m.sample - s) < 6; });
        if (!near)
            r.foreign.push_back({at, 1 + static_cast<int>(std::lround(at * 37)) % 255});
    }
    const SyncResult sync = match_markers(sent, eeg_sim::record(sent, r, truth));
    expect_truth(sync, truth);
    EXPECT_GT(sync.extra_unknown, 200u);
    EXPECT_NEAR(sync.drift_ppm, 40, 1);
}

// A faulty recording with a pile of markers at one sample (here 50,000 fixation codes a
// second before the first code): each is an extra, the codes match as before.
TEST(Recovery, APileOfMarkersAtOneSampleIsExtra) {
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(5, 3));
    Truth truth;
    MarkerTrack track = eeg_sim::record(sent, rec(1000, 40, 6), truth);
    const int64_t pile = track.markers.front().sample - 1000;
    track.markers.insert(track.markers.begin(), 50000, RecordedMarker{pile, 10});
    const SyncResult sync = match_markers(sent, track);
    EXPECT_EQ(sync.codes_matched, sent.size());
    EXPECT_EQ(sync.extra_unknown, 50000u);
    EXPECT_NEAR(sync.drift_ppm, 40, 1);
}

// The same code again and again: the times alone carry the match. Equal codes 3 ms apart
// merge on the lines (the 0 between lasts microseconds): the second is lost, not the first.
TEST(Repeats, OneCodeForEverythingAndEqualCodesInARow) {
    std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(12, 5));
    for (SentCode &c : sent)
        c.code = 7;
    // The added codes' rows tell them apart once in time order.
    constexpr size_t MERGED = 1000000, SEPARATE = 2000000;
    std::vector<SentCode> doubled = sent;
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
        if (i % 25 == 10)
            doubled.push_back({sent[i].time_s + 0.003, 7, MERGED + i});
        else if (i % 25 == 20 && sent[i + 1].time_s - sent[i].time_s > 0.4)
            doubled.push_back({sent[i].time_s + 0.3, 7, SEPARATE + i});
    }
    std::sort(doubled.begin(), doubled.end(),
              [](const SentCode &a, const SentCode &b) { return a.time_s < b.time_s; });
    std::vector<size_t> merged_second, separate_second;
    for (size_t i = 0; i < doubled.size(); ++i)
        if (doubled[i].row >= SEPARATE)
            separate_second.push_back(i);
        else if (doubled[i].row >= MERGED)
            merged_second.push_back(i);
    ASSERT_GT(merged_second.size(), 10u);
    ASSERT_GT(separate_second.size(), 5u);
    Recorder r = rec(1000, -250, 30);
    r.jitter_ms = 0.2; // the merged pair's second code arrives before the first's pulse ends
    Truth truth;
    const SyncResult sync = match_markers(doubled, eeg_sim::record(doubled, r, truth));
    ASSERT_TRUE(sync.matched);
    expect_truth(sync, truth);
    for (size_t i : merged_second) {
        EXPECT_EQ(sync.codes[i].status, CodeStatus::lost);
        EXPECT_EQ(sync.codes[i - 1].status, CodeStatus::matched);
    }
    for (size_t i : separate_second)
        EXPECT_EQ(sync.codes[i].status, CodeStatus::matched);
    EXPECT_NEAR(sync.drift_ppm, -250, 1);
}

// The recorder paused for a minute: two segments, one drift, an offset each; the codes of
// the pause are lost outside the recording, every time maps through its own segment's line.
TEST(Segments, APauseGivesASecondLineAndTimesMapThroughTheirOwn) {
    const std::vector<eeg_sim::SessionCode> session = eeg_sim::torvex_session(14, 8);
    const std::vector<SentCode> sent = eeg_sim::sent_codes(session);
    Recorder r = rec(1000, 40, 20);
    r.pause_from_s = 300;
    r.pause_to_s = 360;
    Truth truth;
    const MarkerTrack track = eeg_sim::record(sent, r, truth);
    const SyncResult sync = match_markers(sent, track);
    ASSERT_TRUE(sync.matched);
    expect_truth(sync, truth);
    ASSERT_EQ(sync.segments.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(sync.segments[k].fitted);
        EXPECT_NEAR(sync.segments[k].offset_s, expected_offset(r, truth.segment_offset_s[k]),
                    0.5e-3);
    }
    EXPECT_NEAR(sync.drift_ppm, 40, 1);
    size_t in_pause = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const RecordingTime at = recording_time(sync, sent[i].time_s);
        ASSERT_TRUE(at.mapped);
        const bool paused = sent[i].time_s >= 300 && sent[i].time_s < 360;
        EXPECT_EQ(at.inside, !paused) << "code " << i;
        if (paused) {
            ++in_pause;
            EXPECT_FALSE(sync.codes[i].in_recording);
            continue;
        }
        EXPECT_EQ(at.segment, sent[i].time_s < 300 ? 0 : 1);
        EXPECT_LE(std::llabs(at.sample - track.markers[sync.codes[i].marker].sample), 1)
            << "code " << i;
    }
    EXPECT_GT(in_pause, 5u);
}

// A segment of one trial of a subject who never pressed (fixation, picture, feedback)
// fits every trial of the same kind equally well: it is left unmatched rather than matched
// to the wrong one, over several sessions.
TEST(Segments, AOneTrialSegmentThatFitsManyTrialsIsLeftUnmatched) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::vector<SentCode> sent =
            eeg_sim::sent_codes(eeg_sim::torvex_session(10, seed, false));
        size_t k = 0;
        while (!(sent[k].time_s > 500 && sent[k].code == 10))
            ++k;
        Recorder r = rec(1000, 40, 3);
        r.pause_from_s = 300;
        r.pause_to_s = sent[k].time_s - 0.3;
        r.stop_s = sent[k + 2].time_s + 0.3;
        Truth truth;
        const MarkerTrack track = eeg_sim::record(sent, r, truth);
        const SyncResult sync = match_markers(sent, track);
        ASSERT_EQ(sync.segments.size(), 2u);
        EXPECT_TRUE(sync.segments[0].fitted);
        for (size_t j = 0; j < track.markers.size(); ++j) {
            const bool first = sync.markers[j].segment == 0;
            if (first || sync.markers[j].code >= 0) { // the second: unmatched, or rightly
                EXPECT_EQ(sync.markers[j].code, truth.code_of_marker[j]) << seed << ": " << j;
            }
        }
    }
}

// Every row of the events file, coded or not, lands where the recorder's clock puts it
// (in the markers' convention), before the first code and after the last too.
TEST(Mapping, FrameOnsetsLandOnTheRecordersClock) {
    const std::vector<eeg_sim::SessionCode> session = eeg_sim::torvex_session(10, 4);
    const std::vector<SentCode> sent = eeg_sim::sent_codes(session);
    const Recorder r = rec(500, -250, 61.5);
    Truth truth;
    const SyncResult sync = match_markers(sent, eeg_sim::record(sent, r, truth));
    ASSERT_TRUE(sync.matched);
    std::vector<double> times = {0, 1.2666, sent.back().time_s + 4};
    for (const eeg_sim::SessionCode &c : session)
        times.push_back(c.frame_end_s); // the uncoded frame after each coded one
    for (double t : times) {
        const RecordingTime at = recording_time(sync, t);
        const double truth_s = expected_offset(r, r.offset_s) + (1 + r.drift_ppm * 1e-6) * t;
        EXPECT_NEAR(at.seconds, truth_s, 0.3e-3) << "t " << t;
        EXPECT_EQ(at.sample, std::llround(at.seconds * r.fs));
        EXPECT_TRUE(at.inside);
    }
    EXPECT_FALSE(recording_time(sync, -70).inside); // before the recording's first sample
}

// A drift that changes steadily (20 ppm an hour, from 40): the straight line is reported,
// its residuals' bend measured, and every marker still matched.
TEST(Bend, ADriftThatChangesIsMeasured) {
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(60, 9));
    Recorder r = rec(1000, 40, 8);
    r.drift_change_ppm_per_hour = 20;
    Truth truth;
    const SyncResult sync = match_markers(sent, eeg_sim::record(sent, r, truth));
    ASSERT_TRUE(sync.matched);
    expect_truth(sync, truth);
    const double span = sent.back().time_s - sent.front().time_s;
    const double c = 0.5 * 20e-6 / 3600; // the clock's quadratic term
    EXPECT_TRUE(sync.bend.measured);
    EXPECT_TRUE(sync.bend.notable);
    EXPECT_NEAR(sync.bend.curve_ms, c * span * span / 6 * 1e3, 0.5); // a parabola less its line
    EXPECT_NEAR(sync.bend.first_half_drift_ppm, 45, 1);
    EXPECT_NEAR(sync.bend.second_half_drift_ppm, 55, 1);
    EXPECT_NEAR(sync.bend.change_ppm, 10, 1);
    EXPECT_NEAR(sync.drift_ppm, 50, 1);
}

// Deliveries held back: every late marker is its own code's, flagged late exactly where
// its code was held back beyond the tolerance, its residual as it is (the largest shows
// it); none becomes a bounce and the line is what it is without them.
struct LateCase {
    const char *name;
    Recorder recorder;
};

class LateDeliveries : public testing::TestWithParam<LateCase> {};

TEST_P(LateDeliveries, EachIsMatchedToItsCodeAndFlaggedAndTheLineStays) {
    const LateCase &c = GetParam();
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(12, 13));
    Truth truth;
    const SyncResult sync = match_markers(sent, eeg_sim::record(sent, c.recorder, truth));
    ASSERT_TRUE(sync.matched);
    expect_truth(sync, truth);
    const double spread_ms = c.recorder.jitter_ms + 1e3 / c.recorder.fs;
    double largest = 0;
    size_t late = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const CodeOutcome &code = sync.codes[i];
        const bool held = truth.held_back_ms[i] > 0 && code.marker >= 0;
        EXPECT_EQ(code.late, held) << "code " << i;
        if (!held)
            continue;
        ++late;
        largest = std::max(largest, truth.held_back_ms[i]);
        EXPECT_TRUE(sync.markers[code.marker].late) << "code " << i;
        EXPECT_GT(code.residual_ms, sync.tolerance_ms) << "code " << i;
        EXPECT_NEAR(code.residual_ms, truth.held_back_ms[i], spread_ms) << "code " << i;
    }
    ASSERT_GT(late, 0u);
    EXPECT_EQ(sync.codes_late, late);
    EXPECT_NEAR(sync.residual_max_ms, largest, spread_ms);
    EXPECT_LT(sync.residual_rms_ms, 1e3 / c.recorder.fs / std::sqrt(12.0) + 0.5) << "on time";
    EXPECT_NEAR(sync.drift_ppm, c.recorder.drift_ppm, 1.0);
    EXPECT_NEAR(sync.offset_s, expected_offset(c.recorder, c.recorder.offset_s), 0.5e-3);
}

Recorder held_back(Recorder r, double jitter_ms, std::vector<std::pair<size_t, double>> late) {
    r.jitter_ms = jitter_ms;
    r.late = std::move(late);
    return r;
}

// `count` codes from `from` on, every `step`-th, held back `lo_ms` to `hi_ms` in turn
// (beyond the tolerance, within the late window).
std::vector<std::pair<size_t, double>> held_in_turn(size_t from, size_t step, size_t count,
                                                    double lo_ms, double hi_ms) {
    std::vector<std::pair<size_t, double>> late;
    for (size_t k = 0; k < count; ++k)
        late.push_back(
            {from + k * step, lo_ms + (hi_ms - lo_ms) * static_cast<double>(k * 7 % 13) / 12});
    return late;
}

INSTANTIATE_TEST_SUITE_P(
    HeldBack, LateDeliveries,
    testing::Values(
        // the pseudo-terminal's delivery into the stand-in amplifier of the chain
        LateCase{"one_by_3ms_at_20kHz", held_back(rec(20000, 300, 3.25), 0.15, {{40, 3}})},
        LateCase{"a_few_by_2_to_18ms_at_20kHz",
                 held_back(rec(20000, 300, 3.25), 0.15, {{5, 2}, {77, 7.5}, {150, 12}, {222, 18}})},
        LateCase{"a_burst_of_40_at_1000Hz",
                 held_back(rec(1000, 40, 12.5), 1, held_in_turn(100, 1, 40, 5, 17))},
        LateCase{"one_in_five_at_500Hz",
                 held_back(rec(500, -250, 6), 1, held_in_turn(2, 5, 100, 9, 16))},
        LateCase{"with_losses_and_bounces_at_5000Hz",
                 with_bounces(with_dropped(held_back(rec(5000, 1200, 21), 1,
                                                     held_in_turn(3, 7, 60, 4, 18)),
                                           every(50, 3, 12)),
                              every(9, 11, 20))}),
    [](const testing::TestParamInfo<LateCase> &info) { return std::string(info.param.name); });

// One code's marker moved or doubled by hand in a chain-like recording (20 kHz, the
// pseudo-terminal's jitter): whether it is still that code's, late, or an extra of
// unknown cause with the lost code pointing at it as its stray.
struct MarkerEdit {
    const char *name;
    // Edits the codes and markers; `k` is a picture's code, `m` its marker.
    std::function<void(std::vector<SentCode> &, MarkerTrack &, size_t k, size_t m)> apply;
    CodeStatus status;
    bool late;
    size_t extra_unknown;
    double stray_ms; // the lost code's stray marker, ms from the line; NaN: matched
};

int64_t samples_of(double ms, const MarkerTrack &track) {
    return std::llround(ms * 1e-3 * track.sampling_frequency);
}

void move(MarkerTrack &track, size_t m, double ms) {
    track.markers[m].sample += samples_of(ms, track);
}

// Another code sent `ms` after code k, its marker `marker_ms` after k's own.
void add_code(std::vector<SentCode> &sent, MarkerTrack &track, size_t k, size_t m, int code,
              double ms, double marker_ms) {
    sent.push_back({sent[k].time_s + ms * 1e-3, code, 1000000});
    track.markers.insert(track.markers.begin() + static_cast<long>(m) + 1,
                         {track.markers[m].sample + samples_of(marker_ms, track), code});
}

TEST(LateDeliveries, AMarkerIsItsCodesOnlyWhereNothingElseCouldBe) {
    const double NONE = std::nan("");
    const std::vector<MarkerEdit> edits = {
        {"held back 3 ms", [](auto &, auto &t, size_t, size_t m) { move(t, m, 3); },
         CodeStatus::matched, true, 0, NONE},
        {"held back 19 ms, just inside the late window",
         [](auto &, auto &t, size_t, size_t m) { move(t, m, 19); }, CodeStatus::matched, true, 0,
         NONE},
        {"held back 4 ms and delivered at one sample with a press sent 3.5 ms after it",
         [](auto &s, auto &t, size_t k, size_t m) {
             move(t, m, 4);
             add_code(s, t, k, m, 30, 3.5, 0);
         },
         CodeStatus::matched, true, 0, NONE},
        {"delivered 3 ms early: a byte never arrives before it is written",
         [](auto &, auto &t, size_t, size_t m) { move(t, m, -3); }, CodeStatus::lost, false, 1, -3},
        {"held back 60 ms: far from any code's time",
         [](auto &, auto &t, size_t, size_t m) { move(t, m, 60); }, CodeStatus::lost, false, 1, 60},
        {"after the marker of the code sent after it (bytes keep their order)",
         [](auto &s, auto &t, size_t k, size_t m) {
             add_code(s, t, k, m, 30, 5, 5);
             move(t, m, 8);
         },
         CodeStatus::lost, false, 1, 8},
        {"another marker of its value nearer its time, 2 ms early",
         [](auto &, auto &t, size_t, size_t m) {
             t.markers.push_back({t.markers[m].sample - samples_of(2, t), t.markers[m].code});
             move(t, m, 3);
         },
         CodeStatus::lost, false, 2, -2},
        {"held back 15 ms with its value sent again 40 ms later (a window of 10 ms)",
         [](auto &s, auto &t, size_t k, size_t m) {
             add_code(s, t, k, m, s[k].code, 40, 40);
             move(t, m, 15);
         },
         CodeStatus::lost, false, 1, 15},
    };
    const std::vector<SentCode> base_sent = eeg_sim::sent_codes(eeg_sim::torvex_session(4, 31));
    Recorder r = rec(20000, 300, 3.25);
    r.jitter_ms = 0.15;
    Truth truth;
    const MarkerTrack base_track = eeg_sim::record(base_sent, r, truth);
    size_t k = 0;
    while (!(base_sent[k].time_s > 60 && base_sent[k].code / 10 == 2))
        ++k;
    const size_t m = static_cast<size_t>(truth.marker_of_code[k]);
    for (const MarkerEdit &e : edits) {
        std::vector<SentCode> sent = base_sent;
        MarkerTrack track = base_track;
        e.apply(sent, track, k, m);
        const SyncResult sync = match_markers(sent, track);
        ASSERT_TRUE(sync.matched) << e.name;
        const CodeOutcome &code = sync.codes[k];
        EXPECT_STREQ(status_name(code.status), status_name(e.status)) << e.name;
        EXPECT_EQ(code.late, e.late) << e.name;
        EXPECT_EQ(sync.extra_unknown, e.extra_unknown) << e.name;
        EXPECT_EQ(sync.extra_bounce, 0u) << e.name;
        EXPECT_EQ(sync.codes_matched, sent.size() - (e.status == CodeStatus::lost)) << e.name;
        EXPECT_EQ(sync.codes_late, e.late ? 1u : 0u) << e.name; // every other code on time
        if (std::isnan(e.stray_ms)) {
            EXPECT_EQ(code.marker, static_cast<long>(m)) << e.name;
            EXPECT_EQ(code.stray, -1) << e.name;
        } else {
            ASSERT_GE(code.stray, 0) << e.name;
            EXPECT_EQ(sync.markers[code.stray].status, MarkerStatus::extra_unknown) << e.name;
            EXPECT_NEAR(code.stray_ms, e.stray_ms, 0.25) << e.name;
        }
        EXPECT_NEAR(sync.drift_ppm, 300, 1) << e.name;
    }
}

TEST(Degenerate, NothingToMatchGivesEveryCodeLostAndEveryMarkerExtra) {
    const std::vector<SentCode> sent = eeg_sim::sent_codes(eeg_sim::torvex_session(3, 1));
    Truth truth;
    MarkerTrack track = eeg_sim::record(sent, rec(1000, 0, 1), truth);
    struct Case {
        const char *name;
        std::vector<SentCode> sent;
        MarkerTrack track;
    };
    MarkerTrack no_rate = track;
    no_rate.sampling_frequency = 0;
    MarkerTrack no_markers = track;
    no_markers.markers.clear();
    MarkerTrack few = track;
    few.markers.resize(2);
    for (const Case &c :
         {Case{"no sampling frequency", sent, no_rate}, Case{"no markers", sent, no_markers},
          Case{"no codes", {}, track}, Case{"two markers", sent, few}}) {
        const SyncResult sync = match_markers(c.sent, c.track);
        EXPECT_FALSE(sync.matched) << c.name;
        EXPECT_EQ(sync.codes_lost, c.sent.size()) << c.name;
        EXPECT_EQ(sync.extra_unknown, c.track.markers.size()) << c.name;
        EXPECT_FALSE(recording_time(sync, 10).mapped) << c.name;
    }
}

// Subjects by content: the recording of the second subject among three goes to it whatever
// the order; one of a subject not among them to none; two subjects with the same codes are
// ambiguous.
TEST(Subjects, ARecordingGoesToTheSubjectWhoseCodesItHolds) {
    std::vector<std::vector<SentCode>> subjects;
    for (unsigned seed : {21u, 22u, 23u, 24u})
        subjects.push_back(eeg_sim::sent_codes(eeg_sim::torvex_session(10, seed)));
    Truth truth;
    Recorder r = rec(1000, 40, 14);
    r.dropped = every(10, 7, 20);
    const MarkerTrack of_second = eeg_sim::record(subjects[1], r, truth);

    const SubjectChoice choice = choose_subject({subjects[0], subjects[1], subjects[2]}, of_second);
    EXPECT_EQ(choice.verdict, SubjectVerdict::clear);
    EXPECT_EQ(choice.best, 1);
    EXPECT_EQ(choice.sync.codes_matched, subjects[1].size() - 20);
    ASSERT_EQ(choice.scores.size(), 3u);
    EXPECT_EQ(choice.scores[0].subject, 1u);
    EXPECT_LT(choice.scores[1].score, 0.3);

    const SubjectChoice reversed =
        choose_subject({subjects[2], subjects[1], subjects[0]}, of_second);
    EXPECT_EQ(reversed.best, 1);

    const SubjectChoice none = choose_subject({subjects[0], subjects[2], subjects[3]}, of_second);
    EXPECT_EQ(none.verdict, SubjectVerdict::none);
    EXPECT_EQ(none.best, -1);
    EXPECT_FALSE(none.sync.matched);

    const SubjectChoice twice = choose_subject({subjects[1], subjects[0], subjects[1]}, of_second);
    EXPECT_EQ(twice.verdict, SubjectVerdict::ambiguous);
}

// Subjects who never pressed run trials of two timings only, so stretches of one fit
// stretches of another by chance (here the sessions even start alike): such a cluster is
// no match for the whole run.
TEST(Subjects, ChanceRunsOfAlikeTrialsMatchNoOtherSubject) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const std::vector<SentCode> own =
            eeg_sim::sent_codes(eeg_sim::torvex_session(12, seed, false));
        const std::vector<SentCode> other =
            eeg_sim::sent_codes(eeg_sim::torvex_session(12, seed + 1000, false));
        Truth truth;
        const MarkerTrack track = eeg_sim::record(own, rec(1000, 40, 3), truth);
        const SubjectChoice choice = choose_subject({other, own}, track);
        EXPECT_EQ(choice.verdict, SubjectVerdict::clear) << seed;
        EXPECT_EQ(choice.best, 1) << seed;
        EXPECT_FALSE(match_markers(other, track).matched) << seed;
    }
}

} // namespace
