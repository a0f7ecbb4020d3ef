// The robust fit of torvex's clock against a recording's: matched (torvex time, recording
// time) pairs to one drift shared by the recording's segments and an offset per segment,
// optionally with a quadratic term (the drift changing over the session). Used by the
// marker matching; pure computation.
#pragma once

#include <cstddef>
#include <vector>

namespace eeg {

// One matched pair as the fit sees it.
struct ClockPoint {
    double t; // torvex time, s
    double r; // recording time, s from the first sample
    int part; // the segment it lies in, 0-based
};

enum class ClockShape { line, curve };

// r = t + intercept[part] + b1 * u + b2 * u^2, u = (t - centre) / scale: the drift and
// the curve are fitted on a centred, scaled time so that hours of session stay well
// conditioned.
struct ClockModel {
    bool fitted = false;
    std::vector<double> intercept; // per part; parts without points stay 0 (no line)
    std::vector<bool> has_part;    // the parts the fit had points in
    double b1 = 0, b2 = 0;         // b2 is 0 for a line
    double centre = 0, scale = 1;
    double sigma = 0;    // robust scale of the residuals (1.4826 MAD), s
    double slope_se = 0; // standard error of the drift, s/s

    // The recording time of torvex time `t` in `part` (a part the fit had).
    double predict(double t, int part) const;
    // Recording seconds per torvex second at `t` (the line's is the same everywhere).
    double rate(double t) const;
};

// Fits `points` (any order) over `parts` segments with Tukey's bisquare weights (starting
// from the median of slopes of pairs half a part apart and each part's median offset),
// `sigma_floor` the smallest scale the weights are cut at (the sample period's share: a
// set of residuals all on one sample must not give a zero scale). A curve needs ten
// points over at least a minute; with fewer it is fitted as a line. Returns an unfitted
// model for no points; with a single torvex time the drift is taken as 0.
ClockModel fit_clock(const std::vector<ClockPoint> &points, int parts, ClockShape shape,
                     double sigma_floor);

// The median of `values` (the mean of the middle two for an even count); 0 for none.
double median_value(std::vector<double> values);

} // namespace eeg
