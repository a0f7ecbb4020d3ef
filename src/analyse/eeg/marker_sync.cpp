// Matching a recording's markers to torvex's sent codes (see marker_sync.h): the held
// lines found, a seed offset voted for, the alignment grown from it, the joint line over
// the segments, the final match against it, the extras' causes and the bend.
#include "analyse/eeg/marker_sync.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "analyse/eeg/clock_fit.h"

namespace eeg {

namespace {

// The seed: drift unknown, so votes allow this much of it (1200 ppm seen in the field).
constexpr double MAX_DRIFT = 1300e-6;
constexpr double SEED_STRETCH_S = 40;       // a stretch of markers voting: at most this long,
constexpr size_t SEED_STRETCH_MARKERS = 48; // and this many markers
constexpr size_t SEED_STRETCHES = 8;        // stretches spread over a segment's time
constexpr size_t MIN_SEED_VOTES = 4;        // markers agreeing on a seed offset
constexpr size_t MIN_RESEED_VOTES = 3;      // the same once the drift is known
constexpr double RESEED_STRETCH_S = 120;
constexpr size_t SEEDS_TRIED = 4;        // candidate offsets grown at the most per segment
constexpr double KEEP_AT_ONCE = 0.9;     // a seed whose part matches this share is kept
constexpr double STRONG_SEED = 0.6;      // the first stretch alone: this share of it agreeing
constexpr double MIN_PART_SHARE = 0.5;   // a segment is matched with this share of its markers
constexpr size_t MIN_PART_MATCHES = 8;   // and this many matches (a chance cluster of
constexpr size_t MIN_RESEED_MATCHES = 3; // a few is common), this many with the drift known
constexpr double RUN_MARGIN_S = 1;     // shares count the markers of the run's time, this beside it
constexpr double MIN_GROWTH_S = 30;    // the alignment's window grows by its span, at least this
constexpr double SEED_JITTER_S = 2e-3; // the seed's allowance beside the drift's
constexpr double TOLERANCE_SIGMAS = 5; // the tolerance in robust scales of the residuals,
constexpr double MIN_TOLERANCE_S = 1e-3; // within these bounds,
constexpr double MAX_TOLERANCE_S = 30e-3;
constexpr double TOLERANCE_SAMPLES = 1.5;  // plus this many sample periods
constexpr double MIN_SLOPE_MARGIN = 30e-6; // the drift's allowance when extrapolating:
constexpr double SLOPE_SE_MARGIN = 8;      // at least this, or so many standard errors
constexpr int64_t BOUNCE_SAMPLES = 2;      // an extra this close to a matched marker
constexpr size_t MAX_LOOKS = 256;          // markers looked at around a predicted time
constexpr double HELD_HIGH_MARKERS = 0.95; // high on this share of marker values, and on
constexpr double HELD_HIGH_EXCESS = 0.15;  // a share of code values this much smaller
constexpr double DEAD_LINE_CODES = 0.1;    // high on this share of code values,
constexpr double DEAD_LINE_MARKERS = 0.01; // and on at most this share of marker values
constexpr size_t HELD_MIN_MARKERS = 20;    // lines are judged on this many markers or more
constexpr int CODE_BITS = 31;
constexpr size_t BEND_MIN_MATCHES = 20;
constexpr double BEND_MIN_SPAN_S = 60;
constexpr double BEND_CHANGE_SES = 5;

// The sent codes and markers sorted by time, with their comparison keys.
struct Problem {
    double fs = 0;
    std::vector<double> t;          // codes' torvex times, ascending
    std::vector<int> code_key;      // the code with the held lines' bits cleared; 0: none
    std::vector<size_t> code_input; // its index in the caller's list
    std::vector<double> r;          // markers' recording times (sample / fs), ascending
    std::vector<int64_t> sample;
    std::vector<int> marker_code, marker_key, marker_part;
    std::vector<size_t> marker_input;
    std::vector<int64_t> part_first, part_end; // end: one past; max() when not known
    std::vector<size_t> part_begin, part_stop; // each part's markers [begin, stop)
    std::unordered_map<int, std::vector<size_t>> codes_by_key; // in time order
    int held_high = 0, held_low = 0;
};

struct Pair {
    size_t code, marker; // sorted indices
    bool late = false;   // matched by the late pass (late_pairs)
};

struct Candidate {
    size_t code, marker;
    double weight;
};

// The held lines: bits high on nearly every value the markers take but on clearly fewer
// of the values torvex's codes take (markers mirror the codes, so a line really driven
// shows on as many of each), and bits the codes use that (nearly) no marker value shows.
// Distinct values are counted, not markers: a flood of one code says nothing of the lines.
void find_held_lines(const std::vector<int> &codes, Problem &p) {
    if (p.marker_code.size() < HELD_MIN_MARKERS || codes.empty())
        return;
    const std::set<int> marker_values(p.marker_code.begin(), p.marker_code.end());
    const std::set<int> code_values(codes.begin(), codes.end());
    const auto share = [](const std::set<int> &values, int mask) {
        size_t on = 0;
        for (int v : values)
            on += (v & mask) != 0;
        return static_cast<double>(on) / static_cast<double>(values.size());
    };
    for (int bit = 0; bit < CODE_BITS; ++bit) {
        const int mask = 1 << bit;
        const double on_markers = share(marker_values, mask), on_codes = share(code_values, mask);
        if (on_markers >= HELD_HIGH_MARKERS && on_codes <= on_markers - HELD_HIGH_EXCESS)
            p.held_high |= mask;
        if (on_codes >= DEAD_LINE_CODES && on_markers <= DEAD_LINE_MARKERS)
            p.held_low |= mask;
    }
}

Problem prepare(const std::vector<SentCode> &sent, const MarkerTrack &track) {
    Problem p;
    p.fs = track.sampling_frequency;
    std::vector<size_t> order;
    for (size_t i = 0; i < sent.size(); ++i)
        if (std::isfinite(sent[i].time_s))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sent[a].time_s < sent[b].time_s; });
    std::vector<int> codes;
    for (size_t i : order) {
        p.t.push_back(sent[i].time_s);
        codes.push_back(sent[i].code);
        p.code_input.push_back(i);
    }

