// Where the analysis program's figures put things: their sizes, the panels, the mapping
// from trials and values to pixels, and the series a learning curve draws (moving
// accuracy, press rate per picture). The drawing and the tests that read its pixels
// back both go through these.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/figure_series.h"

namespace plot_layout {

// A rectangle in pixels (points in the SVG), y growing downwards.
struct Box {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// Sizes of the figures, in pixels.
constexpr int CURVE_WIDTH = 1200;
constexpr int CURVE_HEIGHT = 800;
constexpr int GROUP_WIDTH = 1000;
constexpr int GROUP_HEIGHT = 600;
// The recovery scatter plot, square.
constexpr int SCATTER_SIZE = 600;
constexpr int ALIGNED_WIDTH = 1000;
constexpr int ALIGNED_HEIGHT = 720;
// An EEG recording's residuals over the session.
constexpr int RESIDUAL_WIDTH = 1000;
constexpr int RESIDUAL_HEIGHT = 460;

// The moving accuracy is the share correct over the last ACCURACY_WINDOW trials of the
// same phase (fewer at a phase's start); the press rate of a picture is the share of its
// last PRESS_WINDOW presentations in the same phase that drew a press.
constexpr int ACCURACY_WINDOW = 8;
constexpr int PRESS_WINDOW = 4;

// The upper panel shows proportions from PROPORTION_MIN to PROPORTION_MAX; the marks of
// correct trials stand at CORRECT_MARK, those of wrong trials at WRONG_MARK.
constexpr double PROPORTION_MIN = -0.1;
constexpr double PROPORTION_MAX = 1.1;
constexpr double CORRECT_MARK = 1.05;
constexpr double WRONG_MARK = -0.05;

// A learning curve's panels and scales: trials 1..trial_count run left to right across
// both panels (trial k centred on trial_x(k), the boundary after trial k at
// trial_x(k + 0.5)); response times run from 0 to time_max_ms, a whole number of
// time_step_ms at least a twentieth above the slowest press (1000 ms when none).
struct CurveLayout {
    Box curve; // upper panel: correct or wrong, accuracy, press rates, chance
    Box times; // lower panel: response times of the presses
    int trial_count;
    double time_max_ms;
    double time_step_ms;
};

CurveLayout curve_layout(const std::vector<PlotTrial> &trials);
double trial_x(const CurveLayout &layout, double trial);
double proportion_y(const CurveLayout &layout, double proportion);
double time_y(const CurveLayout &layout, double ms);

// One phase's stretch of trials, 1-based and inclusive, in session order.
struct PhaseSpan {
    int first_trial;
    int last_trial;
    std::string name; // "PRC", "REV 1", "REV 2", .., "TEX", "EXT"
};

// The phases in the order the trials ran; a new span starts wherever phase_index
// changes from one trial to the next.
std::vector<PhaseSpan> phase_spans(const std::vector<PlotTrial> &trials);

// The name a phase is shown with: the label, with the phase's index after "REV" (the
// first discrimination phase is REV 1).
std::string phase_name(const std::string &label, int phase_index);

// Per trial, the moving accuracy after it (see ACCURACY_WINDOW).
std::vector<double> moving_accuracy(const std::vector<PlotTrial> &trials);

// Per trial, the press rate of the picture it showed, after it (see PRESS_WINDOW), and
// whether that picture is its phase's go picture: the one a press is right for, or, in a
// phase where no picture is (extinction), the one that was go where it last appeared.
struct PressRate {
    double rate;
    bool go_picture;
};
std::vector<PressRate> press_rates(const std::vector<PlotTrial> &trials);

// The group figure's plot area and scale: phase i (0-based, in the order given) is
// centred on phase_x(i), columns one unit wide; trials to criterion run from value_min
// to value_max in steps of value_step, with VALUE_MARGIN of that span to spare below and
// above, so that no mark at the lowest or highest value sits on an axis.
struct GroupLayout {
    Box plot;
    int phase_count;
    double value_min;
    double value_max;
    double value_step;
};

constexpr double VALUE_MARGIN = 0.04;

GroupLayout group_layout(const std::vector<PlotPhase> &phases);
// The same for any dot figure (GROUP_WIDTH x GROUP_HEIGHT): its columns in the order given.
GroupLayout dots_layout(const DotFigure &figure);
double phase_x(const GroupLayout &layout, double phase);
double value_y(const GroupLayout &layout, double value);

// Horizontal offset of the i-th subject's dot in its column, in column widths, within
// -0.3..0.3; the same for the same i on every run.
double jitter(size_t subject);

// The median of `values` (the mean of the middle two for an even count); 0 when empty.
double median(std::vector<double> values);

// The reversal-aligned accuracy figure (ALIGNED_WIDTH x ALIGNED_HEIGHT): accuracy above
// and the subjects contributing below, trials since the phase began 1..trials running
// left to right across both (trial t centred on aligned_x(t)); the counts from 0 to
// count_max in steps of count_step.
struct AlignedLayout {
    Box accuracy;
    Box counts;
    int trials;
    double count_max;
    double count_step;
};

AlignedLayout aligned_layout(const std::vector<AlignedCurve> &curves);
double aligned_x(const AlignedLayout &layout, double trial);
double accuracy_y(const AlignedLayout &layout, double proportion);
double count_y(const AlignedLayout &layout, double subjects);

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about `parts` parts.
double nice_step(double range, int parts);

} // namespace plot_layout
