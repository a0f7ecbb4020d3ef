// The series the analysis program's figures show, as plain data: a subject's trials
// for its learning curve, trials to criterion per phase, the reversal-aligned accuracy
// and the dot figures. measures/figure_data.cpp computes them; the painters in report/
// draw them.
#pragma once

#include <string>
#include <vector>

// One trial of a subject, in the order the trials ran.
struct PlotTrial {
    int phase_index;      // 0 practice .. extinction (the data file's PHASE + 1)
    std::string label;    // the phase's abbreviation: "PRC", "REV", "TEX" or "EXT"
    int stimulus;         // STIM, 0..5
    bool pressed;         // RESP 1
    bool correct;         // EVAL "COR"
    int response_time_ms; // RT; used only where pressed
};

// One phase of the group figure: its number as in the summary's rows (1 for
// practice), its abbreviation, and the trials to criterion of each subject that
// reached it.
struct PlotPhase {
    int number;
    std::string label;
    std::vector<int> trials_to_criterion;
};

// One point of the reversal-aligned accuracy curve: at `trial` (1 = the phase's first),
// `subjects` subjects had run that trial, `correct` of them answered right; `mean` is
// correct / subjects and `low`..`high` its 95 % Wilson score interval.
struct AlignedPoint {
    int trial;
    long subjects;
    long correct;
    double mean, low, high;
};

// One line of the reversal-aligned accuracy figure: a phase (practice or a reversal
// phase) over the subjects that reached it, by trial since the phase began.
struct AlignedCurve {
    int phase_index;  // the data file's PHASE + 1
    std::string name; // "PRC", "REV 2", ...
    std::vector<AlignedPoint> points;
};

// A column of a dot figure: one value per subject, and their median drawn across it.
struct DotColumn {
    std::string name;                // under the column; a "\n" breaks it into lines
    int series;                      // which of the figure's series: its marker and colour
    std::vector<double> values;      // one per subject
    std::vector<bool> at_bound = {}; // per value: a fit on a bound (drawn apart); empty: none
};

// A figure of dot columns: a title, the value axis' name, the series' names (for the
// legend; one series needs none), the columns in order and what they are.
struct DotFigure {
    std::string title;
    std::string axis;
    std::vector<std::string> series;
    std::vector<DotColumn> columns;
    std::string columns_axis = "Phase"; // under the column names
    // The value axis' smallest step: 1 for counts and milliseconds, a fraction for values
    // such as probabilities that span less than one.
    double smallest_step = 1;
};
