// The analysis program's figures, drawn with cairo (one drawing written as PNG and as
// SVG): a learning curve per subject and trials to criterion across subjects.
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
    std::string name;           // under the column
    int series;                 // which of the figure's series: its marker and colour
    std::vector<double> values; // one per subject
};

// A figure of dot columns: a title, the value axis' name, the series' names (for the
// legend; one series needs none) and the columns in order.
struct DotFigure {
    std::string title;
    std::string axis;
    std::vector<std::string> series;
    std::vector<DotColumn> columns;
};

// Draws `subject`'s learning curve to `png_path` and `svg_path`: per trial, correct or
// wrong, a moving accuracy line, the probability of a press for each of the phase's two
// pictures, phase boundaries marked and labelled, chance marked; the response times of
// the presses in a second panel. Returns false (and leaves no partial file) when
// either file cannot be written.
// The accuracy is the share correct of the last 8 trials of the same phase; a picture's
// press rate the share of its last 4 presentations in the phase that drew a press
// (analyse/plot_layout.h holds the windows and the figure's layout). `subject` is
// 8-bit text, shown as ISO 8859-1. The same trials always give the same bytes.
bool draw_learning_curve(const std::string &subject, const std::vector<PlotTrial> &trials,
                         const std::string &png_path, const std::string &svg_path);

// Draws trials to criterion per phase, one dot per subject and the median, to
// `png_path` and `svg_path`. Returns false (and leaves no partial file) when either
// file cannot be written. Phases are shown in the order given, named by their label
// (REV with its phase index, number - 1); a phase with no subjects shows no median.
bool draw_group_trials_to_criterion(const std::vector<PlotPhase> &phases,
                                    const std::string &png_path, const std::string &svg_path);
