// The photodiode on torvex's trigger patch (white exactly on the frames that send a
// code): the channel's two levels from a first streamed pass, its edges from a second
// (hysteresis, short excursions ignored, each edge placed between samples), and each coded
// frame's latency from its marker to the patch's onset. Pure computation, fed block by
// block: the channel is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eeg {

// The channel's levels, taken from its values' histogram (Otsu's split, each side's
// median); which of them is the patch's white is told later, from the coded frames.
struct PhotodiodeLevels {
    bool found = false;
    double low = 0, high = 0; // the two levels (channel units), low < high
    std::string problem;      // why not found: "no values", "one level only"
};

// The first pass: every value once, block by block. Memory is fixed (a histogram whose
// range widens as values demand, halving its resolution each time).
class PhotodiodeLevelScan {
  public:
    void add(const double *values, size_t count);
    // The levels of everything added, taken from the middle 98 % of the values. Two levels
    // are found when each holds at least 2 % of the values and they lie at least four times
    // the wider one's spread apart.
    PhotodiodeLevels levels() const;

  private:
    static constexpr size_t BINS = 16384;
    static constexpr size_t FIRST_VALUES = 4096; // held exactly until the range is set
    void set_range();
    void place(double value);
    void widen_to(double value);
    std::vector<double> first_;
    std::vector<uint64_t> bins_;
    double origin_ = 0, width_ = 0;
    uint64_t count_ = 0;
};

// A crossing of the halfway level between the two levels.
struct PhotodiodeEdge {
    double sample; // 0-based, interpolated between the two samples around the crossing
    bool rising;   // towards the high level
};

// The second pass: a state that changes when the channel passes 60 % of the step from the
// level it leaves (and back only below 40 %), the change placed at the last halfway
// crossing before it; a change undone within half a frame (the new state held for less
// than half of that span) is ignored: a backlight's ripple, a spike.
class PhotodiodeEdgeScan {
  public:
    // `frame_s`: the display's refresh interval. Levels not found give no edges.
    PhotodiodeEdgeScan(const PhotodiodeLevels &levels, double sampling_frequency, double frame_s);
    void add(const double *values, size_t count);
    // The edges found; an edge still waiting on its half frame at the end is kept when the
    // new state held for more than half of what was left.
    std::vector<PhotodiodeEdge> finish();

  private:
    void step(double value);
    void decide();
    bool usable_;
    double mid_, lower_, upper_; // the halfway level, and 40 % and 60 % of the step
    int64_t window_;             // half a frame in samples, at least 1
    int64_t index_ = 0;
    double previous_ = 0;
    bool started_ = false;
    bool raw_high_ = false, state_high_ = false;
    double last_up_ = 0, last_down_ = 0; // the latest halfway crossings each way
    bool pending_ = false;
    double pending_at_ = 0;
    int64_t pending_from_ = 0, pending_held_ = 0;
    std::vector<PhotodiodeEdge> edges_;
};

// A frame that sent a code (a fixation, picture, feedback or the run's closing fade: not
// a press), where its marker lies in the recording.
struct CodedFrame {
    double marker_sample; // its matched marker (or, lost, the line's sample for its code)
    std::string kind;     // the events file's event: "fixation", "picture", ...
};

struct FrameLatency {
    bool found = false;
    double latency_ms = 0;   // the patch's onset minus the frame's marker
    double onset_sample = 0; // the onset, interpolated
};

struct LatencySummary {
    std::string kind; // "" for every frame
    size_t frames = 0, found = 0;
    double median_ms = 0, max_ms = 0; // over the frames found
};

struct PhotodiodeResult {
    bool white_high = true;           // the patch's white reads as the high level
    std::vector<FrameLatency> frames; // per coded frame, in the order given
    LatencySummary all;
    std::vector<LatencySummary> kinds; // per kind, in the order they first appear
};

// Pairs each coded frame with the first unused onset from a frame before its marker to
// `max_latency_s` after it (and before the next coded frame's window). The polarity is
// the data's: the direction of edges that pairs more frames (then the steadier latency).
PhotodiodeResult pair_photodiode(const std::vector<PhotodiodeEdge> &edges,
                                 const std::vector<CodedFrame> &frames, double sampling_frequency,
                                 double frame_s, double max_latency_s = 0.1);

} // namespace eeg