    p.part_first = track.segment_starts;
    std::sort(p.part_first.begin(), p.part_first.end());
    p.part_first.erase(std::unique(p.part_first.begin(), p.part_first.end()), p.part_first.end());
    while (!p.part_first.empty() && p.part_first.front() <= 0)
        p.part_first.erase(p.part_first.begin());
    p.part_first.insert(p.part_first.begin(), 0);
    for (size_t k = 0; k < p.part_first.size(); ++k)
        p.part_end.push_back(k + 1 < p.part_first.size() ? p.part_first[k + 1]
                             : track.samples > 0         ? track.samples
                                                         : std::numeric_limits<int64_t>::max());

    std::vector<size_t> marks(track.markers.size());
    for (size_t j = 0; j < marks.size(); ++j)
        marks[j] = j;
    std::stable_sort(marks.begin(), marks.end(), [&](size_t a, size_t b) {
        return track.markers[a].sample < track.markers[b].sample;
    });
    for (size_t j : marks) {
        const int64_t s = track.markers[j].sample;
        p.sample.push_back(s);
        p.r.push_back(static_cast<double>(s) / p.fs);
        p.marker_code.push_back(track.markers[j].code);
        p.marker_input.push_back(j);
        const auto after = std::upper_bound(p.part_first.begin(), p.part_first.end(), s);
        p.marker_part.push_back(std::max(0, static_cast<int>(after - p.part_first.begin()) - 1));
    }
    for (size_t k = 0; k < p.part_first.size(); ++k) {
        const int part = static_cast<int>(k);
        p.part_begin.push_back(
            static_cast<size_t>(std::lower_bound(p.marker_part.begin(), p.marker_part.end(), part) -
                                p.marker_part.begin()));
        p.part_stop.push_back(
            static_cast<size_t>(std::upper_bound(p.marker_part.begin(), p.marker_part.end(), part) -
                                p.marker_part.begin()));
    }

    find_held_lines(codes, p);
    const int cleared = ~(p.held_high | p.held_low);
    for (int c : p.marker_code)
        p.marker_key.push_back(c & cleared);
    for (size_t i = 0; i < codes.size(); ++i) {
        p.code_key.push_back(codes[i] & cleared);
        if (p.code_key[i] != 0)
            p.codes_by_key[p.code_key[i]].push_back(i);
    }
    return p;
}

double tolerance_for(double sigma, double fs) {
    return std::clamp(TOLERANCE_SIGMAS * sigma, MIN_TOLERANCE_S, MAX_TOLERANCE_S) +
           TOLERANCE_SAMPLES / fs;
}

double sigma_floor(double fs) {
    return std::max(0.3 / fs, 50e-6);
}

// A straight line r = offset + slope * t as a one-part model.
ClockModel straight(double offset, double slope) {
    ClockModel m;
    m.fitted = true;
    m.intercept = {offset};
    m.has_part = {true};
    m.b1 = slope - 1;
    return m;
}

// Adds the candidates of sorted code `i`: the markers of [begin, stop) with its key within
// `tol` of `predicted`, weighted to prefer the nearer. The markers are looked at from the
// nearest outwards, MAX_LOOKS at the most: a pile of markers at one sample (a faulty
// recording) must not make the matching quadratic.
void add_candidates(const Problem &p, size_t i, double predicted, double tol, size_t begin,
                    size_t stop, std::vector<Candidate> &out) {
    if (p.code_key[i] == 0)
        return;
    size_t right =
        static_cast<size_t>(std::lower_bound(p.r.begin() + static_cast<long>(begin),
                                             p.r.begin() + static_cast<long>(stop), predicted) -
                            p.r.begin());
    size_t left = right;
    for (size_t looked = 0; looked < MAX_LOOKS; ++looked) {
        const bool go_left = left > begin && predicted - p.r[left - 1] <= tol;
        const bool go_right = right < stop && p.r[right] - predicted <= tol;
        if (!go_left && !go_right)
            break;
        const size_t k =
            go_left && (!go_right || predicted - p.r[left - 1] <= p.r[right] - predicted) ? --left
                                                                                          : right++;
        if (p.marker_key[k] != p.code_key[i])
            continue;
        const double z = (p.r[k] - predicted) / tol;
        out.push_back({i, k, 1 - 0.5 * z * z});
    }
}

