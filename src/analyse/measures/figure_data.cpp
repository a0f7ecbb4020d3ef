// The figures' data: each subject's trials and phases taken in the order they ran,
// counted per phase and per trial since the phase began.
#include "analyse/measures/figure_data.h"

#include <algorithm>
#include <cmath>
#include <map>

// z for a two-sided 95 % interval.
constexpr double Z_95 = 1.959963984540054;

// Walks the trials in order with a phase cursor that only moves forward, so the trials of
// `measures.trials` must come grouped in the order of `measures.phases`; each plotted trial
// carries the one-based phase number `t.phase + 1` and the label of the phase the cursor rests on.
std::vector<PlotTrial> plot_trials(const AnalysedSubject &s) {
    std::vector<PlotTrial> trials;
    trials.reserve(s.subject.trials.size());
    size_t phase = 0;
    for (size_t i = 0; i < s.subject.trials.size(); ++i) {
        const Trial &t = s.subject.trials[i];
        while (s.measures.phases[phase].phase_index != s.measures.trials[i].phase_index)
            ++phase;
        trials.push_back({t.phase + 1, s.measures.phases[phase].label, t.stimulus, t.responded == 1,
                          t.correct, t.response_time_ms});
    }
    return trials;
}

// Each subject adds one trials-to-criterion value to every phase it has, so a phase's list holds
// one entry per subject that ran it; the map returns phases ordered by number, then label.
std::vector<PlotPhase> group_phases(const std::vector<AnalysedSubject> &subjects) {
    // by phase number and label: subjects of other layouts have other kinds of phase at
    // one number (practice extinction is phase 4 with one reversal, 6 with three)
    std::map<std::pair<int, std::string>, PlotPhase> by_number;
    for (const AnalysedSubject &s : subjects)
        for (const PhaseMeasures &p : s.measures.phases) {
            PlotPhase &phase = by_number[{p.phase_index + 1, p.label}];
            phase.number = p.phase_index + 1;
            phase.label = p.label;
            phase.trials_to_criterion.push_back(static_cast<int>(p.tally.trials_to_criterion));
        }
    std::vector<PlotPhase> phases;
    for (auto &entry : by_number)
        phases.push_back(std::move(entry.second));
    return phases;
}

// Only "REV" gets its index appended, since a layout can hold several reversals; for example,
// label "REV" at index 3 shows as "REV 3", and any other label is returned as it stands.
std::string shown_phase_name(const std::string &label, int phase_index) {
    return label == "REV" ? "REV " + std::to_string(phase_index) : label;
}

