// The photodiode's levels, edges and latencies (see photodiode.h).
#include "analyse/eeg/photodiode.h"

#include <algorithm>
#include <cmath>

#include "analyse/eeg/clock_fit.h"

namespace eeg {

namespace {

constexpr double TRIMMED = 0.01;         // the share of values left out at either end
constexpr double MIN_LEVEL_SHARE = 0.02; // each level holds at least this share of values
constexpr double MIN_STEP_SPREADS = 4;   // the levels this many spreads apart at least
// The interquartile range of a normal distribution spans 1.349 standard deviations, so an IQR
// divided by this estimates a level's sigma without being pulled by outliers.
constexpr double IQR_TO_SIGMA = 1.349;

// Otsu's split of a histogram: the first bin of the upper class.
size_t otsu_split(const std::vector<uint64_t> &bins) {
    // The totals are computed once so that each candidate split below can get the upper class's
    // count and mean by subtraction.
    double total = 0, weighted = 0;
    for (size_t b = 0; b < bins.size(); ++b) {
        total += static_cast<double>(bins[b]);
        weighted += static_cast<double>(b) * static_cast<double>(bins[b]);
    }
    double below = 0, below_weighted = 0, best = -1;
    size_t split = 1;
    // Split b puts bins [0, b) below and [b, end) above. The between-class variance is kept
    // unnormalised as below * above * gap², which peaks at the same b. Strict > keeps the first of
    // equal maxima: for {5,0,0,5}, b = 1, 2 and 3 all give 225, so 1 is returned. With a single
    // non-empty bin no split is scored and 1 comes back.
    for (size_t b = 1; b < bins.size(); ++b) {
        below += static_cast<double>(bins[b - 1]);
        below_weighted += static_cast<double>(b - 1) * static_cast<double>(bins[b - 1]);
        const double above = total - below;
        if (below == 0 || above == 0)
            continue;
        const double gap = below_weighted / below - (weighted - below_weighted) / above;
        const double between = below * above * gap * gap;
        if (between > best)
            best = between, split = b;
    }
    return split;
}

// The value below which `share` of the counts in bins [from, to) lie, interpolated within
// its bin (in bin units).
double bin_quantile(const std::vector<uint64_t> &bins, size_t from, size_t to, double share) {
    double total = 0;
    for (size_t b = from; b < to; ++b)
        total += static_cast<double>(bins[b]);
    // The result is in absolute bin units, even when `from` is not 0. For bins {2,6,2} and share
    // 0.5, wanted = 5; bin 1 brings the count from 2 to 8, giving 1 + 3/6 = 1.5.
    const double wanted = share * total;
    double below = 0;
    for (size_t b = from; b < to; ++b) {
        const double here = static_cast<double>(bins[b]);
        // Empty bins are stepped over, so a share of 0 lands on the first occupied bin rather than
        // on an empty run before it.
        if (here > 0 && below + here >= wanted)
            return static_cast<double>(b) + (wanted - below) / here;
        below += here;
    }
    // This is reached only when the range holds no counts, or when rounding leaves `wanted` above
    // the total.
    return static_cast<double>(to);
}

} // namespace

void PhotodiodeLevelScan::add(const double *values, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (!std::isfinite(values[k]))
            continue;
        // Non-finite values are neither counted nor binned. This also keeps widen_to from chasing
        // an infinity.
        ++count_;
        if (!bins_.empty()) {
            place(values[k]);
            continue;
        }
        // Values are buffered until FIRST_VALUES have arrived, because the bins' range is set from
        // them.
        first_.push_back(values[k]);
        if (first_.size() == FIRST_VALUES)
            set_range();
    }
}

// The range from the first values, with room on either side; they go into the bins.
void PhotodiodeLevelScan::set_range() {
    const auto [lo, hi] = std::minmax_element(first_.begin(), first_.end());
    double span = *hi - *lo;
    // When every buffered value is equal the span would be 0. A width of a thousandth of the
    // value, or 1e-3 near zero, keeps the bins finite.
    if (span <= 0)
        span = std::max(std::fabs(*lo), 1.0) * 1e-3;
    // The bins cover lo − span/4 to lo + 1.25·span, a quarter span of room either side. For
    // example, lo = 0 and hi = 4 give −1 to 5.
    origin_ = *lo - span / 4;
    width_ = span * 1.5 / BINS;
    bins_.assign(BINS, 0);
    for (double v : first_)
        place(v);
    first_.clear();
    first_.shrink_to_fit();
}