// The heaviest chain of candidates increasing in both code and marker: the alignment of
// the two sequences allowing lost codes and extra markers. Markers lie in [first, first +
// count). A Fenwick tree over the markers holds the best chain ending at or before each.
std::vector<Pair> heaviest_chain(std::vector<Candidate> &c, size_t first, size_t count) {
    std::sort(c.begin(), c.end(), [](const Candidate &a, const Candidate &b) {
        return a.code != b.code ? a.code < b.code : a.marker < b.marker;
    });
    struct Best {
        double score = 0;
        long id = -1;
    };
    std::vector<Best> tree(count + 1);
    const auto query = [&](size_t end) { // the best over positions [0, end)
        Best best;
        for (size_t k = end; k > 0; k -= k & (~k + 1))
            if (tree[k].score > best.score)
                best = tree[k];
        return best;
    };
    const auto update = [&](size_t pos, Best value) {
        for (size_t k = pos + 1; k <= count; k += k & (~k + 1))
            if (value.score > tree[k].score)
                tree[k] = value;
    };
    std::vector<double> score(c.size());
    std::vector<long> previous(c.size());
    Best top;
    for (size_t g = 0; g < c.size();) {
        size_t e = g;
        while (e < c.size() && c[e].code == c[g].code)
            ++e;
        for (size_t k = g; k < e; ++k) {
            const Best before = query(c[k].marker - first);
            score[k] = before.score + c[k].weight;
            previous[k] = before.id;
        }
        for (size_t k = g; k < e; ++k) {
            update(c[k].marker - first, {score[k], static_cast<long>(k)});
            if (score[k] > top.score)
                top = {score[k], static_cast<long>(k)};
        }
        g = e;
    }
    std::vector<Pair> chain;
    for (long k = top.id; k >= 0; k = previous[k])
        chain.push_back({c[k].code, c[k].marker});
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::vector<ClockPoint> points_of(const Problem &p, const std::vector<Pair> &pairs) {
    std::vector<ClockPoint> points;
    for (const Pair &q : pairs)
        points.push_back({p.t[q.code], p.r[q.marker], p.marker_part[q.marker]});
    return points;
}

// Per sorted marker: matched by `pairs`.
std::vector<char> matched_flags(const Problem &p, const std::vector<Pair> &pairs) {
    std::vector<char> matched(p.r.size(), 0);
    for (const Pair &q : pairs)
        matched[q.marker] = 1;
    return matched;
}

// Per sorted marker: whether it lies within BOUNCE_SAMPLES of a matched marker of its part
// (other than itself), from the nearest matched one on either side.
std::vector<char> beside_matched(const Problem &p, const std::vector<char> &matched) {
    std::vector<char> beside(p.r.size(), 0);
    for (size_t k = 0; k < p.part_first.size(); ++k) {
        int64_t last = std::numeric_limits<int64_t>::min();
        for (size_t j = p.part_begin[k]; j < p.part_stop[k]; ++j) {
            if (last != std::numeric_limits<int64_t>::min() && p.sample[j] - last <= BOUNCE_SAMPLES)
                beside[j] = 1;
            if (matched[j])
                last = p.sample[j];
        }
        int64_t next = std::numeric_limits<int64_t>::max();
        for (size_t j = p.part_stop[k]; j-- > p.part_begin[k];) {
            if (next != std::numeric_limits<int64_t>::max() && next - p.sample[j] <= BOUNCE_SAMPLES)
                beside[j] = 1;
            if (matched[j])
                next = p.sample[j];
        }
    }
    return beside;
}

// The matched markers and those that carry a code and are no bounce among the markers
// of [begin, stop) whose time lies in [from, to]: where the line puts torvex's codes
// (another task's markers before or after the run say nothing of the match), the
// unmatched ones counted once per sample (a pile of markers at one sample is one fault).
struct Share {
    size_t hits = 0, carrying = 0;
    double of() const {
        return carrying == 0 ? 0 : static_cast<double>(hits) / static_cast<double>(carrying);
    }
};
Share matched_share(const Problem &p, const std::vector<char> &matched, size_t begin, size_t stop,
                    double from, double to) {
    const std::vector<char> beside = beside_matched(p, matched);
    Share share;
    bool any = false;
    int64_t last = 0;
    for (size_t j = begin; j < stop; ++j) {
        if (p.r[j] < from || p.r[j] > to)
            continue;
        if (matched[j]) {
            ++share.hits, ++share.carrying;
        } else if (p.marker_key[j] != 0 && !beside[j]) {
            if (!any || p.sample[j] != last)
                ++share.carrying;
            any = true;
            last = p.sample[j];
        }
    }
    return share;
}

struct Seed {
    double offset;     // recording time minus slope * torvex time
    double t_lo, t_hi; // the torvex times that voted for it
    size_t votes;      // distinct samples agreeing
    size_t runner_up;  // agreeing on the best other offset
    size_t markers;    // distinct samples in the stretch
};

// Whether a seed may be grown: enough samples agree, and more than on any other offset (a
// few markers of a regular stretch fit several trials equally well).
bool usable(const Seed &seed, size_t min_votes) {
    return seed.votes >= min_votes && seed.votes > seed.runner_up;
}

// Whether two seeds give one offset (from stretches the drift may have moved apart).
bool same_offset(const Seed &a, const Seed &b, double window) {
    return std::fabs(a.offset - b.offset) <= window + MAX_DRIFT * std::fabs(a.t_lo - b.t_lo);
}

// A code-equal pairing's vote for an offset.
struct Vote {
    double offset;
    uint32_t moment; // the stretch's distinct samples, counted from 0
    uint32_t code;
};

struct Window {
    size_t count = 0, lo = 0, hi = 0; // distinct samples; the votes [lo, hi]
};

// The window of width `window` over votes [begin, end) (sorted by offset) holding votes
// from the most distinct samples.
Window densest(const std::vector<Vote> &votes, size_t begin, size_t end, uint32_t moments,
               double window) {
    std::vector<int> in_window(moments, 0);
    Window best;
    size_t distinct = 0, lo = begin;
    for (size_t hi = begin; hi < end; ++hi) {
        if (in_window[votes[hi].moment]++ == 0)
            ++distinct;
        while (votes[hi].offset - votes[lo].offset > window)
            if (--in_window[votes[lo++].moment] == 0)
                --distinct;
        if (distinct > best.count)
            best = {distinct, lo, hi};
    }
    return best;
}

// The best offset of one stretch of code markers (`list`, sorted indices): every code-equal
// pairing votes r - slope * t, the window of width `window` holding votes from the most
// distinct samples wins (markers at one sample are one vote: a pile of them is no seed),
// and the next densest apart from it is kept to tell an ambiguous stretch.
Seed stretch_seed(const Problem &p, const std::vector<size_t> &list, double slope, double window) {
    std::vector<Vote> votes;
    uint32_t moments = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        if (k > 0 && p.sample[list[k]] != p.sample[list[k - 1]])
            ++moments;
        const auto codes = p.codes_by_key.find(p.marker_key[list[k]]);
        if (codes == p.codes_by_key.end())
            continue;
        for (size_t i : codes->second)
            votes.push_back({p.r[list[k]] - slope * p.t[i], moments, static_cast<uint32_t>(i)});
    }
    if (!list.empty())
        ++moments;
    std::sort(votes.begin(), votes.end(),
              [](const Vote &a, const Vote &b) { return a.offset < b.offset; });
    const Window best = densest(votes, 0, votes.size(), moments, window);
    Seed seed{0, 0, 0, best.count, 0, moments};
    if (best.count == 0)
        return seed;
    // The runner-up: the densest window apart from the best one (a window away from it).
    const double from = votes[best.lo].offset - window, to = votes[best.hi].offset + window;
    size_t cut = 0;
    while (cut < votes.size() && votes[cut].offset < from)
        ++cut;
    size_t resume = cut;
    while (resume < votes.size() && votes[resume].offset <= to)
        ++resume;
    seed.runner_up = std::max(densest(votes, 0, cut, moments, window).count,
                              densest(votes, resume, votes.size(), moments, window).count);
    const size_t best_lo = best.lo, best_hi = best.hi;
    std::vector<double> offsets;
    seed.t_lo = seed.t_hi = p.t[votes[best_lo].code];
    for (size_t k = best_lo; k <= best_hi; ++k) {
        offsets.push_back(votes[k].offset);
        seed.t_lo = std::min(seed.t_lo, p.t[votes[k].code]);
        seed.t_hi = std::max(seed.t_hi, p.t[votes[k].code]);
    }
    seed.offset = median_value(offsets);
    return seed;
}