// The 95 % Wilson score interval of `correct` successes in `n` trials (n > 0).
static void wilson_interval(long correct, long n, double &low, double &high) {
    // Worked example: 8 correct of 10 gives p = 0.8, a centre of about 0.717 and a half-width of
    // about 0.227, so the interval is about 0.490 to 0.943.
    const double p = static_cast<double>(correct) / n, z2 = Z_95 * Z_95;
    const double centre = (p + z2 / (2.0 * n)) / (1 + z2 / n);
    const double half = Z_95 * std::sqrt(p * (1 - p) / n + z2 / (4.0 * n * n)) / (1 + z2 / n);
    // The clamps keep the bounds inside [0, 1].
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

// Practice, and the reversal phases: the REV phases after the first learning phase.
static bool aligned_phase(const PhaseMeasures &phase) {
    // A label starting with 'P' counts at any index, and one starting with 'R' counts only from
    // phase index 2 on.
    return phase.label[0] == 'P' || (phase.label[0] == 'R' && phase.phase_index >= 2);
}

std::vector<AlignedCurve> aligned_accuracy(const std::vector<AnalysedSubject> &subjects) {
    // per phase index: per trial since the phase began, subjects and correct answers
    std::map<int, std::vector<std::pair<long, long>>> counts;
    std::map<int, std::string> names;
    // Names are gathered per phase index from every subject, so if layouts differ, the last
    // subject seen sets the shown name.
    for (const AnalysedSubject &s : subjects) {
        std::vector<int> aligned; // this subject's phases that count (layouts differ)
        for (const PhaseMeasures &phase : s.measures.phases)
            if (aligned_phase(phase)) {
                names[phase.phase_index] = shown_phase_name(phase.label, phase.phase_index);
                aligned.push_back(phase.phase_index);
            }
        for (size_t i = 0; i < s.subject.trials.size(); ++i) {
            const TrialMeaning &m = s.measures.trials[i];
            if (std::find(aligned.begin(), aligned.end(), m.phase_index) == aligned.end())
                continue;
            auto &trials = counts[m.phase_index];
            // Grows the phase's list to the trial's one-based number so that slot `trial_in_phase
            // - 1` exists; for example, trial 12 grows the list to 12 slots.
            if (trials.size() < static_cast<size_t>(m.trial_in_phase))
                trials.resize(static_cast<size_t>(m.trial_in_phase));
            // `first` counts the subjects that reached this trial and `second` counts those who
            // answered it correctly.
            ++trials[m.trial_in_phase - 1].first;
            trials[m.trial_in_phase - 1].second += s.subject.trials[i].correct ? 1 : 0;
        }
    }
    std::vector<AlignedCurve> curves;
    // The map yields the curves in ascending phase index, and the points within a curve are
    // numbered from 1.
    for (const auto &[phase_index, trials] : counts) {
        AlignedCurve curve{phase_index, names[phase_index], {}};
        for (size_t t = 0; t < trials.size(); ++t) {
            auto [n, correct] = trials[t];
            AlignedPoint point{static_cast<int>(t) + 1, n, correct, 0, 0, 0};
            point.mean = static_cast<double>(correct) / n;
            wilson_interval(correct, n, point.low, point.high);
            curve.points.push_back(point);
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

// Each reversal phase yields two columns, its perseverative errors as series 0 and its regressive
// errors as series 1, with one value per subject that has that phase.
DotFigure reversal_errors_figure(const std::vector<AnalysedSubject> &subjects) {
    DotFigure figure{"Perseverative and regressive errors per reversal phase",
                     "Errors",
                     {"perseverative (P)", "regressive (R)"},
                     {},
                     "Phase",
                     1};
    std::map<int, std::pair<DotColumn, DotColumn>> by_phase;
    for (const AnalysedSubject &s : subjects)
        for (const PhaseMeasures &phase : s.measures.phases) {
            if (!phase.tally.has_reversal_phase)
                continue;
            auto &[perseverative, regressive] = by_phase[phase.phase_index];
            std::string name = shown_phase_name(phase.label, phase.phase_index);
            perseverative.name = name + " P";
            perseverative.series = 0;
            perseverative.values.push_back(static_cast<double>(phase.tally.perseverative_errors));
            regressive.name = name + " R";
            regressive.series = 1;
            regressive.values.push_back(static_cast<double>(phase.tally.regressive_errors));
        }
    // Columns come out as P then R for each phase index in ascending order, which keeps the two
    // series of a phase side by side.
    for (auto &[index, pair] : by_phase) {
        figure.columns.push_back(std::move(pair.first));
        figure.columns.push_back(std::move(pair.second));
    }
    return figure;
}

// Columns of one name (practice extinction or extinction at different phase numbers in
// different layouts) get their phase number after the name; `numbers` by column.
static void tell_apart(std::vector<DotColumn> &columns, const std::vector<int> &numbers) {
    std::map<std::string, int> uses;
    for (const DotColumn &column : columns)
        ++uses[column.name];
    for (size_t i = 0; i < columns.size(); ++i)
        if (uses[columns[i].name] > 1)
            columns[i].name += " (" + std::to_string(numbers[i]) + ")";
}

// Works on a copy. After nth_element, every element before `middle` is no greater than
// `values[middle]`, so for an even count the largest of them is the lower middle; for example, {4,
// 1, 3, 2} gives 3 at index 2 and a lower middle of 2, so the median is 2.5.
template <typename Number> static double median_in(std::vector<Number> values) {
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
    if (values.size() % 2 == 1)
        return values[middle];
    const Number lower =
        *std::max_element(values.begin(), values.begin() + static_cast<long>(middle));
    return (static_cast<double>(lower) + values[middle]) / 2;
}

double median_of(std::vector<int> values) {
    return median_in(std::move(values));
}

double median_of(std::vector<double> values) {
    return median_in(std::move(values));
}

DotFigure go_times_figure(const std::vector<AnalysedSubject> &subjects) {
    DotFigure figure{"Response time of correct go trials per phase (each subject's median)",
                     "Response time (ms)",
                     {},
                     {},
                     "Phase",
                     1};
    // The key holds the zero-based phase index, and the number shown is the index plus 1.
    std::map<std::pair<int, std::string>, DotColumn> by_phase; // as group_phases
    for (const AnalysedSubject &s : subjects)
        for (const PhaseMeasures &phase : s.measures.phases) {
            // A subject with no correct go trials in a phase adds nothing to that column, so
            // columns can hold different counts of subjects.
            if (phase.tally.correct_go_times_ms.empty())
                continue;
            DotColumn &column = by_phase[{phase.phase_index, phase.label}];
            column.name = shown_phase_name(phase.label, phase.phase_index);
            column.values.push_back(median_of(phase.tally.correct_go_times_ms));
        }
    std::vector<int> numbers;
    for (auto &[key, column] : by_phase) {
        figure.columns.push_back(std::move(column));
        numbers.push_back(key.first + 1);
    }
    // This runs after all columns are placed, because equal names can come from different phase
    // numbers in different layouts.
    tell_apart(figure.columns, numbers);
    return figure;
}