void PhotodiodeLevelScan::place(double value) {
    widen_to(value);
    const double at = std::floor((value - origin_) / width_);
    // The clamp catches a floor that lands on BINS when the value lies just under the top edge.
    const size_t bin = static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(BINS - 1)));
    ++bins_[bin];
}

// Doubles the bins' width (pairs of bins merged) until `value` lies within the range,
// growing towards it.
void PhotodiodeLevelScan::widen_to(double value) {
    // Each pass doubles the covered range. When the value lies below, the merged bins go to the
    // upper half and the origin moves down by the old range. Old bin b then starts at the same
    // value as before (origin + b·width), so no count changes place.
    while (value < origin_ || value >= origin_ + static_cast<double>(BINS) * width_) {
        std::vector<uint64_t> merged(BINS, 0);
        const bool down = value < origin_;
        const size_t base = down ? BINS / 2 : 0;
        for (size_t b = 0; b < BINS; ++b)
            merged[base + b / 2] += bins_[b];
        if (down)
            origin_ -= static_cast<double>(BINS) * width_;
        width_ *= 2;
        bins_ = std::move(merged);
    }
}

PhotodiodeLevels PhotodiodeLevelScan::levels() const {
    PhotodiodeLevels out;
    if (count_ == 0) {
        out.problem = "no values";
        return out;
    }
    // The work is done on a copy so that levels() can stay const while a scan still buffering gets
    // its bins.
    PhotodiodeLevelScan whole = *this;
    if (whole.bins_.empty()) // fewer values than it waits for
        whole.set_range();
    // Otsu's split and the levels within the middle of the values: an artefact far out
    // (an electrode's pop, a saturated stretch) would otherwise be a level of its own.
    const std::vector<uint64_t> &bins = whole.bins_;
    // The bins holding the lowest and highest 1% are cut off before the split. `end` is one past
    // the 99% bin, and capped at BINS.
    const size_t first = static_cast<size_t>(bin_quantile(bins, 0, BINS, TRIMMED));
    const size_t end =
        std::min(BINS, static_cast<size_t>(bin_quantile(bins, 0, BINS, 1 - TRIMMED)) + 1);
    const std::vector<uint64_t> middle(bins.begin() + static_cast<long>(first),
                                       bins.begin() + static_cast<long>(end));
    // The split and every index below are relative to `middle`; value_at adds `first` back when
    // turning a position into a value.
    const size_t split = otsu_split(middle);
    double below = 0, above = 0;
    for (size_t b = 0; b < middle.size(); ++b)
        (b < split ? below : above) += static_cast<double>(middle[b]);
    const auto value_at = [&](double bin) {
        return whole.origin_ + (static_cast<double>(first) + bin) * whole.width_;
    };
    const auto spread = [&](size_t from, size_t to) {
        return (bin_quantile(middle, from, to, 0.75) - bin_quantile(middle, from, to, 0.25)) *
               whole.width_ / IQR_TO_SIGMA;
    };
    // Each level is the median of its own class, not its mean, so a skewed tail does not shift it.
    out.low = value_at(bin_quantile(middle, 0, split, 0.5));
    out.high = value_at(bin_quantile(middle, split, middle.size(), 0.5));
    // The least count is a share of every value counted, including the trimmed ones, though below
    // and above count only the middle.
    const double least = std::max(3.0, MIN_LEVEL_SHARE * static_cast<double>(whole.count_));
    // Two levels are reported only when each class is populated and they lie at least four sigmas
    // of the noisier class apart. For example, low 0 and high 100 with spreads 5 and 10 need a
    // step of 40, which passes.
    if (below < least || above < least ||
        out.high - out.low <
            MIN_STEP_SPREADS * std::max(spread(0, split), spread(split, middle.size()))) {
        out.problem = "one level only";
        return out;
    }
    out.found = true;
    return out;
}