// The code markers of `part`, sorted indices.
std::vector<size_t> code_markers(const Problem &p, int part) {
    std::vector<size_t> carrying;
    for (size_t j = p.part_begin[part]; j < p.part_stop[part]; ++j)
        if (p.marker_key[j] != 0)
            carrying.push_back(j);
    return carrying;
}

// Where stretch `s` of SEED_STRETCHES spread evenly over the time of the code markers
// `carrying` starts: an index into `carrying`.
size_t stretch_start(const Problem &p, const std::vector<size_t> &carrying, size_t s) {
    const double first = p.r[carrying.front()], last = p.r[carrying.back()];
    const double at = first + (last - first) * static_cast<double>(s) / SEED_STRETCHES;
    return static_cast<size_t>(
        std::lower_bound(carrying.begin(), carrying.end(), at,
                         [&](size_t j, double value) { return p.r[j] < value; }) -
        carrying.begin());
}

// The seed of the stretch from `carrying[start]` on, at most `stretch_s` long and
// SEED_STRETCH_MARKERS markers.
Seed seed_of_stretch(const Problem &p, const std::vector<size_t> &carrying, size_t start,
                     double slope, double stretch_s, double window) {
    std::vector<size_t> list;
    for (size_t k = start; k < carrying.size() && list.size() < SEED_STRETCH_MARKERS &&
                           p.r[carrying[k]] - p.r[carrying[start]] <= stretch_s;
         ++k)
        list.push_back(carrying[k]);
    return stretch_seed(p, list, slope, window);
}

// Candidate seed offsets from every stretch, the most voted first, each at least a window
// (and the drift between their stretches) from those before it.
std::vector<Seed> find_seeds(const Problem &p, const std::vector<size_t> &carrying, double slope,
                             double stretch_s, double window, size_t min_votes) {
    std::vector<Seed> seeds;
    size_t previous = carrying.size();
    for (size_t s = 0; s < SEED_STRETCHES; ++s) {
        const size_t start = stretch_start(p, carrying, s);
        if (start == previous || start == carrying.size())
            continue;
        previous = start;
        const Seed seed = seed_of_stretch(p, carrying, start, slope, stretch_s, window);
        if (usable(seed, min_votes))
            seeds.push_back(seed);
    }
    std::stable_sort(seeds.begin(), seeds.end(),
                     [](const Seed &a, const Seed &b) { return a.votes > b.votes; });
    std::vector<Seed> distinct;
    for (const Seed &seed : seeds) {
        bool near = false;
        for (const Seed &kept : distinct)
            near |= same_offset(kept, seed, window);
        if (!near)
            distinct.push_back(seed);
    }
    return distinct;
}

struct PartFit {
    std::vector<Pair> pairs;
    double share = 0;
};

