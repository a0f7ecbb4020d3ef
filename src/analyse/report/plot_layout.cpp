// The figures' geometry and the learning curve's series: panel boxes, scales, phase
// spans and names, moving accuracy and press rates, jitter and medians.
#include "analyse/report/plot_layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

namespace plot_layout {

// Learning curve panels: a title and two rows of phase names above, the legend to the
// right, the trial axis below.
static const Box CURVE_PANEL = {90, 100, 880, 390};
static const Box TIMES_PANEL = {90, 530, 880, 180};
// Group figure: the title above, the legend to the right, phase names and counts below.
static const Box GROUP_PLOT = {90, 70, 700, 420};
// Reversal-aligned accuracy: the title above, accuracy, then the subjects contributing,
// the trial axis below, the legend to the right.
static const Box ALIGNED_ACCURACY = {90, 70, 700, 400};
static const Box ALIGNED_COUNTS = {90, 510, 700, 120};

double nice_step(double range, int parts) {
    if (!(range > 0) || parts < 1)
        return 1;
    const double raw = range / parts;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double scaled = raw / magnitude;
    const double factor = scaled < 1.5 ? 1 : scaled < 3.5 ? 2 : scaled < 7.5 ? 5 : 10;
    return factor * magnitude;
}

CurveLayout curve_layout(const std::vector<PlotTrial> &trials) {
    int slowest = 0;
    for (const PlotTrial &trial : trials)
        if (trial.pressed)
            slowest = std::max(slowest, trial.response_time_ms);
    CurveLayout layout{CURVE_PANEL, TIMES_PANEL, static_cast<int>(trials.size()), 1000, 250};
    if (slowest > 0) {
        layout.time_step_ms = nice_step(slowest, 4);
        // a step or more above the slowest press plus a twentieth, so that no dot sits
        // on the panel's edge
        layout.time_max_ms = std::ceil(slowest * 1.05 / layout.time_step_ms) * layout.time_step_ms;
    }
    return layout;
}

double trial_x(const CurveLayout &layout, double trial) {
    const int count = std::max(layout.trial_count, 1);
    return layout.curve.left + (trial - 0.5) / count * layout.curve.width;
}

double proportion_y(const CurveLayout &layout, double proportion) {
    return layout.curve.bottom() -
           (proportion - PROPORTION_MIN) / (PROPORTION_MAX - PROPORTION_MIN) * layout.curve.height;
}

double time_y(const CurveLayout &layout, double ms) {
    return layout.times.bottom() - ms / layout.time_max_ms * layout.times.height;
}

std::string phase_name(const std::string &label, int phase_index) {
    return label == "REV" ? "REV " + std::to_string(phase_index) : label;
}

std::vector<PhaseSpan> phase_spans(const std::vector<PlotTrial> &trials) {
    std::vector<PhaseSpan> spans;
    for (size_t i = 0; i < trials.size(); ++i) {
        const int trial = static_cast<int>(i) + 1;
        if (i == 0 || trials[i].phase_index != trials[i - 1].phase_index)
            spans.push_back({trial, trial, phase_name(trials[i].label, trials[i].phase_index)});
        spans.back().last_trial = trial;
    }
    return spans;
}

std::vector<double> moving_accuracy(const std::vector<PlotTrial> &trials) {
    std::vector<double> accuracy(trials.size());
    for (const PhaseSpan &span : phase_spans(trials)) {
        for (int t = span.first_trial; t <= span.last_trial; ++t) {
            const int from = std::max(span.first_trial, t - ACCURACY_WINDOW + 1);
            int correct = 0;
            for (int u = from; u <= t; ++u)
                correct += trials[u - 1].correct;
            accuracy[t - 1] = static_cast<double>(correct) / (t - from + 1);
        }
    }
    return accuracy;
}

// A trial asks for a press when pressing was right or withholding was wrong.
static bool press_expected(const PlotTrial &trial) {
    return trial.pressed == trial.correct;
}

std::vector<PressRate> press_rates(const std::vector<PlotTrial> &trials) {
    std::vector<PressRate> rates(trials.size());
    std::map<int, bool> was_go; // per picture: go where it last appeared
    for (const PhaseSpan &span : phase_spans(trials)) {
        std::set<int> shown, go;
        for (int t = span.first_trial; t <= span.last_trial; ++t) {
            shown.insert(trials[t - 1].stimulus);
            if (press_expected(trials[t - 1]))
                go.insert(trials[t - 1].stimulus);
        }
        if (go.empty())
            for (int picture : shown)
                if (was_go[picture])
                    go.insert(picture);
        std::map<int, std::deque<bool>> recent; // per picture: its last presses, newest last
        for (int t = span.first_trial; t <= span.last_trial; ++t) {
            const PlotTrial &trial = trials[t - 1];
            std::deque<bool> &presses = recent[trial.stimulus];
            presses.push_back(trial.pressed);
            if (presses.size() > PRESS_WINDOW)
                presses.pop_front();
            const double count =
                static_cast<double>(std::count(presses.begin(), presses.end(), true));
            rates[t - 1] = {count / presses.size(), go.count(trial.stimulus) > 0};
        }
        for (int picture : shown)
            was_go[picture] = go.count(picture) > 0;
    }
    return rates;
}

// A layout of `count` columns whose values run from `lowest` to `highest`: from 0 (or
// below) to a step or more above the highest value.
// The scale of `count` columns of values from `lowest` to `highest`: steps of at least
// `smallest_step`, over at least ten of them.
static GroupLayout values_layout(double lowest, double highest, int count, double smallest_step) {
    const double step =
        std::max(smallest_step, nice_step(std::max(highest - lowest, 10.0 * smallest_step), 5));
    GroupLayout layout{GROUP_PLOT, count, 0, 0, step};
    layout.value_min = std::floor(lowest / step) * step;
    layout.value_max = std::max(step, std::ceil(highest / step) * step);
    return layout;
}

GroupLayout group_layout(const std::vector<PlotPhase> &phases) {
    int lowest = 0, highest = 0;
    for (const PlotPhase &phase : phases) {
        for (int value : phase.trials_to_criterion) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    return values_layout(lowest, highest, static_cast<int>(phases.size()), 1);
}

GroupLayout dots_layout(const DotFigure &figure) {
    double lowest = 0, highest = 0;
    for (const DotColumn &column : figure.columns) {
        for (double value : column.values) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    return values_layout(lowest, highest, static_cast<int>(figure.columns.size()),
                         figure.smallest_step);
}

double phase_x(const GroupLayout &layout, double phase) {
    const int count = std::max(layout.phase_count, 1);
    return layout.plot.left + (phase + 0.5) / count * layout.plot.width;
}

double value_y(const GroupLayout &layout, double value) {
    const double span = layout.value_max - layout.value_min;
    const double low = layout.value_min - VALUE_MARGIN * span;
    return layout.plot.bottom() -
           (value - low) / (span * (1 + 2 * VALUE_MARGIN)) * layout.plot.height;
}

double jitter(size_t subject) {
    // the golden ratio's fractional multiples spread evenly over [0, 1) in any number
    const double spread = std::fmod((subject + 0.5) * 0.6180339887498949, 1.0);
    return (spread - 0.5) * 0.6;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    if (values.size() % 2 == 1)
        return values[middle];
    return (*std::max_element(values.begin(), values.begin() + middle) + values[middle]) / 2;
}

AlignedLayout aligned_layout(const std::vector<AlignedCurve> &curves) {
    int trials = 1;
    long most = 1;
    for (const AlignedCurve &curve : curves) {
        trials = std::max(trials, static_cast<int>(curve.points.size()));
        for (const AlignedPoint &point : curve.points)
            most = std::max(most, point.subjects);
    }
    AlignedLayout layout{ALIGNED_ACCURACY, ALIGNED_COUNTS, trials, 0, 0};
    layout.count_step = std::max(1.0, nice_step(static_cast<double>(most), 3));
    layout.count_max = std::ceil(static_cast<double>(most) / layout.count_step) * layout.count_step;
    return layout;
}

double aligned_x(const AlignedLayout &layout, double trial) {
    return layout.accuracy.left + (trial - 0.5) / layout.trials * layout.accuracy.width;
}

double accuracy_y(const AlignedLayout &layout, double proportion) {
    return layout.accuracy.bottom() - proportion * layout.accuracy.height;
}

double count_y(const AlignedLayout &layout, double subjects) {
    return layout.counts.bottom() - subjects / layout.count_max * layout.counts.height;
}

} // namespace plot_layout