// Between 40% and 60% of the step is a hysteresis band, so noise around the midpoint does not flip
// the state. The window is half a frame in samples: frame_s = 1/60 at 1000 Hz gives ceil(8.33) =
// 9.
PhotodiodeEdgeScan::PhotodiodeEdgeScan(const PhotodiodeLevels &levels, double sampling_frequency,
                                       double frame_s)
    : usable_(levels.found && levels.high > levels.low), mid_((levels.low + levels.high) / 2),
      lower_(levels.low + 0.4 * (levels.high - levels.low)),
      upper_(levels.low + 0.6 * (levels.high - levels.low)),
      window_(std::max<int64_t>(
          1, static_cast<int64_t>(std::ceil(0.5 * frame_s * sampling_frequency)))) {}

void PhotodiodeEdgeScan::add(const double *values, size_t count) {
    if (!usable_)
        return;
    for (size_t k = 0; k < count; ++k)
        if (std::isfinite(values[k]))
            step(values[k]);
}

void PhotodiodeEdgeScan::step(double value) {
    // The first sample only sets the state; no edge can be reported for it.
    if (!started_) {
        started_ = true;
        raw_high_ = state_high_ = value >= mid_;
        previous_ = value;
        ++index_;
        return;
    }
    const double k = static_cast<double>(index_);
    // An edge's time is the midpoint crossing, interpolated between samples. For example, 0 at
    // sample 9 and 100 at sample 10 with mid 25 give 9.25. This can precede the sample where the
    // hysteresis band is left.
    if (previous_ < mid_ && value >= mid_)
        last_up_ = k - 1 + (mid_ - previous_) / (value - previous_);
    else if (previous_ >= mid_ && value < mid_)
        last_down_ = k - 1 + (previous_ - mid_) / (previous_ - value);
    const bool was_high = raw_high_;
    if (!raw_high_ && value > upper_)
        raw_high_ = true;
    else if (raw_high_ && value < lower_)
        raw_high_ = false;
    // Only one change is pending at a time. It starts when the raw state flips away from the
    // settled state.
    if (!pending_ && raw_high_ != was_high && raw_high_ != state_high_) {
        pending_ = true;
        pending_at_ = raw_high_ ? last_up_ : last_down_;
        pending_from_ = index_;
        pending_held_ = 0;
    }
    if (pending_) {
        // This counts samples within the window that disagree with the settled state, not only
        // consecutive ones.
        pending_held_ += raw_high_ != state_high_;
        // The window includes its starting sample, so with window 9 the decision comes on the
        // ninth sample.
        if (index_ - pending_from_ + 1 >= window_)
            decide();
    }
    previous_ = value;
    ++index_;
}

// The pending change's half frame is over: kept when the new state held for at least half
// of it. Still away from the state after that, a new change waits from the next sample.
void PhotodiodeEdgeScan::decide() {
    // With window 9, 5 disagreeing samples (10 ≥ 9) keep the change, while 4 drop it as a glitch.
    // The edge is stamped at the crossing where the change began.
    if (2 * pending_held_ >= window_) {
        state_high_ = !state_high_;
        edges_.push_back({pending_at_, state_high_});
    }
    pending_ = false;
    // pending_from_ is index_ + 1 because step advances index_ only after decide returns.
    if (raw_high_ != state_high_) {
        pending_ = true;
        pending_at_ = raw_high_ ? last_up_ : last_down_;
        pending_from_ = index_ + 1;
        pending_held_ = 0;
    }
}

std::vector<PhotodiodeEdge> PhotodiodeEdgeScan::finish() {
    // A change still open when the data ends is judged over the samples it had. index_ already
    // points past the last sample, so at least one is needed. Clearing pending_ keeps a second
    // finish from adding it again.
    if (pending_ && index_ > pending_from_ && 2 * pending_held_ > index_ - pending_from_)
        edges_.push_back({pending_at_, !state_high_});
    pending_ = false;
    return edges_;
}