// Grows the alignment of `part` from `seed`: matches within a window of torvex time around
// the seed's stretch, refits the clock, widens the window by its span on either side,
// until it covers every code; the tolerance widens with the distance from where the model
// holds by the drift it may be off (`tol` and `slope_margin` are the first step's).
PartFit grow_part(const Problem &p, int part, const Seed &seed, double slope, double tol,
                  double slope_margin) {
    PartFit fit;
    ClockModel model = straight(seed.offset, slope);
    // The model holds over [lo, hi]: the seed's line only at its stretch's middle, its
    // drift unknown across the stretch; a fitted one over the window it was fitted in.
    double lo = (seed.t_lo + seed.t_hi) / 2, hi = lo;
    double from = seed.t_lo - MIN_GROWTH_S, to = seed.t_hi + MIN_GROWTH_S;
    const double first = p.t.front(), last = p.t.back();
    for (;;) {
        std::vector<Candidate> candidates;
        const size_t i0 =
            static_cast<size_t>(std::lower_bound(p.t.begin(), p.t.end(), from) - p.t.begin());
        for (size_t i = i0; i < p.t.size() && p.t[i] <= to; ++i) {
            const double outside = std::max({lo - p.t[i], p.t[i] - hi, 0.0});
            add_candidates(p, i, model.predict(p.t[i], 0), tol + slope_margin * outside,
                           p.part_begin[part], p.part_stop[part], candidates);
        }
        std::vector<Pair> pairs =
            heaviest_chain(candidates, p.part_begin[part], p.part_stop[part] - p.part_begin[part]);
        if (pairs.empty())
            break;
        fit.pairs = std::move(pairs);
        std::vector<ClockPoint> points = points_of(p, fit.pairs);
        for (ClockPoint &q : points)
            q.part = 0;
        model = fit_clock(points, 1, ClockShape::curve, sigma_floor(p.fs));
        tol = tolerance_for(model.sigma, p.fs);
        slope_margin = std::max(SLOPE_SE_MARGIN * model.slope_se, MIN_SLOPE_MARGIN);
        lo = from;
        hi = to;
        if (lo <= first && hi >= last)
            break;
        const double grow = std::max(hi - lo, MIN_GROWTH_S);
        from = lo - grow;
        to = hi + grow;
    }
    fit.share =
        matched_share(p, matched_flags(p, fit.pairs), p.part_begin[part], p.part_stop[part],
                      model.predict(first, 0) - RUN_MARGIN_S, model.predict(last, 0) + RUN_MARGIN_S)
            .of();
    return fit;
}

// The best growth of `part` over its candidate seeds: the most matches, then the higher
// share; a seed that explains KEEP_AT_ONCE of the part's markers ends the search. The
// first stretch is tried alone first when most of its markers agree: most recordings are
// matched from it, without the votes of the others.
PartFit fit_part(const Problem &p, int part, double slope, double tol, double slope_margin,
                 double stretch_s, size_t min_votes) {
    const double window = 2 * tol + stretch_s * slope_margin;
    const std::vector<size_t> carrying = code_markers(p, part);
    PartFit best;
    if (carrying.empty())
        return best;
    const Seed first = seed_of_stretch(p, carrying, 0, slope, stretch_s, window);
    const bool strong = usable(first, min_votes) && first.votes >= STRONG_SEED * first.markers;
    if (strong) {
        best = grow_part(p, part, first, slope, tol, slope_margin);
        if (best.share >= KEEP_AT_ONCE)
            return best;
    }
    size_t tried = strong ? 1 : 0;
    for (const Seed &seed : find_seeds(p, carrying, slope, stretch_s, window, min_votes)) {
        if (strong && same_offset(seed, first, window))
            continue;
        if (tried++ == SEEDS_TRIED)
            break;
        PartFit fit = grow_part(p, part, seed, slope, tol, slope_margin);
        if (fit.pairs.size() > best.pairs.size() ||
            (fit.pairs.size() == best.pairs.size() && fit.share > best.share))
            best = std::move(fit);
        if (best.share >= KEEP_AT_ONCE)
            break;
    }
    return best;
}

bool accepted(const PartFit &fit, size_t min_matches) {
    return fit.pairs.size() >= min_matches && fit.share >= MIN_PART_SHARE;
}

// Every code matched again against `model` (over its parts) within `tol`: one alignment
// over the whole recording.
std::vector<Pair> rematch(const Problem &p, const ClockModel &model, double tol) {
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < p.t.size(); ++i)
        for (size_t k = 0; k < p.part_first.size(); ++k) {
            if (!model.has_part[k])
                continue;
            const double predicted = model.predict(p.t[i], static_cast<int>(k));
            const double s = predicted * p.fs, margin = tol * p.fs;
            if (s < static_cast<double>(p.part_first[k]) - margin ||
                s >= static_cast<double>(p.part_end[k]) + margin)
                continue;
            add_candidates(p, i, predicted, tol, p.part_begin[k], p.part_stop[k], candidates);
        }
    return heaviest_chain(candidates, 0, p.r.size());
}

// Per sorted code: the torvex time to the nearest other code of its key, infinity where
// it has none.
std::vector<double> same_key_gaps(const Problem &p) {
    std::vector<double> gap(p.t.size(), std::numeric_limits<double>::infinity());
    for (const auto &entry : p.codes_by_key) {
        const std::vector<size_t> &list = entry.second;
        for (size_t n = 1; n < list.size(); ++n) {
            const double apart = p.t[list[n]] - p.t[list[n - 1]];
            gap[list[n]] = std::min(gap[list[n]], apart);
            gap[list[n - 1]] = std::min(gap[list[n - 1]], apart);
        }
    }
    return gap;
}

// The markers of [begin, stop) whose time lies in [from, to], ascending: MAX_LOOKS at
// the most (a pile of markers at one sample is no reason to look further).
std::pair<size_t, size_t> markers_between(const Problem &p, size_t begin, size_t stop, double from,
                                          double to) {
    const size_t first =
        static_cast<size_t>(std::lower_bound(p.r.begin() + static_cast<long>(begin),
                                             p.r.begin() + static_cast<long>(stop), from) -
                            p.r.begin());
    size_t end = first;
    while (end < stop && end - first < MAX_LOOKS && p.r[end] <= to)
        ++end;
    return {first, end};
}

