// The analysis program's figures, drawn with cairo (one drawing written as PNG and as
// SVG): a learning curve per subject, trials to criterion across subjects, and the
// recovery's true-against-recovered scatter plots.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/figure_series.h"
#include "analyse/report/recovery_scatter.h"

// Draws `subject`'s learning curve to `png_path` and `svg_path`: per trial, correct or
// wrong, a moving accuracy line, the probability of a press for each of the phase's two
// pictures, phase boundaries marked and labelled, chance marked; the response times of
// the presses in a second panel. Returns false (and leaves no partial file) when
// either file cannot be written.
// The accuracy is the share correct of the last 8 trials of the same phase; a picture's
// press rate the share of its last 4 presentations in the phase that drew a press
// (analyse/report/plot_layout.h holds the windows and the figure's layout). `subject` is
// 8-bit text, shown as ISO 8859-1. The same trials always give the same bytes.
bool draw_learning_curve(const std::string &subject, const std::vector<PlotTrial> &trials,
                         const std::string &png_path, const std::string &svg_path);

// Draws trials to criterion per phase, one dot per subject and the median, to
// `png_path` and `svg_path`. Returns false (and leaves no partial file) when either
// file cannot be written. Phases are shown in the order given, named by their label
// (REV with its phase index, number - 1); a phase with no subjects shows no median.
bool draw_group_trials_to_criterion(const std::vector<PlotPhase> &phases,
                                    const std::string &png_path, const std::string &svg_path);

// Draws true against recovered values of one parameter (one dot per simulated subject,
// an open ring where the fit sits on a bound, the identity line, r with its interval and
// the fits on a bound below the title) to `png_path` and `svg_path`, on logarithmic axes
// for a scale parameter. Returns false (and leaves no partial file) when either file
// cannot be written. The same scatter always gives the same bytes.
bool draw_recovery_scatter(const RecoveryScatter &scatter, const std::string &png_path,
                           const std::string &svg_path);