namespace {

// Each frame's latency through the onsets of one direction; frames sorted by marker.
std::vector<FrameLatency> pair_direction(const std::vector<PhotodiodeEdge> &edges, bool rising,
                                         const std::vector<CodedFrame> &frames,
                                         const std::vector<size_t> &order, double fs,
                                         double frame_s, double max_latency_s) {
    std::vector<double> onsets;
    for (const PhotodiodeEdge &e : edges)
        if (e.rising == rising)
            onsets.push_back(e.sample);
    std::vector<FrameLatency> latencies(frames.size());
    size_t next = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const double marker = frames[order[k]].marker_sample;
        // A frame may claim an onset from up to one frame before its marker, giving a negative
        // latency, through max_latency_s after it.
        const double lower = marker - frame_s * fs;
        double upper = marker + max_latency_s * fs;
        // The window ends where the next frame's window begins, so nearby frames do not compete
        // for an onset. Frames with equal markers get no such cap.
        if (k + 1 < order.size()) {
            const double next_lower = frames[order[k + 1]].marker_sample - frame_s * fs;
            if (next_lower > lower)
                upper = std::min(upper, next_lower);
        }
        // A single forward pointer serves every frame, and an onset once paired is consumed. This
        // relies on the onsets ascending.
        while (next < onsets.size() && onsets[next] < lower)
            ++next;
        if (next < onsets.size() && onsets[next] < upper) {
            // For example, a marker at 5000 and an onset at 5032 at 1000 Hz give 32 ms. The result
            // is stored at the frame's own index, and unpaired frames keep the default entry.
            latencies[order[k]] = {true, (onsets[next] - marker) / fs * 1e3, onsets[next]};
            ++next;
        }
    }
    return latencies;
}

// How many were found and the spread of their latencies (MAD, ms).
std::pair<size_t, double> quality(const std::vector<FrameLatency> &latencies) {
    std::vector<double> values;
    for (const FrameLatency &l : latencies)
        if (l.found)
            values.push_back(l.latency_ms);
    // The spread is the median absolute deviation around the median latency, in ms.
    const double centre = median_value(values);
    for (double &v : values)
        v = std::fabs(v - centre);
    return {values.size(), median_value(values)};
}

LatencySummary summarise(const std::string &kind, const std::vector<CodedFrame> &frames,
                         const std::vector<FrameLatency> &latencies) {
    LatencySummary s;
    s.kind = kind;
    std::vector<double> values;
    for (size_t f = 0; f < frames.size(); ++f) {
        // An empty kind selects every frame.
        if (!kind.empty() && frames[f].kind != kind)
            continue;
        ++s.frames;
        if (latencies[f].found)
            values.push_back(latencies[f].latency_ms);
    }
    s.found = values.size();
    if (!values.empty()) {
        s.median_ms = median_value(values);
        s.max_ms = *std::max_element(values.begin(), values.end());
    }
    return s;
}

} // namespace

PhotodiodeResult pair_photodiode(const std::vector<PhotodiodeEdge> &edges,
                                 const std::vector<CodedFrame> &frames, double sampling_frequency,
                                 double frame_s, double max_latency_s) {
    std::vector<size_t> order(frames.size());
    for (size_t f = 0; f < order.size(); ++f)
        order[f] = f;
    // A stable sort keeps frames with equal markers in their given order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return frames[a].marker_sample < frames[b].marker_sample;
    });
    std::vector<FrameLatency> high =
        pair_direction(edges, true, frames, order, sampling_frequency, frame_s, max_latency_s);
    std::vector<FrameLatency> low =
        pair_direction(edges, false, frames, order, sampling_frequency, frame_s, max_latency_s);
    const auto [high_found, high_spread] = quality(high);
    const auto [low_found, low_spread] = quality(low);
    PhotodiodeResult result;
    // The polarity is unknown, so both are paired: the one pairing more frames wins, then the one
    // with the smaller spread, and a full tie goes to high.
    result.white_high =
        high_found > low_found || (high_found == low_found && high_spread <= low_spread);
    result.frames = result.white_high ? std::move(high) : std::move(low);
    result.all = summarise("", frames, result.frames);
    // One summary is made per distinct kind, in order of first appearance.
    for (const CodedFrame &frame : frames) {
        const bool known =
            std::any_of(result.kinds.begin(), result.kinds.end(),
                        [&](const LatencySummary &s) { return s.kind == frame.kind; });
        if (!known)
            result.kinds.push_back(summarise(frame.kind, frames, result.frames));
    }
    return result;
}

} // namespace eeg
