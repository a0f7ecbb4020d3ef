// The photodiode: its levels from a histogram pass, its edges from a streamed pass
// (hysteresis, excursions shorter than half a frame ignored, crossings between samples),
// and each coded frame's latency against a synthetic session whose truth is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analyse/eeg/marker_sync.h"
#include "analyse/eeg/photodiode.h"
#include "support/eeg_timeline.h"

using namespace eeg;

namespace {

// One refresh at 60 Hz, about 16.7 ms; the edge scan and the pairing both take it as the frame
// length.
constexpr double FRAME_S = 1.0 / 60;

// Feeds the values in chunks of `block`, the last one shorter when `block` doesn't divide the
// count (1000 values in blocks of 333 go in as 333, 333, 333 and 1), so the scan is exercised
// across chunk boundaries; empty input adds nothing before levels() is asked.
PhotodiodeLevels scan_levels(const std::vector<double> &values, size_t block) {
    PhotodiodeLevelScan scan;
    for (size_t at = 0; at < values.size(); at += block)
        scan.add(values.data() + at, std::min(block, values.size() - at));
    return scan.levels();
}

// Streams the values in `block`-sized chunks like scan_levels, and finish() hands back the edges
// the scan has collected.
std::vector<PhotodiodeEdge> scan_edges(const std::vector<double> &values,
                                       const PhotodiodeLevels &levels, double fs, size_t block) {
    PhotodiodeEdgeScan scan(levels, fs, FRAME_S);
    for (size_t at = 0; at < values.size(); at += block)
        scan.add(values.data() + at, std::min(block, values.size() - at));
    return scan.finish();
}

// One trace's two levels in the order given (white first), its length in samples and an optional
// outlier.
struct LevelCase {
    const char *name;
    double low, high;
    size_t samples;
    double spike; // one value this far out, 0: none
};

TEST(Levels, TheTwoLevelsWhateverTheirOrderAndAnOutlier) {
    for (const LevelCase &c :
         {LevelCase{"white high", 0.05, 1.2, 60000, 0},
          LevelCase{"white low (inverted)", 1.2, 0.05, 60000, 0},
          LevelCase{"an artefact 500 steps out", -40, -10, 60000, 15000},
          LevelCase{"fewer values than the first range waits for", 3, 9, 1500, 0}}) {
        eeg_sim::Trace trace;
        trace.low = c.low;
        trace.high = c.high;
        // Noise is 1% of the step whatever its sign, so every case is equally hard.
        trace.noise = 0.01 * std::fabs(c.high - c.low);
        std::vector<std::pair<double, double>> white;
        // A 0.6 s white span starts every second from 0.2 s, each ending before the trace does.
        for (double on = 0.2; on + 0.6 < static_cast<double>(c.samples) / trace.fs; on += 1.0)
            white.push_back({on, on + 0.6});
        std::vector<double> values = eeg_sim::photodiode_trace(trace, white, c.samples);
        // The spike case has a step of 30, so 15000 is 500 steps out.
        if (c.spike != 0)
            values[values.size() / 2] = c.spike;
        const PhotodiodeLevels levels = scan_levels(values, 333);
        ASSERT_TRUE(levels.found) << c.name << ": " << levels.problem;
        const double step = std::fabs(c.high - c.low);
        // min and max make the inverted case still expect `low` below `high`.
        EXPECT_NEAR(levels.low, std::min(c.low, c.high), 0.01 * step) << c.name;
        EXPECT_NEAR(levels.high, std::max(c.low, c.high), 0.01 * step) << c.name;
    }
}

TEST(Levels, NoStepIsSaidAndGivesNoEdges) {
    EXPECT_EQ(scan_levels({}, 10).problem, "no values");
    eeg_sim::Trace trace;
    // A default trace with no white spans is noise around one level only.
    const std::vector<double> flat = eeg_sim::photodiode_trace(trace, {}, 20000);
    const PhotodiodeLevels noise = scan_levels(flat, 100);
    EXPECT_FALSE(noise.found);
    EXPECT_EQ(noise.problem, "one level only");
    EXPECT_FALSE(scan_levels(std::vector<double>(9000, 2.5), 100).found);
    // Edges found from levels that weren't found must be none, not noise crossings.
    EXPECT_TRUE(scan_edges(flat, noise, 1000, 100).empty()); // no levels, no edges
}

struct DiodeCase {
    const char *name;
    double fs;
    bool inverted;
    double noise; // of the step
    // Rise time of the step, in seconds.
    double rise_s;
    double latency_ms;
    bool glitches; // a dip inside every white span, a spike 12 ms before every onset
};

class Latency : public testing::TestWithParam<DiodeCase> {};

// A session's coded frames on a recorder's clock, the patch lit `latency_ms` after each
// frame's onset: every frame's latency found to a fraction of a sample, whatever the
// blocks the channel comes in.
TEST_P(Latency, EveryCodedFramesLatencyToAFractionOfASample) {
    const DiodeCase &c = GetParam();
    const std::vector<eeg_sim::SessionCode> session = eeg_sim::torvex_session(4, 6);
    const std::vector<SentCode> sent = eeg_sim::sent_codes(session);
    eeg_sim::Recorder rec;
    rec.fs = c.fs;
    // 40 ppm drift plus a 2.5 s offset, so recorder time t' = 2.5 + 1.00004 t; for t = 100 s that
    // is 102.504 s.
    rec.drift_ppm = 40;
    rec.offset_s = 2.5;
    eeg_sim::Truth truth;
    const MarkerTrack track = eeg_sim::record(sent, rec, truth);
    const auto clock = [&](double t) { return rec.offset_s + (1 + rec.drift_ppm * 1e-6) * t; };

    std::vector<std::pair<double, double>> white;
    std::vector<CodedFrame> frames;
    std::vector<double> expected_ms;
    eeg_sim::Trace trace;
    trace.fs = c.fs;
    trace.rise_s = c.rise_s;
    trace.noise = c.noise * (trace.high - trace.low);
    // Swapping makes white the low level, so onsets become falling edges.
    if (c.inverted)
        std::swap(trace.low, trace.high);
    for (size_t i = 0; i < session.size(); ++i) {
        // Presses show no frame, so they get no white span and no coded frame.
        if (std::string(session[i].kind) == "press")
            continue;
        const double on = clock(session[i].frame_onset_s) + c.latency_ms * 1e-3;
        const double off = clock(session[i].frame_end_s) + c.latency_ms * 1e-3;
        white.push_back({on, off});
        const double marker = static_cast<double>(track.markers[truth.marker_of_code[i]].sample);
        frames.push_back({marker, session[i].kind});
        // Expected latency is the onset's fractional sample minus the marker's sample, in ms:
        // onset at sample 5012.34 and marker 5000 at 1000 Hz give 12.34 ms.
        expected_ms.push_back((on * c.fs - marker) / c.fs * 1e3);
        if (c.glitches) {
            // A dip goes only inside spans longer than 0.1 s; the spike 12 ms before every onset
            // goes in each time.
            if (off - on > 0.1)
                trace.glitches.push_back((on + off) / 2);
            trace.glitches.push_back(on - 0.012);
        }
    }
    const std::vector<double> values = eeg_sim::photodiode_trace(trace, white, track.samples);

    const PhotodiodeLevels levels = scan_levels(values, 4096);
    ASSERT_TRUE(levels.found) << levels.problem;
    const std::vector<PhotodiodeEdge> edges = scan_edges(values, levels, c.fs, 4096);
    ASSERT_EQ(edges.size(), 2 * white.size()); // nothing from the glitches
    for (size_t e = 0; e < edges.size(); ++e)
        EXPECT_EQ(edges[e].rising, (e % 2 == 0) != c.inverted) << "edge " << e;
    // Blocks of 1 and 7 must give the same sample positions as 4096, so whatever the scan keeps
    // between blocks has to carry a crossing across a boundary.
    for (size_t block : {size_t{1}, size_t{7}}) {
        const std::vector<PhotodiodeEdge> again = scan_edges(values, levels, c.fs, block);
        ASSERT_EQ(again.size(), edges.size());
        for (size_t e = 0; e < edges.size(); ++e)
            EXPECT_EQ(again[e].sample, edges[e].sample) << "block " << block;
    }

    const PhotodiodeResult result = pair_photodiode(edges, frames, c.fs, FRAME_S);
    EXPECT_EQ(result.white_high, !c.inverted);
    ASSERT_EQ(result.frames.size(), frames.size());
    const double sample_ms = 1e3 / c.fs;
    double bias_ms = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        ASSERT_TRUE(result.frames[f].found) << "frame " << f << " " << frames[f].kind;
        // A quarter sample is 0.25 ms at 1000 Hz and 1 ms at 250 Hz.
        EXPECT_NEAR(result.frames[f].latency_ms, expected_ms[f], 0.25 * sample_ms) << f;
        // The signed errors averaged over all frames must stay within 5% of a sample, so no
        // systematic offset hides under the per-frame tolerance.
        bias_ms += (result.frames[f].latency_ms - expected_ms[f]) / frames.size();
    }
    EXPECT_NEAR(bias_ms, 0, 0.05 * sample_ms);
    EXPECT_EQ(result.all.found, frames.size());
    EXPECT_NEAR(result.all.median_ms, c.latency_ms, 1e3 / c.fs + 1.0); // minus the marker's delay
    const auto fade = std::find_if(result.kinds.begin(), result.kinds.end(),
                                   [](const LatencySummary &s) { return s.kind == "fade"; });
    ASSERT_NE(fade, result.kinds.end()); // run_end's one-frame fade, white for one refresh
    EXPECT_EQ(fade->found, 1u);
}

