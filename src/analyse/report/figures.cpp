// The painters of the learning curve, of trials to criterion across subjects and of the
// recovery's true-against-recovered scatter.
#include "analyse/report/figures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "analyse/report/drawing.h"
#include "analyse/report/plot_layout.h"

using namespace drawing;
using namespace plot_layout;

namespace {

// ---- learning curve ----

void draw_phase_boundaries(cairo_t *cr, const CurveLayout &layout,
                           const std::vector<PhaseSpan> &spans) {
    // A boundary is drawn only before the second and later phases, at half a trial before the
    // phase's first trial. A phase starting at trial 41 gets its line at 40.5, between trials 40
    // and 41. It runs through both the curve panel and the response-time panel.
    set_colour(cr, PHASE_BOUNDARY);
    cairo_set_line_width(cr, BOUNDARY_LINE);
    for (size_t i = 1; i < spans.size(); ++i) {
        const double x = trial_x(layout, spans[i].first_trial - 0.5);
        line(cr, x, layout.curve.top, x, layout.curve.bottom());
        line(cr, x, layout.times.top, x, layout.times.bottom());
    }
}

// The phases' names above the upper panel, each centred over its phase; a name that
// would run into the one before it goes to the upper row, and failing that is left out
// (a phase of a few trials among hundreds).
void draw_phase_names(cairo_t *cr, const CurveLayout &layout, const std::vector<PhaseSpan> &spans) {
    // Index 0 is the lower row, 10 above the curve panel, and index 1 the upper row, 30 above.
    // row_end holds the right edge of the last name placed in each row. It starts far to the left
    // so that the first name always fits the lower row.
    const double rows[2] = {layout.curve.top - 10, layout.curve.top - 30};
    double row_end[2] = {-1e9, -1e9};
    set_colour(cr, INK);
    for (const PhaseSpan &span : spans) {
        const double width = text_width(cr, span.name, TICK_SIZE);
        double centre =
            (trial_x(layout, span.first_trial - 0.5) + trial_x(layout, span.last_trial + 0.5)) / 2;
        // Clamping keeps the whole name inside the panel's width, so the first and last phases'
        // names are not cut off at the edges.
        centre = std::max(centre, layout.curve.left + width / 2);
        centre = std::min(centre, layout.curve.right() - width / 2);
        for (int row = 0; row < 2; ++row) {
            // The lower row is tried first, and a name needs a gap of more than 6 after the
            // previous name in a row. For example, if the last name ended at 200, a name starting
            // at 203 fails the lower row (203 is not above 206) and goes to the upper one. If both
            // rows are taken, the loop ends without drawing it.
            if (centre - width / 2 > row_end[row] + 6) {
                show_text(cr, centre, rows[row], span.name, TICK_SIZE, {0.5, 1}, true);
                row_end[row] = centre + width / 2;
                break;
            }
        }
    }
}

void draw_trial_marks(cairo_t *cr, const CurveLayout &layout,
                      const std::vector<PlotTrial> &trials) {
    set_colour(cr, TRIAL_MARK);
    cairo_set_line_width(cr, 1);
    // Entry i is trial i + 1 on the axis, since trials are counted from 1. Every tick goes into
    // one path, stroked once after the loop. Each tick spans 0.03 above and below the correct or
    // wrong level.
    for (size_t i = 0; i < trials.size(); ++i) {
        const double x = trial_x(layout, static_cast<double>(i + 1));
        const double mark = trials[i].correct ? CORRECT_MARK : WRONG_MARK;
        cairo_move_to(cr, x, proportion_y(layout, mark + 0.03));
        cairo_line_to(cr, x, proportion_y(layout, mark - 0.03));
    }
    cairo_stroke(cr);
    set_colour(cr, NOTE);
    // The two labels sit 6 to the right of the panel, level with the rows of ticks they name.
    show_text(cr, layout.curve.right() + 6, proportion_y(layout, CORRECT_MARK), "correct",
              NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, layout.curve.right() + 6, proportion_y(layout, WRONG_MARK), "wrong", NOTE_SIZE,
              LEFT_MIDDLE);
}

void draw_chance(cairo_t *cr, const CurveLayout &layout) {
    set_colour(cr, CHANCE);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, DASHED, 2, 0);
    // This is the proportion 0.5, the line a subject pressing at random would sit on.
    const double y = proportion_y(layout, 0.5);
    line(cr, layout.curve.left, y, layout.curve.right(), y);
    // Clearing the dash here keeps the strokes drawn after it solid.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// The pictures shown in phase `span`, in the order they first appeared.
std::vector<int> pictures_of(const std::vector<PlotTrial> &trials, const PhaseSpan &span) {
    // Trials are numbered from 1, so trial t is trials[t - 1]. A picture is added only the first
    // time find misses it. For example, stimuli 3, 5, 3, 7 give {3, 5, 7}.
    std::vector<int> pictures;
    for (int t = span.first_trial; t <= span.last_trial; ++t)
        if (std::find(pictures.begin(), pictures.end(), trials[t - 1].stimulus) == pictures.end())
            pictures.push_back(trials[t - 1].stimulus);
    return pictures;
}

// Each picture's press rate as a line through its presentations, one line per picture
// and phase; with few trials a dot marks each presentation.
void draw_press_rates(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                      const std::vector<PhaseSpan> &spans) {
    // rates holds one entry per trial, in the same order as trials. Dots are added only for runs
    // of at most 150 trials, where they stay apart.
    const std::vector<PressRate> rates = press_rates(trials);
    const bool dots = trials.size() <= 150;
    cairo_set_line_width(cr, PRESS_RATE_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const PhaseSpan &span : spans) {
        for (int picture : pictures_of(trials, span)) {
            // go ends up as the go_picture flag of the picture's last presentation in the phase,
            // and that flag chooses its colour and dash.
            bool go = false;
            // A fresh path per picture and phase keeps the line from joining the previous
            // picture's. The first line_to on an empty path only moves to the point.
            cairo_new_path(cr);
            for (int t = span.first_trial; t <= span.last_trial; ++t) {
                if (trials[t - 1].stimulus != picture)
                    continue;
                go = rates[t - 1].go_picture;
                cairo_line_to(cr, trial_x(layout, t), proportion_y(layout, rates[t - 1].rate));
            }
            set_colour(cr, go ? GO_PICTURE : NO_GO_PICTURE);
            // A dash count of 0 gives a solid line for the go picture. The two-entry DASHED
            // pattern is used for the no-go picture.
            cairo_set_dash(cr, DASHED, go ? 0 : 2, 0); // dashed in black and white too
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            if (!dots)
                continue;
            // All of a picture's dots are gathered into one path and filled together afterwards.
            for (int t = span.first_trial; t <= span.last_trial; ++t)
                if (trials[t - 1].stimulus == picture)
                    dot(cr, trial_x(layout, t), proportion_y(layout, rates[t - 1].rate), 2.5);
            cairo_fill(cr);
        }
    }
}

// A model's press probability on each trial (`predicted`, one per trial) as a line
// through each picture's presentations, one line per picture and phase, as the press
// rates are drawn.
void draw_predicted(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                    const std::vector<PhaseSpan> &spans, const std::vector<double> &predicted) {
    // predicted is read at t - 1 for each trial. The only caller in this file calls this only when
    // predicted has one value per trial.
    set_colour(cr, MODEL_LINE);
    cairo_set_line_width(cr, MODEL_PREDICTION_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The dash is set once for every prediction line and cleared only after the last one.
    cairo_set_dash(cr, DASH_DOT, static_cast<int>(std::size(DASH_DOT)), 0);
    for (const PhaseSpan &span : spans) {
        for (int picture : pictures_of(trials, span)) {
            cairo_new_path(cr);
            for (int t = span.first_trial; t <= span.last_trial; ++t)
                if (trials[t - 1].stimulus == picture)
                    cairo_line_to(cr, trial_x(layout, t), proportion_y(layout, predicted[t - 1]));
            cairo_stroke(cr);
        }
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

void draw_accuracy(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                   const std::vector<PhaseSpan> &spans) {
    // A new path per phase breaks the accuracy line at each phase boundary instead of joining
    // phases.
    const std::vector<double> accuracy = moving_accuracy(trials);
    set_colour(cr, INK);
    cairo_set_line_width(cr, ACCURACY_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const PhaseSpan &span : spans) {
        cairo_new_path(cr);
        for (int t = span.first_trial; t <= span.last_trial; ++t)
            cairo_line_to(cr, trial_x(layout, t), proportion_y(layout, accuracy[t - 1]));
        cairo_stroke(cr);
    }
    // Only the cap is put back to butt; later strokes would otherwise get round ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Response times of the presses: filled marks for correct presses, open ones for wrong,
// coloured by picture as the press rates are, circles for the go picture and squares for
// the no-go picture (so that print in black and white tells them apart too).
void draw_response_times(cairo_t *cr, const CurveLayout &layout,
                         const std::vector<PlotTrial> &trials) {
    const std::vector<PressRate> rates = press_rates(trials);
    // spacing is the panel width per trial; the max with 1 avoids dividing by zero when there are
    // no trials. The radius is 0.45 of the spacing, held between 1.5 and 3.5. On a width of 600,
    // 400 trials give a spacing of 1.5 and a radius of 1.5, while 50 trials give 12 and 3.5.
    const double spacing = layout.curve.width / std::max(layout.trial_count, 1);
    const double radius = std::max(1.5, std::min(3.5, spacing * 0.45));
    bool any = false;
    cairo_set_line_width(cr, 1.2);
    for (size_t i = 0; i < trials.size(); ++i) {
        // Trials without a press have no response time to place, so they are skipped and do not
        // count toward any.
        if (!trials[i].pressed)
            continue;
        any = true;
        const double x = trial_x(layout, static_cast<double>(i + 1));
        const double y = time_y(layout, trials[i].response_time_ms);
        const Colour &colour = rates[i].go_picture ? GO_PICTURE : NO_GO_PICTURE;
        marker_path(cr, rates[i].go_picture ? Marker::circle : Marker::square, x, y, radius);
        // A wrong press is filled white and outlined in the picture's colour, giving an open mark.
        // A correct press is filled and outlined in the same colour.
        set_colour(cr, trials[i].correct ? colour : WHITE);
        cairo_fill_preserve(cr);
        set_colour(cr, colour);
        cairo_stroke(cr);
    }
    // If not one trial was pressed, the empty lower panel gets a note in its centre instead.
    if (!any) {
        set_colour(cr, NOTE);
        show_text(cr, layout.times.left + layout.times.width / 2,
                  layout.times.top + layout.times.height / 2, "no presses", LABEL_SIZE, {0.5, 0.5});
    }
}

// The trial axis under two panels stacked on one trial scale: each panel's bottom line,
// ticks every `step` trials (from `step`, or from 1 where `from_one`) at x = to_x(trial)
// up to `trials`, labelled under `lower`, and `title` beneath.
void draw_trial_axis(cairo_t *cr, const Box &upper, const Box &lower, int trials, bool from_one,
                     const std::function<double(double)> &to_x, const std::string &title) {
    // The step is held to at least one trial, so the loop below always advances.
    const double step = std::max(1.0, nice_step(trials, 10));
    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    for (const Box *box : {&upper, &lower})
        line(cr, box->left, box->bottom(), box->right(), box->bottom());
    // With from_one, the ticks run 1, step, 2·step, and so on. With a step of 20 and 100 trials,
    // that gives 1, 20, 40, 60, 80, 100; without from_one it gives 20, 40, 60, 80, 100. With a
    // step of 1, the jump after 1 is skipped and the loop counts 1, 2, 3, and so on.
    const double first = from_one ? 1 : step;
    for (double trial = first; trial <= trials;
         trial = trial == 1 && step > 1 && from_one ? step : trial + step) {
        const double x = to_x(trial);
        for (const Box *box : {&upper, &lower})
            line(cr, x, box->bottom(), x, box->bottom() + TICK_LENGTH);
        show_text(cr, x, lower.bottom() + TICK_LENGTH + 4, number_text(trial), TICK_SIZE,
                  CENTRE_TOP);
    }
    // The title sits 36 below the lower panel, under the tick labels.
    show_text(cr, lower.left + lower.width / 2, lower.bottom() + 36, title, LABEL_SIZE, CENTRE_TOP);
}

// The legend beside the panels; `model` names the model whose press probability is drawn
// (empty: none is).
void draw_curve_legend(cairo_t *cr, const CurveLayout &layout, const std::string &model) {
    // The legend starts 22 to the right of the curve panel. Each y += row moves 24 down before its
    // row is drawn.
    const double x = layout.curve.right() + 22;
    double y = layout.curve.top + 60;
    const double row = 24;
    legend_row(cr, x, y, "accuracy", line_sample(cr, INK, ACCURACY_LINE));
    legend_row(cr, x, y += row, "press rate, go picture",
               line_sample(cr, GO_PICTURE, PRESS_RATE_LINE));
    legend_row(cr, x, y += row, "press rate, no-go picture",
               line_sample(cr, NO_GO_PICTURE, PRESS_RATE_LINE, DASHED, 2));
    legend_row(cr, x, y += row, "chance", line_sample(cr, CHANCE, 1, DASHED, 2));
    legend_row(cr, x, y += row, "phase boundary", [&](double sx, double sy) {
        set_colour(cr, PHASE_BOUNDARY);
        cairo_set_line_width(cr, BOUNDARY_LINE);
        line(cr, sx + 14, sy - 9, sx + 14, sy + 9);
    });
    // The model row appears only when a model name is passed. The painter passes an empty name
    // whenever no prediction was drawn.
    if (!model.empty())
        legend_row(cr, x, y += row, "p(press), model " + model,
                   line_sample(cr, MODEL_LINE, MODEL_PREDICTION_LINE, DASH_DOT,
                               static_cast<int>(std::size(DASH_DOT))));
    // what the lines are, in small print
    const char *const notes[] = {
        "Moving means within a phase:",    "accuracy over the last 8 trials,",
        "press rate over the picture's",   "last 4 presentations.",
        "In EXT, where no picture is go,", "blue is the former go picture.",
    };
    set_colour(cr, NOTE);
    // The small print starts a row and 4 below the last legend row, then runs 15 apart.
    y += row + 4;
    for (const char *note : notes)
        show_text(cr, x, y += 15, note, NOTE_SIZE, LEFT_MIDDLE);

    // The second group restarts at the response-time panel's top, so it lines up with that panel
    // however long the group above it is.
    y = layout.times.top + 40;
    legend_row(cr, x, y, "correct press", [&](double sx, double sy) {
        set_colour(cr, TRIAL_MARK);
        dot(cr, sx + 14, sy, 3.5);
        cairo_fill(cr);
    });
    legend_row(cr, x, y += row, "wrong press", [&](double sx, double sy) {
        set_colour(cr, TRIAL_MARK);
        cairo_set_line_width(cr, 1.2);
        dot(cr, sx + 14, sy, 3.5);
        cairo_stroke(cr);
    });
    set_colour(cr, NOTE);
    show_text(cr, x, y + row + 4, "Coloured by picture, as above:", NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, x, y + row + 19, "circles the go picture,", NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, x, y + row + 34, "squares the no-go picture.", NOTE_SIZE, LEFT_MIDDLE);
}

} // namespace

void paint_learning_curve(cairo_t *cr, const std::string &subject,
                          const std::vector<PlotTrial> &trials, const ModelCurve &model) {
    // Both the layout and the phase spans come from the trials. Every drawer below shares them, so
    // boundaries, lines and axes use one trial scale.
    const CurveLayout layout = curve_layout(trials);
    const std::vector<PhaseSpan> spans = phase_spans(trials);
    // The drawing order sets what lies on top. Boundaries and chance are at the back, then the
    // trial ticks, the press rates, the accuracy and, last, the model line.
    set_colour(cr, WHITE);
    cairo_paint(cr);

    set_colour(cr, INK);
    show_text(cr, layout.curve.left, 34, "Learning curve of subject " + subject, TITLE_SIZE,
              LEFT_BASELINE, true);
    draw_phase_boundaries(cr, layout, spans);
    draw_phase_names(cr, layout, spans);
    draw_chance(cr, layout);
    draw_trial_marks(cr, layout, trials);
    draw_press_rates(cr, layout, trials, spans);
    draw_accuracy(cr, layout, trials, spans);
    // The prediction is drawn only with a model name and exactly one value per trial.
    // draw_predicted indexes predicted by trial, so a shorter vector would be read past its end.
    const bool predicted = !model.name.empty() && model.predicted.size() == trials.size();
    if (predicted)
        draw_predicted(cr, layout, trials, spans, model.predicted);
    left_axis(
        cr, layout.curve, 0, 1, 0.25, [&](double p) { return proportion_y(layout, p); },
        "Proportion");
    draw_response_times(cr, layout, trials);
    left_axis(
        cr, layout.times, 0, layout.time_max_ms, layout.time_step_ms,
        [&](double ms) { return time_y(layout, ms); }, "Response time (ms)");
    draw_trial_axis(
        cr, layout.curve, layout.times, layout.trial_count, false,
        [&](double trial) { return trial_x(layout, trial); }, "Trial (in the order run)");
    // Passing the name only when the prediction was drawn keeps the legend from listing a line
    // that is not on the page.
    draw_curve_legend(cr, layout, predicted ? model.name : "");
}

// ---- dot columns: trials to criterion, errors, response times across subjects ----

namespace {

// How each series of a dot figure is told apart, in colour and in black and white.
struct SeriesStyle {
    // These are the fill and outline colour of a series' marks, and their shape.
    Colour colour;
    Marker marker;
};
//  series                           colour          marker
const SeriesStyle SERIES_STYLES[] = {{GO_PICTURE, Marker::circle},
                                     {NO_GO_PICTURE, Marker::triangle}};

const SeriesStyle &series_style(int series) {
    // Series numbers wrap around the two styles: 0 is the circle, 1 the triangle, and 2 the circle
    // again.
    return SERIES_STYLES[static_cast<size_t>(series) % std::size(SERIES_STYLES)];
}

// Fills and outlines the path of the dots drawn so far in `style`'s colour.
void finish_dots(cairo_t *cr, const SeriesStyle &style) {
    // The whole column's marks form one path: filled at 0.45 opacity, then outlined at 0.9, so
    // overlapping marks stay visible.
    set_colour(cr, style.colour, 0.45);
    cairo_fill_preserve(cr);
    set_colour(cr, style.colour, 0.9);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

// The lines of a column's name: broken at each "\n".
std::vector<std::string> name_lines(const std::string &name) {
    // A name without breaks gives one line, and an empty name gives one empty line. A trailing
    // "\n" adds an empty last line.
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = name.find('\n', start);
        // When no break is left, a length of npos makes substr take the rest of the name.
        lines.push_back(name.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// The name on one line: its breaks made spaces.
std::string one_line(std::string name) {
    std::replace(name.begin(), name.end(), '\n', ' ');
    return name;
}

// How the column names stand under the plot: upright (a line a "\n", the count of values
// below) where every line fits its column, else turned to read upwards; `depth` is how far
// below the plot the names (and counts) reach.
struct NamesLayout {
    bool upright;
    double depth;
};
constexpr double NAME_LINE = 16;   // between the lines of an upright name
constexpr double NAMES_GAP = 21;   // from the names to the title of the columns below
constexpr double BOTTOM_ROOM = 25; // the title and a margin under it

// Measured on a surface of its own, so that the painter on any surface and dots_height
// come to the same layout.
NamesLayout names_layout(const GroupLayout &layout, const DotFigure &figure) {
    // The 1-by-1 image surface exists only to measure text; both it and its context are destroyed
    // before returning.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *cr = cairo_create(surface);
    // Each column gets an equal share of the plot's width, one per phase; the max with 1 avoids
    // dividing by zero.
    const double column_width = layout.plot.width / std::max(layout.phase_count, 1);
    bool upright = true;
    size_t lines = 1;
    double longest = 0;
    for (const DotColumn &column : figure.columns) {
        for (const std::string &line : name_lines(column.name))
            upright = upright && text_width(cr, line, TICK_SIZE, true) <= column_width - 4;
        // lines is the most lines any single name has. longest is the widest name written on one
        // line, which is what a turned name measures.
        lines = std::max(lines, name_lines(column.name).size());
        longest = std::max(longest, text_width(cr, one_line(column.name), TICK_SIZE, true));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Upright depth runs down through the tick, the first name line and each extra line to the
    // count below, plus 12 for the count. Names of up to two lines give TICK_LENGTH + 24 + 16 +
    // 12. A turned name reaches down by its own width, so its depth is the tick, a gap of 4 and
    // the longest name.
    if (upright)
        return {true, TICK_LENGTH + 24 + NAME_LINE * (lines - 1) + 12};
    return {false, TICK_LENGTH + 4 + longest};
}

// The column names under the plot, laid out as names_layout says.
void draw_column_names(cairo_t *cr, const GroupLayout &layout, const DotFigure &figure,
                       const NamesLayout &names) {
    const Box &plot = layout.plot;
    for (size_t i = 0; i < figure.columns.size(); ++i) {
        // Column i sits at phase position i, the same x its dots are jittered around in
        // paint_dots.
        const double x = phase_x(layout, static_cast<double>(i));
        set_colour(cr, INK);
        cairo_set_line_width(cr, AXIS_LINE);
        line(cr, x, plot.bottom(), x, plot.bottom() + TICK_LENGTH);
        const DotColumn &column = figure.columns[i];
        if (!names.upright) {
            // Turned names are rotated by -π/2 to read upwards. They have no count line under
            // them.
            show_text(cr, x, plot.bottom() + TICK_LENGTH + 4, one_line(column.name), TICK_SIZE,
                      {1, 0.5}, true, -M_PI / 2);
            continue;
        }
        const std::vector<std::string> lines = name_lines(column.name);
        for (size_t l = 0; l < lines.size(); ++l)
            show_text(cr, x, plot.bottom() + TICK_LENGTH + 5 + NAME_LINE * l, lines[l], TICK_SIZE,
                      CENTRE_TOP, true);
        set_colour(cr, NOTE);
        // The count goes under this name's last line, at the offset names_layout reserved. That
        // keeps it within the depth computed there.
        show_text(cr, x, plot.bottom() + TICK_LENGTH + 24 + NAME_LINE * (lines.size() - 1),
                  "n = " + std::to_string(column.values.size()), NOTE_SIZE, CENTRE_TOP);
    }
}

// Whether any value of `figure` is a fit at a bound.
bool any_at_bound(const DotFigure &figure) {
    // This is true as soon as one at_bound entry in any column is set; it decides whether the
    // legend gets a row for fits at a bound.
    for (const DotColumn &column : figure.columns)
        if (std::find(column.at_bound.begin(), column.at_bound.end(), true) !=
            column.at_bound.end())
            return true;
    return false;
}

// A fit at a bound: a cross, told from the series' filled marks in colour and shape.
void at_bound_mark(cairo_t *cr, double x, double y, double radius) {
    // The cross is stroked, not filled, in the no-go colour. Its outline shape is unlike every
    // series' mark.
    marker_path(cr, Marker::cross, x, y, radius);
    set_colour(cr, NO_GO_PICTURE);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
}

void draw_dots_legend(cairo_t *cr, const GroupLayout &layout, const DotFigure &figure) {
    const double x = layout.plot.right() + 22;
    double y = layout.plot.top + 20;
    // There is at least one legend row. With no series names, it reads "one subject" and shows
    // style 0.
    const size_t series = std::max<size_t>(figure.series.size(), 1);
    for (size_t i = 0; i < series; ++i, y += 24) {
        const std::string name = figure.series.empty() ? "one subject" : figure.series[i];
        legend_row(cr, x, y, name, [&](double sx, double sy) {
            marker_path(cr, series_style(static_cast<int>(i)).marker, sx + 14, sy, 4.5);
            finish_dots(cr, series_style(static_cast<int>(i)));
        });
    }
    // The row for fits at a bound is added only if some value is one, and it pushes the rows below
    // it down by 24.
    if (any_at_bound(figure)) {
        legend_row(cr, x, y, "fit at a bound",
                   [&](double sx, double sy) { at_bound_mark(cr, sx + 14, sy, 4.5); });
        y += 24;
    }
    legend_row(cr, x, y, "median", line_sample(cr, INK, 3));
    set_colour(cr, NOTE);
    if (!figure.series.empty())
        show_text(cr, x, y + 28, "One mark a subject.", NOTE_SIZE, LEFT_MIDDLE);
    // When series are named, an extra line comes first, so the two notes below move down from 28
    // to 43.
    const double notes = y + (figure.series.empty() ? 28 : 43);
    show_text(cr, x, notes, "Marks are spread sideways", NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, x, notes + 15, "so that equal values show.", NOTE_SIZE, LEFT_MIDDLE);
}

} // namespace

void paint_dots(cairo_t *cr, const DotFigure &figure) {
    const GroupLayout layout = dots_layout(figure);
    const Box &plot = layout.plot;
    set_colour(cr, WHITE);
    cairo_paint(cr);
    set_colour(cr, INK);
    show_text(cr, plot.left, 34, figure.title, TITLE_SIZE, LEFT_BASELINE, true);

    set_colour(cr, GRID);
    cairo_set_line_width(cr, 1);
    // The 1e-6 slack stops rounding in the repeated additions from dropping the top grid line, for
    // example when stepping by 0.1 up to 1.0.
    for (double v = layout.value_min; v <= layout.value_max + 1e-6; v += layout.value_step)
        line(cr, plot.left, value_y(layout, v), plot.right(), value_y(layout, v));

    for (size_t i = 0; i < figure.columns.size(); ++i) {
        const DotColumn &column = figure.columns[i];
        // Columns of more than 200 values get smaller marks, so they crowd less.
        const double radius = column.values.size() > 200 ? 2.5 : 4.5;
        // A value whose index lies beyond at_bound counts as not at a bound, so at_bound may be
        // shorter than values or empty.
        auto at_bound = [&](size_t v) { return v < column.at_bound.size() && column.at_bound[v]; };
        // The ordinary marks are gathered into one path, filled and outlined by finish_dots.
        // Crosses for fits at a bound come after, so they lie on top. Both kinds are shifted
        // sideways by jitter(s).
        for (size_t s = 0; s < column.values.size(); ++s)
            if (!at_bound(s))
                marker_path(cr, series_style(column.series).marker, phase_x(layout, i + jitter(s)),
                            value_y(layout, column.values[s]), radius);
        finish_dots(cr, series_style(column.series));
        for (size_t s = 0; s < column.values.size(); ++s)
            if (at_bound(s))
                at_bound_mark(cr, phase_x(layout, i + jitter(s)), value_y(layout, column.values[s]),
                              radius);
        // The median bar spans 0.38 of a column's spacing on each side. An empty column gets none,
        // so median is never called on no values.
        if (!column.values.empty()) {
            set_colour(cr, INK);
            const double y = value_y(layout, median(column.values));
            cairo_set_line_width(cr, 3);
            line(cr, phase_x(layout, i - 0.38), y, phase_x(layout, i + 0.38), y);
        }
    }
    // The names are laid out as names_layout decides. dots_height uses the same function and sum,
    // so the painted page and its reported height agree.
    const NamesLayout names = names_layout(layout, figure);
    draw_column_names(cr, layout, figure, names);

    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    line(cr, plot.left, plot.bottom(), plot.right(), plot.bottom());
    left_axis(
        cr, plot, layout.value_min, layout.value_max, layout.value_step,
        [&](double v) { return value_y(layout, v); }, figure.axis);
    set_colour(cr, INK);
    // The title of the columns sits below the names by their depth plus NAMES_GAP.
    show_text(cr, plot.left + plot.width / 2, plot.bottom() + names.depth + NAMES_GAP,
              figure.columns_axis, LABEL_SIZE, CENTRE_TOP);
    draw_dots_legend(cr, layout, figure);
}

// Trials to criterion per phase as a dot figure: a column a phase, named as the phase is
// shown (with its number where two layouts give one name two numbers).
static DotFigure group_figure(const std::vector<PlotPhase> &phases) {
    // The first pass counts how many phases share each shown name. The second appends the phase
    // number to any name used more than once: two phases both shown as X, numbered 3 and 5, become
    // "X (3)" and "X (5)". Every column is series 0.
    size_t subjects = 0;
    // The title is left empty until the largest number of values in any phase is known.
    DotFigure figure{"", "Trials to criterion", {}, {}};
    std::map<std::string, int> uses; // one name at two phase numbers: layouts differ
    for (const PlotPhase &phase : phases)
        ++uses[phase_name(phase.label, phase.number - 1)];
    for (const PlotPhase &phase : phases) {
        subjects = std::max(subjects, phase.trials_to_criterion.size());
        std::string name = phase_name(phase.label, phase.number - 1);
        if (uses[name] > 1)
            name += " (" + std::to_string(phase.number) + ")";
        figure.columns.push_back({name, 0,
                                  std::vector<double>(phase.trials_to_criterion.begin(),
                                                      phase.trials_to_criterion.end())});
    }
    // subjects is the most values in any one phase; one subject gives the singular "subject".
    figure.title = "Trials to criterion per phase (" + std::to_string(subjects) +
                   (subjects == 1 ? " subject)" : " subjects)");
    return figure;
}

void paint_group(cairo_t *cr, const std::vector<PlotPhase> &phases) {
    // The group figure is rebuilt from the phases on each call, so painting and group_height use
    // identical columns.
    paint_dots(cr, group_figure(phases));
}

int dots_height(const DotFigure &figure) {
    const GroupLayout layout = dots_layout(figure);
    // The height needed is the plot's bottom, the names' depth, the gap and the room for the
    // title. It is rounded up, and never less than GROUP_HEIGHT.
    const double needed =
        layout.plot.bottom() + names_layout(layout, figure).depth + NAMES_GAP + BOTTOM_ROOM;
    return std::max(GROUP_HEIGHT, static_cast<int>(std::ceil(needed)));
}

int group_height(const std::vector<PlotPhase> &phases) {
    return dots_height(group_figure(phases));
}

// ---- accuracy aligned to each reversal ----

namespace {

// How each curve is told apart: colour (Okabe and Ito's palette), dashes and markers.
struct CurveStyle {
    // dashes points to a cairo dash pattern of dash_count entries; nullptr with a count of 0 draws
    // a solid line.
    Colour colour;
    const double *dashes;
    int dash_count;
    Marker marker;
};
//  curve                          colour                  dashes        marker
const CurveStyle CURVE_STYLES[] = {{INK, nullptr, 0, Marker::circle},
                                   {GO_PICTURE, DASHED, 2, Marker::square},
                                   {NO_GO_PICTURE, DOTTED, 2, Marker::triangle},
                                   {{0.0, 0.620, 0.451}, DASH_DOT, 4, Marker::diamond},
                                   {{0.800, 0.475, 0.655}, nullptr, 0, Marker::cross},
                                   {{0.337, 0.706, 0.914}, DASHED, 2, Marker::circle},
                                   {{0.902, 0.624, 0.0}, DOTTED, 2, Marker::square}};

const CurveStyle &curve_style(size_t curve) {
    // Curves past the seventh reuse styles from the first, so the eighth curve looks like the
    // first.
    return CURVE_STYLES[curve % std::size(CURVE_STYLES)];
}

// One mark every this many trials, so that lines of many trials stay readable.
int marker_every(const AlignedLayout &layout) {
    // Twelve or fewer trials get a mark on every trial. For 30 trials, ceil(2.5) is 3, so marks
    // fall on trials 1, 4, 7 and so on.
    return std::max(1, static_cast<int>(std::ceil(layout.trials / 12.0)));
}

void stroke_in_style(cairo_t *cr, const CurveStyle &style, double width) {
    set_colour(cr, style.colour);
    cairo_set_line_width(cr, width);
    cairo_set_dash(cr, style.dashes, style.dash_count, 0);
    cairo_stroke(cr);
    // The dash is cleared after each stroke so that the marks and the next curve start solid.
    cairo_set_dash(cr, nullptr, 0, 0);
}

void draw_curve_marks(cairo_t *cr, const CurveStyle &style, double x, double y) {
    marker_path(cr, style.marker, x, y, 3.8);
    // The white fill hides the line behind the mark, leaving only its outline in the curve's
    // colour.
    set_colour(cr, WHITE);
    cairo_fill_preserve(cr);
    set_colour(cr, style.colour);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
}

void draw_aligned_curves(cairo_t *cr, const AlignedLayout &layout,
                         const std::vector<AlignedCurve> &curves) {
    // Every band is filled before any line, so no translucent band covers another curve's line.
    for (size_t c = 0; c < curves.size(); ++c) {
        const CurveStyle &style = curve_style(c);
        const std::vector<AlignedPoint> &points = curves[c].points;
        cairo_new_path(cr);
        // The path runs forward along the upper bounds and back along the lower ones. Closed, it
        // becomes the band between them, filled at 0.10 opacity.
        for (const AlignedPoint &p : points)
            cairo_line_to(cr, aligned_x(layout, p.trial), accuracy_y(layout, p.high));
        for (auto p = points.rbegin(); p != points.rend(); ++p)
            cairo_line_to(cr, aligned_x(layout, p->trial), accuracy_y(layout, p->low));
        cairo_close_path(cr);
        set_colour(cr, style.colour, 0.10);
        cairo_fill(cr);
    }
    for (size_t c = 0; c < curves.size(); ++c) {
        const CurveStyle &style = curve_style(c);
        cairo_new_path(cr);
        for (const AlignedPoint &p : curves[c].points)
            cairo_line_to(cr, aligned_x(layout, p.trial), accuracy_y(layout, p.mean));
        stroke_in_style(cr, style, 2);
        cairo_new_path(cr);
        // Each point gives a flat step from half a trial before to half a trial after it.
        // Consecutive steps are joined by vertical risers where the count of subjects changes.
        for (const AlignedPoint &p : curves[c].points) { // a step a trial
            cairo_line_to(cr, aligned_x(layout, p.trial - 0.5), count_y(layout, p.subjects));
            cairo_line_to(cr, aligned_x(layout, p.trial + 0.5), count_y(layout, p.subjects));
        }
        stroke_in_style(cr, style, 1.6);
        for (const AlignedPoint &p : curves[c].points)
            if ((p.trial - 1) % marker_every(layout) == 0)
                draw_curve_marks(cr, style, aligned_x(layout, p.trial), accuracy_y(layout, p.mean));
    }
}

void draw_aligned_axes(cairo_t *cr, const AlignedLayout &layout) {
    // A dashed line marks accuracy 0.5, as in the learning curve.
    set_colour(cr, CHANCE);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, DASHED, 2, 0);
    line(cr, layout.accuracy.left, accuracy_y(layout, 0.5), layout.accuracy.right(),
         accuracy_y(layout, 0.5));
    cairo_set_dash(cr, nullptr, 0, 0);
    left_axis(
        cr, layout.accuracy, 0, 1, 0.25, [&](double p) { return accuracy_y(layout, p); },
        "Accuracy");
    left_axis(
        cr, layout.counts, 0, layout.count_max, layout.count_step,
        [&](double n) { return count_y(layout, n); }, "Subjects");
    // Ticks count from trial 1, since these trials are counted from the phase's start or the
    // reversal.
    draw_trial_axis(
        cr, layout.accuracy, layout.counts, layout.trials, true,
        [&](double trial) { return aligned_x(layout, trial); },
        "Trial since the phase began (for REV: since the reversal)");
}

void draw_aligned_legend(cairo_t *cr, const AlignedLayout &layout,
                         const std::vector<AlignedCurve> &curves) {
    const double x = layout.accuracy.right() + 22;
    double y = layout.accuracy.top + 20;
    for (size_t c = 0; c < curves.size(); ++c, y += 24) {
        const CurveStyle &style = curve_style(c);
        // The number in brackets is the subject count at the curve's first point, and 0 for a
        // curve with no points.
        const long first = curves[c].points.empty() ? 0 : curves[c].points.front().subjects;
        legend_row(cr, x, y, curves[c].name + " (" + std::to_string(first) + ")",
                   [&](double sx, double sy) {
                       cairo_move_to(cr, sx, sy);
                       cairo_line_to(cr, sx + 28, sy);
                       stroke_in_style(cr, style, 2);
                       draw_curve_marks(cr, style, sx + 14, sy);
                   });
    }
    const char *const notes[] = {
        "Mean accuracy of the subjects",
        "that reached each trial of",
        "the phase (how many at its first",
        "trial in brackets); the band is",
        "its 95 % Wilson interval. Below:",
        "the subjects contributing.",
        "Chance dashed.",
    };
    set_colour(cr, NOTE);
    // The notes start 8 below the last curve row, then run 15 apart.
    y += 8;
    for (const char *note : notes)
        show_text(cr, x, y += 15, note, NOTE_SIZE, LEFT_MIDDLE);
}

} // namespace

void paint_aligned_accuracy(cairo_t *cr, const std::vector<AlignedCurve> &curves) {
    const AlignedLayout layout = aligned_layout(curves);
    set_colour(cr, WHITE);
    cairo_paint(cr);
    set_colour(cr, INK);
    show_text(cr, layout.accuracy.left, 34, "Accuracy after each reversal, and in practice",
              TITLE_SIZE, LEFT_BASELINE, true);
    // With no curves, a note fills the empty accuracy panel. The axes and legend are still drawn
    // after it.
    if (curves.empty()) {
        set_colour(cr, NOTE);
        show_text(cr, layout.accuracy.left + layout.accuracy.width / 2,
                  layout.accuracy.top + layout.accuracy.height / 2,
                  "no practice or reversal phase reached", LABEL_SIZE, {0.5, 0.5});
    }
    draw_aligned_curves(cr, layout, curves);
    draw_aligned_axes(cr, layout);
    draw_aligned_legend(cr, layout, curves);
}

// ---- recovery: true against recovered ----

namespace {

// The value as the scatter's axes place it: its natural logarithm for a scale parameter.
double scatter_value(const RecoveryScatter &scatter, double value) {
    // The logarithm of zero or a negative value is not finite. Such points are left out of the
    // range and not drawn.
    return scatter.log_scale ? std::log(value) : value;
}

// The range both axes share: every finite true and recovered value, a little margin
// around; [0, 1] when there is none.
void scatter_range(const RecoveryScatter &scatter, double &low, double &high) {
    // The range starts empty, from infinity down to minus infinity, and is widened only by finite
    // values.
    low = INFINITY;
    high = -INFINITY;
    for (const RecoveryPoint &p : scatter.points)
        for (double v : {scatter_value(scatter, p.truth), scatter_value(scatter, p.recovered)})
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    // If no value was finite, low is still above high, and the range falls back to [0, 1].
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // The margin is 5 % of the span, or 0.5 when every value is equal. Values from 2 to 12 give
    // [1.5, 12.5]; a single value of 3 gives [2.5, 3.5].
    const double margin = high > low ? (high - low) * 0.05 : 0.5;
    low -= margin;
    high += margin;
}

} // namespace

std::string recovery_scatter_note(const RecoveryScatter &scatter) {
    char r_text[96];
    // There are three cases: no correlation at all, a correlation with its interval, or a
    // correlation whose lower bound is not finite, shown without one.
    if (!std::isfinite(scatter.correlation))
        snprintf(r_text, sizeof r_text, "r n/a");
    else if (std::isfinite(scatter.r_low))
        snprintf(r_text, sizeof r_text, "r = %.2f, 95 %% interval %.2f to %.2f",
                 scatter.correlation, scatter.r_low, scatter.r_high);
    else
        snprintf(r_text, sizeof r_text, "r = %.2f, no interval", scatter.correlation);
    const long at_bound = std::count_if(scatter.points.begin(), scatter.points.end(),
                                        [](const RecoveryPoint &p) { return p.at_bound; });
    // A typical note reads "r = 0.87, 95 % interval 0.80 to 0.92, 40 subjects; open rings: 3 fits
    // on a bound". A single one is "1 fit".
    return std::string(r_text) + ", " + std::to_string(scatter.points.size()) + " subjects; " +
           (at_bound == 0 ? std::string("no fit on a bound")
                          : "open rings: " + std::to_string(at_bound) + " fit" +
                                (at_bound == 1 ? "" : "s") + " on a bound");
}

void paint_recovery_scatter(cairo_t *cr, const RecoveryScatter &scatter) {
    set_colour(cr, WHITE);
    cairo_paint(cr);
    const Box plot = {90, 60, SCATTER_SIZE - 120.0, SCATTER_SIZE - 140.0};
    double low = 0, high = 1;
    scatter_range(scatter, low, high);
    // Both axes map the same [low, high] range, so a perfect recovery falls on the diagonal. y is
    // measured up from the plot's bottom.
    const auto to_x = [&](double v) { return plot.left + (v - low) / (high - low) * plot.width; };
    const auto to_y = [&](double v) {
        return plot.bottom() - (v - low) / (high - low) * plot.height;
    };
    const double step = nice_step(high - low, 5);
    // first_tick is the smallest multiple of step at or above low: with low at -0.3 and a step of
    // 0.5, it is 0.
    const double first_tick = std::ceil(low / step) * step;
    const std::string name = (scatter.log_scale ? "log " : "") + scatter.parameter;

    set_colour(cr, INK);
    show_text(cr, SCATTER_SIZE / 2.0, 12, scatter.model + ": " + name + ", true against recovered",
              TITLE_SIZE, CENTRE_TOP, true);
    set_colour(cr, NOTE);
    show_text(cr, SCATTER_SIZE / 2.0, 38, recovery_scatter_note(scatter), NOTE_SIZE, CENTRE_TOP);
    set_colour(cr, CHANCE); // the identity: a perfect recovery
    cairo_set_line_width(cr, BOUNDARY_LINE);
    // The identity runs from (low, low) to (high, high), corner to corner of the shared range.
    line(cr, to_x(low), to_y(low), to_x(high), to_y(high));
    // filled dots for the estimates, open vermilion rings for the fits on a bound
    for (const bool bound : {false, true}) {
        // Estimates are 0.6 opaque, so overlapping dots show, while the rings are 0.9.
        set_colour(cr, bound ? NO_GO_PICTURE : GO_PICTURE, bound ? 0.9 : 0.6);
        cairo_set_line_width(cr, 1.5);
        for (const RecoveryPoint &p : scatter.points) {
            const double x = scatter_value(scatter, p.truth),
                         y = scatter_value(scatter, p.recovered);
            if (p.at_bound == bound && std::isfinite(x) && std::isfinite(y))
                dot(cr, to_x(x), to_y(y), bound ? 4.5 : 3.5);
        }
        if (bound)
            cairo_stroke(cr);
        else
            cairo_fill(cr);
    }
    left_axis(cr, plot, first_tick, high, step, to_y, "recovered " + name);
    bottom_axis(cr, plot, low, high, step, to_x, "true " + name);
}