// Whether `model`'s time `predicted` for part `k` lies within that part's data, `margin`
// seconds beside it allowed.
bool inside_part(const Problem &p, int k, double predicted, double margin) {
    const double s = predicted * p.fs;
    return s >= static_cast<double>(p.part_first[k]) - margin * p.fs &&
           s < static_cast<double>(p.part_end[k]) + margin * p.fs;
}

// The codes `pairs` (sorted by code) leave lost whose marker came late: for each, the
// nearest unmatched marker of its key after `model`'s time beyond `tol` and within its
// late window, taken where no other marker of its key lies nearer that time (on either
// side) and it keeps the order of the markers matched before and after it. The window
// (at most LATE_GAP_SHARE of the time to the nearest other code of the key) keeps every
// other code of the key predicted at least three times as far from the marker. Returns
// `pairs` with those added, flagged late, sorted by code.
std::vector<Pair> late_pairs(const Problem &p, const std::vector<Pair> &pairs,
                             const ClockModel &model, double tol) {
    std::vector<long> marker_of(p.t.size(), -1);
    for (const Pair &q : pairs)
        marker_of[q.code] = static_cast<long>(q.marker);
    std::vector<char> taken = matched_flags(p, pairs);
    // The marker of the next matched code after each code (none: past the last marker).
    std::vector<long> next_marker(p.t.size() + 1, static_cast<long>(p.r.size()));
    for (size_t i = p.t.size(); i-- > 0;)
        next_marker[i] = marker_of[i] >= 0 ? marker_of[i] : next_marker[i + 1];
    const std::vector<double> gaps = same_key_gaps(p);
    std::vector<Pair> out;
    size_t q = 0;
    long previous_marker = -1;
    for (size_t i = 0; i < p.t.size(); ++i) {
        if (marker_of[i] >= 0) {
            out.push_back(pairs[q++]);
            previous_marker = marker_of[i];
            continue;
        }
        const double reach = std::min(LATE_MAX_S, LATE_GAP_SHARE * gaps[i]);
        if (p.code_key[i] == 0 || reach <= tol)
            continue;
        for (size_t k = 0; k < p.part_first.size(); ++k) {
            const int part = static_cast<int>(k);
            const double predicted = model.has_part[k] ? model.predict(p.t[i], part) : 0;
            if (!model.has_part[k] || !inside_part(p, part, predicted, tol))
                continue;
            long found = -1;
            const auto after = markers_between(p, p.part_begin[k], p.part_stop[k], predicted + tol,
                                               predicted + reach);
            for (size_t j = after.first; j < after.second && found < 0; ++j)
                if (p.r[j] > predicted + tol && p.marker_key[j] == p.code_key[i] && !taken[j])
                    found = static_cast<long>(j);
            if (found < 0)
                continue;
            const double late = p.r[found] - predicted;
            const auto around = markers_between(p, p.part_begin[k], p.part_stop[k],
                                                predicted - late, predicted + late);
            bool nearer = false;
            for (size_t j = around.first; j < around.second; ++j)
                nearer |= static_cast<long>(j) != found && p.marker_key[j] == p.code_key[i] &&
                          std::fabs(p.r[j] - predicted) <= late;
            if (nearer || found <= previous_marker || found >= next_marker[i + 1])
                continue;
            out.push_back({i, static_cast<size_t>(found), true});
            taken[found] = 1;
            previous_marker = found;
            break;
        }
    }
    return out;
}

// Each code still lost: the nearest unmatched marker of its key within STRAY_S of
// `line`'s time, as CodeOutcome::stray.
void find_strays(const Problem &p, const std::vector<char> &matched, const ClockModel &line,
                 SyncResult &result) {
    for (size_t i = 0; i < p.t.size(); ++i) {
        CodeOutcome &code = result.codes[p.code_input[i]];
        if (code.status == CodeStatus::matched || p.code_key[i] == 0)
            continue;
        double best = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < p.part_first.size(); ++k) {
            const int part = static_cast<int>(k);
            if (!line.has_part[k])
                continue;
            const double predicted = line.predict(p.t[i], part);
            if (!inside_part(p, part, predicted, STRAY_S))
                continue;
            const auto near = markers_between(p, p.part_begin[k], p.part_stop[k],
                                              predicted - STRAY_S, predicted + STRAY_S);
            for (size_t j = near.first; j < near.second; ++j) {
                const double off = p.r[j] - predicted;
                if (!matched[j] && p.marker_key[j] == p.code_key[i] && std::fabs(off) < best) {
                    best = std::fabs(off);
                    code.stray = static_cast<long>(p.marker_input[j]);
                    code.stray_ms = off * 1e3;
                }
            }
        }
    }
}

ClockBend measure_bend(const Problem &p, const std::vector<Pair> &pairs, const ClockModel &line,
                       int parts) {
    ClockBend bend;
    if (pairs.size() < BEND_MIN_MATCHES ||
        p.t[pairs.back().code] - p.t[pairs.front().code] < BEND_MIN_SPAN_S)
        return bend;
    bend.measured = true;
    std::vector<ClockPoint> residuals;
    for (const ClockPoint &q : points_of(p, pairs))
        residuals.push_back({q.t, q.t + q.r - line.predict(q.t, q.part), 0});
    const ClockModel curve = fit_clock(residuals, 1, ClockShape::curve, sigma_floor(p.fs));
    std::vector<double> at = {-1, 0, 1};
    if (curve.b2 != 0 && std::fabs(curve.b1 / (2 * curve.b2)) < 1)
        at.push_back(-curve.b1 / (2 * curve.b2));
    for (double u : at) {
        const double t = curve.centre + u * curve.scale;
        const double departure = (curve.predict(t, 0) - t) * 1e3;
        if (std::fabs(departure) > std::fabs(bend.curve_ms))
            bend.curve_ms = departure;
    }
    const std::vector<ClockPoint> points = points_of(p, pairs);
    const size_t half = points.size() / 2;
    const std::vector<ClockPoint> first(points.begin(), points.begin() + static_cast<long>(half));
    const std::vector<ClockPoint> second(points.begin() + static_cast<long>(half), points.end());
    const ClockModel a = fit_clock(first, parts, ClockShape::line, sigma_floor(p.fs));
    const ClockModel b = fit_clock(second, parts, ClockShape::line, sigma_floor(p.fs));
    bend.first_half_drift_ppm = (a.rate(0) - 1) * 1e6;
    bend.second_half_drift_ppm = (b.rate(0) - 1) * 1e6;
    bend.change_ppm = bend.second_half_drift_ppm - bend.first_half_drift_ppm;
    bend.change_se_ppm = std::hypot(a.slope_se, b.slope_se) * 1e6;
    bend.notable = std::fabs(bend.change_ppm) > BEND_CHANGE_SES * bend.change_se_ppm &&
                   std::fabs(bend.curve_ms) > 0.5e3 / p.fs;
    return bend;
}