// The cases run from 250 to 5000 Hz, with both polarities, glitches on and off, and a patch lit
// before its frame's onset (negative latency).
INSTANTIATE_TEST_SUITE_P(
    Traces, Latency,
    testing::Values(DiodeCase{"clean_1000Hz", 1000, false, 0.005, 0.002, 12.34, false},
                    DiodeCase{"noisy_and_glitches_1000Hz", 1000, false, 0.03, 0.003, 21.7, true},
                    DiodeCase{"inverted_2048Hz", 2048, true, 0.01, 0.002, 8.91, true},
                    DiodeCase{"slow_250Hz", 250, false, 0.01, 0.012, 17.05, true},
                    DiodeCase{"inverted_5000Hz_early_patch", 5000, true, 0.01, 0.001, -0.37,
                              false}),
    [](const testing::TestParamInfo<DiodeCase> &info) { return std::string(info.param.name); });

// A hand-made set of edges: the onsets after each marker pair up (an edge before the window
// left alone), the summaries per kind; flipping every edge's direction flips the polarity
// and nothing else.
TEST(Pairing, LatenciesPerKindAndThePolarityFromTheData) {
    // At 1000 Hz one sample is one millisecond, so sample differences read directly as latencies.
    const double fs = 1000;
    const std::vector<CodedFrame> frames = {{1000, "fixation"}, {2000, "picture"},
                                            {3000, "fixation"}, {4000, "picture"},
                                            {5000, "fixation"}, {6000, "feedback"}};
    // These onsets lie 10, 5, 12, 7 and 20 samples after the first five markers.
    const std::vector<double> onsets = {1010, 2005, 3012, 4007, 5020};
    for (bool flipped : {false, true}) {
        std::vector<PhotodiodeEdge> edges = {{950, !flipped}}; // 50 ms early: no frame's
        for (double on : onsets) {
            edges.push_back({on, !flipped});
            // Each onset's partner edge, the opposite direction, comes 600 samples later.
            edges.push_back({on + 600, flipped}); // the patch black again
        }
        const PhotodiodeResult r = pair_photodiode(edges, frames, fs, FRAME_S);
        EXPECT_EQ(r.white_high, !flipped);
        const std::vector<double> expected = {10, 5, 12, 7, 20};
        for (size_t f = 0; f < 5; ++f) {
            ASSERT_TRUE(r.frames[f].found) << f;
            EXPECT_DOUBLE_EQ(r.frames[f].latency_ms, expected[f]);
        }
        // The feedback frame at 6000 has no onset after it, so it is counted but not found.
        EXPECT_FALSE(r.frames[5].found);
        EXPECT_EQ(r.all.frames, 6u);
        EXPECT_EQ(r.all.found, 5u);
        // Sorted latencies 5, 7, 10, 12, 20 have 10 in the middle, and 20 is the largest.
        EXPECT_DOUBLE_EQ(r.all.median_ms, 10);
        EXPECT_DOUBLE_EQ(r.all.max_ms, 20);
        // Here the kinds come out in the order they first appear in frames.
        ASSERT_EQ(r.kinds.size(), 3u);
        EXPECT_EQ(r.kinds[0].kind, "fixation");
        // Fixation has 10, 12 and 20, so its median is 12 and its maximum 20; picture's 5 and 7
        // give the mean of the two middles, 6.
        EXPECT_DOUBLE_EQ(r.kinds[0].median_ms, 12);
        EXPECT_DOUBLE_EQ(r.kinds[0].max_ms, 20);
        EXPECT_EQ(r.kinds[1].kind, "picture");
        EXPECT_DOUBLE_EQ(r.kinds[1].median_ms, 6);
        EXPECT_EQ(r.kinds[2].kind, "feedback");
        // A kind whose frames are all unfound still gets a summary, with zero found.
        EXPECT_EQ(r.kinds[2].found, 0u);
    }
}

} // namespace
