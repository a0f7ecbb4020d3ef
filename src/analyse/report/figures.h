// The painters of the analysis program's figures: each draws one figure onto a cairo
// context at its size in pixels (plot_layout.h), whatever the surface: an image for the
// PNG, SVG, or a part of a report page.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "analyse/measures/figure_series.h"
#include "analyse/report/recovery_scatter.h"
#include "analyse/report/residual_series.h"

// A model's press probability on each trial of a learning curve, and the model's name.
struct ModelCurve {
    std::string name; // empty: no model drawn
    std::vector<double> predicted;
};

// The learning curve of `subject` (see draw_learning_curve), CURVE_WIDTH x CURVE_HEIGHT;
// with `model` named (and a probability per trial), its press probability of each
// picture drawn over the press rates.
void paint_learning_curve(cairo_t *cr, const std::string &subject,
                          const std::vector<PlotTrial> &trials, const ModelCurve &model = {});

// Trials to criterion per phase (see draw_group_trials_to_criterion), GROUP_WIDTH x
// group_height.
void paint_group(cairo_t *cr, const std::vector<PlotPhase> &phases);

// Any dot figure (GROUP_WIDTH x dots_height): per column one mark per value (shaped and
// coloured by its series; a fit at a bound a cross of its own, named in the legend), the
// median across it, the column's name (a line a "\n") and count below, or where the
// names do not fit their columns, each name turned to read upwards.
void paint_dots(cairo_t *cr, const DotFigure &figure);

// The height of `figure` in pixels: GROUP_HEIGHT, or more where its column names, turned
// to read upwards, need the room.
int dots_height(const DotFigure &figure);
// The same for the group's trials to criterion.
int group_height(const std::vector<PlotPhase> &phases);

// The reversal-aligned accuracy (ALIGNED_WIDTH x ALIGNED_HEIGHT): per curve the mean and
// its 95 % band by trial since the phase began, and below the subjects contributing;
// curves told apart by colour, dashes and markers.
void paint_aligned_accuracy(cairo_t *cr, const std::vector<AlignedCurve> &curves);

// True against recovered values of one parameter (see draw_recovery_scatter),
// SCATTER_SIZE x SCATTER_SIZE.
void paint_recovery_scatter(cairo_t *cr, const RecoveryScatter &scatter);

// The line below the scatter's title: r with its 95 % interval, the subjects, and how
// many fits sit on a bound (drawn as open rings).
std::string recovery_scatter_note(const RecoveryScatter &scatter);

// An EEG recording's residuals (RESIDUAL_WIDTH x RESIDUAL_HEIGHT): each matched marker's
// distance from the clocks' line over the session (a segment each its own marker), the
// line at 0 and the matching's tolerance dashed about it, the codes lost as crosses along
// the bottom and the extra markers as triangles along the top.
void paint_residuals(cairo_t *cr, const ResidualSeries &series);