// Fills `result` from the final pairs (the late ones among them) and line.
void report(const Problem &p, const std::vector<Pair> &pairs, const ClockModel &line,
            SyncResult &result) {
    const int parts = static_cast<int>(p.part_first.size());
    const std::vector<char> matched = matched_flags(p, pairs);
    double square_sum = 0;
    for (const Pair &q : pairs) {
        const int part = p.marker_part[q.marker];
        const double residual_ms = (p.r[q.marker] - line.predict(p.t[q.code], part)) * 1e3;
        CodeOutcome &code = result.codes[p.code_input[q.code]];
        code.status = CodeStatus::matched;
        code.marker = static_cast<long>(p.marker_input[q.marker]);
        code.residual_ms = residual_ms;
        code.late = q.late;
        code.in_recording = true;
        code.segment = part;
        result.codes_late += q.late;
        MarkerOutcome &marker = result.markers[p.marker_input[q.marker]];
        marker.status = MarkerStatus::matched;
        marker.code = static_cast<long>(p.code_input[q.code]);
        marker.residual_ms = residual_ms;
        marker.late = q.late;
        square_sum += q.late ? 0 : residual_ms * residual_ms;
        result.residual_max_ms = std::max(result.residual_max_ms, std::fabs(residual_ms));
        SegmentClock &segment = result.segments[part];
        if (segment.matched++ == 0)
            segment.first_time_s = p.t[q.code];
        segment.last_time_s = p.t[q.code];
    }
    result.codes_matched = pairs.size();
    result.codes_lost = result.codes.size() - pairs.size();
    if (pairs.size() > result.codes_late)
        result.residual_rms_ms =
            std::sqrt(square_sum / static_cast<double>(pairs.size() - result.codes_late));
    result.drift_ppm = (line.rate(0) - 1) * 1e6;
    bool first = true;
    for (int k = 0; k < parts; ++k) {
        SegmentClock &segment = result.segments[k];
        segment.fitted = segment.matched > 0;
        if (!segment.fitted)
            continue;
        segment.offset_s = line.predict(0, k);
        if (first)
            result.offset_s = segment.offset_s;
        first = false;
    }
    for (size_t i = 0; i < p.t.size(); ++i) {
        CodeOutcome &code = result.codes[p.code_input[i]];
        if (code.status == CodeStatus::matched)
            continue;
        const RecordingTime at = recording_time(result, p.t[i]);
        code.in_recording = at.inside;
        code.segment = at.inside ? at.segment : -1;
    }
    if (line.fitted)
        find_strays(p, matched, line, result);
    const std::vector<char> beside = beside_matched(p, matched);
    for (size_t j = 0; j < p.r.size(); ++j) {
        if (matched[j])
            continue;
        MarkerOutcome &marker = result.markers[p.marker_input[j]];
        if (p.held_high != 0 && (p.marker_code[j] & ~p.held_high) == 0) {
            marker.status = MarkerStatus::extra_held_line;
            ++result.extra_held_line;
        } else if (beside[j]) {
            marker.status = MarkerStatus::extra_bounce;
            ++result.extra_bounce;
        } else {
            marker.status = MarkerStatus::extra_unknown;
            ++result.extra_unknown;
        }
    }
    Share share;
    for (int k = 0; k < parts; ++k) {
        if (!result.segments[k].fitted)
            continue;
        const Share part = matched_share(p, matched, p.part_begin[k], p.part_stop[k],
                                         line.predict(p.t.front(), k) - RUN_MARGIN_S,
                                         line.predict(p.t.back(), k) + RUN_MARGIN_S);
        share.hits += part.hits;
        share.carrying += part.carrying;
    }
    result.score = share.of();
    std::vector<Pair> on_time;
    for (const Pair &q : pairs)
        if (!q.late)
            on_time.push_back(q);
    result.bend = measure_bend(p, on_time, line, parts);
}

} // namespace

const char *status_name(CodeStatus status) {
    return status == CodeStatus::matched ? "matched" : "lost";
}

const char *status_name(MarkerStatus status) {
    switch (status) {
    case MarkerStatus::matched:
        return "matched";
    case MarkerStatus::extra_bounce:
        return "extra_bounce";
    case MarkerStatus::extra_held_line:
        return "extra_held_line";
    case MarkerStatus::extra_unknown:
        break;
    }
    return "extra_unknown";
}

SyncResult match_markers(const std::vector<SentCode> &sent, const MarkerTrack &track) {
    SyncResult result;
    result.sampling_frequency = track.sampling_frequency;
    result.codes.resize(sent.size());
    result.markers.resize(track.markers.size());
    if (!(track.sampling_frequency > 0) || !std::isfinite(track.sampling_frequency)) {
        result.codes_lost = sent.size();
        result.extra_unknown = track.markers.size();
        return result;
    }
    const Problem p = prepare(sent, track);
    const int parts = static_cast<int>(p.part_first.size());
    for (int k = 0; k < parts; ++k) {
        SegmentClock segment;
        segment.first_sample = p.part_first[k];
        segment.end_sample =
            p.part_end[k] == std::numeric_limits<int64_t>::max() ? -1 : p.part_end[k];
        result.segments.push_back(segment);
    }
    for (size_t j = 0; j < p.r.size(); ++j)
        result.markers[p.marker_input[j]].segment = p.marker_part[j];
    result.held_high_mask = p.held_high;
    result.held_low_mask = p.held_low;

    // Each segment on its own, the drift unknown.
    std::vector<PartFit> fits(parts);
    std::vector<Pair> pairs;
    if (!p.t.empty())
        for (int k = 0; k < parts; ++k)
            fits[k] = fit_part(p, k, 1, SEED_JITTER_S + TOLERANCE_SAMPLES / p.fs, MAX_DRIFT,
                               SEED_STRETCH_S, MIN_SEED_VOTES);
    for (const PartFit &fit : fits)
        if (accepted(fit, MIN_PART_MATCHES))
            pairs.insert(pairs.end(), fit.pairs.begin(), fit.pairs.end());
    if (pairs.empty()) {
        report(p, {}, ClockModel{}, result);
        return result;
    }

    // The segments left over, seeded again with the drift the others give.
    ClockModel line = fit_clock(points_of(p, pairs), parts, ClockShape::line, sigma_floor(p.fs));
    for (int k = 0; k < parts; ++k) {
        if (accepted(fits[k], MIN_PART_MATCHES))
            continue;
        const PartFit fit = fit_part(p, k, line.rate(0), tolerance_for(line.sigma, p.fs),
                                     std::max(SLOPE_SE_MARGIN * line.slope_se, MIN_SLOPE_MARGIN),
                                     RESEED_STRETCH_S, MIN_RESEED_VOTES);
        if (accepted(fit, MIN_RESEED_MATCHES))
            pairs.insert(pairs.end(), fit.pairs.begin(), fit.pairs.end());
    }

    // Every marker against the joint clock (the residuals' curve followed, so that a drift
    // that changes keeps the tolerance tight), twice; then the straight line reported,
    // fitted before the late deliveries are looked for against the same curve.
    ClockModel trend;
    for (int round = 0; round < 2; ++round) {
        trend = fit_clock(points_of(p, pairs), parts, ClockShape::curve, sigma_floor(p.fs));
        result.tolerance_ms = tolerance_for(trend.sigma, p.fs) * 1e3;
        pairs = rematch(p, trend, result.tolerance_ms / 1e3);
        if (pairs.empty())
            break;
    }
    line = fit_clock(points_of(p, pairs), parts, ClockShape::line, sigma_floor(p.fs));
    result.matched = !pairs.empty();
    if (result.matched)
        pairs = late_pairs(p, pairs, trend, result.tolerance_ms / 1e3);
    report(p, pairs, line, result);
    return result;
}

RecordingTime recording_time(const SyncResult &sync, double t) {
    RecordingTime at;
    if (!sync.matched || !(sync.sampling_frequency > 0))
        return at;
    const double rate = 1 + sync.drift_ppm * 1e-6;
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < sync.segments.size(); ++k) {
        const SegmentClock &g = sync.segments[k];
        if (!g.fitted)
            continue;
        const double seconds = g.offset_s + rate * t;
        const double s = seconds * sync.sampling_frequency;
        const double first = static_cast<double>(g.first_sample);
        const double end = g.end_sample < 0 ? std::numeric_limits<double>::infinity()
                                            : static_cast<double>(g.end_sample);
        const double distance = s < first ? first - s : s >= end ? s - end + 1 : 0;
        if (distance < nearest) {
            nearest = distance;
            at.mapped = true;
            at.inside = distance == 0;
            at.segment = static_cast<int>(k);
            at.seconds = seconds;
            at.sample = static_cast<int64_t>(std::llround(s));
        }
        if (distance == 0)
            break;
    }
    return at;
}

SubjectChoice choose_subject(const std::vector<std::vector<SentCode>> &subjects,
                             const MarkerTrack &track) {
    SubjectChoice choice;
    std::vector<SyncResult> results;
    for (size_t s = 0; s < subjects.size(); ++s) {
        results.push_back(match_markers(subjects[s], track));
        choice.scores.push_back({s, results.back().score, results.back().codes_matched});
    }
    const auto qualifies = [](const SubjectScore &s) {
        return s.matched >= MIN_SUBJECT_MATCHES && s.score >= MIN_SUBJECT_SCORE;
    };
    std::stable_sort(choice.scores.begin(), choice.scores.end(),
                     [&](const SubjectScore &a, const SubjectScore &b) {
                         if (qualifies(a) != qualifies(b))
                             return qualifies(a);
                         return a.score > b.score;
                     });
    if (choice.scores.empty() || !qualifies(choice.scores[0]))
        return choice;
    const SubjectScore &top = choice.scores[0];
    const bool clear = choice.scores.size() < 2 || !qualifies(choice.scores[1]) ||
                       top.score - choice.scores[1].score >= SUBJECT_MARGIN;
    choice.verdict = clear ? SubjectVerdict::clear : SubjectVerdict::ambiguous;
    choice.best = static_cast<long>(top.subject);
    choice.sync = std::move(results[top.subject]);
    return choice;
}

} // namespace eeg
