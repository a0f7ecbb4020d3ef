// The painters of the learning curve and of trials to criterion across subjects.
#include "analyse/figures.h"

#include <algorithm>
#include <cmath>

#include "analyse/drawing.h"
#include "analyse/plot_layout.h"

using namespace drawing;
using namespace plot_layout;

namespace {

// ---- learning curve ----

void draw_phase_boundaries(cairo_t *cr, const CurveLayout &layout,
                           const std::vector<PhaseSpan> &spans) {
    set_colour(cr, PHASE_BOUNDARY);
    cairo_set_line_width(cr, BOUNDARY_LINE);
    // The loop starts at the second span, so n phases give n−1 lines. Each line sits half a trial
    // before its phase's first trial: a phase starting at trial 41 gets its line at 40.5, between
    // trials 40 and 41. The line is drawn in both panels.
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
    // There are two name rows above the upper panel, 10 and 30 units above its top, and the lower
    // row is tried first.
    const double rows[2] = {layout.curve.top - 10, layout.curve.top - 30};
    // Each row remembers where its last name ended. Starting far to the left means the first name
    // always fits in the lower row.
    double row_end[2] = {-1e9, -1e9};
    set_colour(cr, INK);
    for (const PhaseSpan &span : spans) {
        const double width = text_width(cr, span.name, TICK_SIZE);
        double centre =
            (trial_x(layout, span.first_trial - 0.5) + trial_x(layout, span.last_trial + 0.5)) / 2;
        // These two clamps keep a name inside the panel's width. For a name wider than the panel,
        // the second clamp wins and the name's right edge meets the panel's right edge.
        centre = std::max(centre, layout.curve.left + width / 2);
        centre = std::min(centre, layout.curve.right() - width / 2);
        for (int row = 0; row < 2; ++row) {
            // A name fits a row only if it starts at least 6 units after that row's last name. If
            // neither row has room, the loop ends without drawing, and the name is left out.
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
    for (size_t i = 0; i < trials.size(); ++i) {
        // Trial positions are 0-based here, but `trial_x` takes trial numbers from 1. So position
        // i is drawn at trial i+1, in line with the other painters.
        const double x = trial_x(layout, static_cast<double>(i + 1));
        const double mark = trials[i].correct ? CORRECT_MARK : WRONG_MARK;
        // Each trial gets a short vertical tick, 0.03 of the proportion scale above and below its
        // correct or wrong level. All ticks go into one path, which is stroked once after the
        // loop.
        cairo_move_to(cr, x, proportion_y(layout, mark + 0.03));
        cairo_line_to(cr, x, proportion_y(layout, mark - 0.03));
    }
    cairo_stroke(cr);
    set_colour(cr, NOTE);
    // The two tick rows are named in the right margin, 6 units past the panel.
    show_text(cr, layout.curve.right() + 6, proportion_y(layout, CORRECT_MARK), "correct",
              NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, layout.curve.right() + 6, proportion_y(layout, WRONG_MARK), "wrong", NOTE_SIZE,
              LEFT_MIDDLE);
}

void draw_chance(cairo_t *cr, const CurveLayout &layout) {
    set_colour(cr, CHANCE);
    cairo_set_line_width(cr, 1);
    // The dash is turned on only for the chance line and reset straight after, so every later
    // stroke starts solid.
    cairo_set_dash(cr, DASHED, 2, 0);
    const double y = proportion_y(layout, 0.5);
    line(cr, layout.curve.left, y, layout.curve.right(), y);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Each picture's press rate as a line through its presentations, one line per picture
// and phase; with few trials a dot marks each presentation.
void draw_press_rates(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                      const std::vector<PhaseSpan> &spans) {
    // `rates[t - 1]` belongs to trial t, as the other per-trial vectors here do.
    const std::vector<PressRate> rates = press_rates(trials);
    // Dots are added only when there are 150 trials or fewer.
    const bool dots = trials.size() <= 150;
    cairo_set_line_width(cr, PRESS_RATE_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const PhaseSpan &span : spans) {
        // Gathers the pictures shown in this phase, in the order they first appear, so each
        // picture gets its own line within the phase.
        std::vector<int> pictures;
        for (int t = span.first_trial; t <= span.last_trial; ++t)
            if (std::find(pictures.begin(), pictures.end(), trials[t - 1].stimulus) ==
                pictures.end())
                pictures.push_back(trials[t - 1].stimulus);
        for (int picture : pictures) {
            // `go` ends up as the value at the picture's last presentation in the phase. It picks
            // the colour and dash only after the whole path is built.
            bool go = false;
            // A fresh path for each picture and phase keeps lines from joining across pictures or
            // phase boundaries. The first `cairo_line_to` on an empty path acts as a move.
            cairo_new_path(cr);
            for (int t = span.first_trial; t <= span.last_trial; ++t) {
                if (trials[t - 1].stimulus != picture)
                    continue;
                go = rates[t - 1].go_picture;
                cairo_line_to(cr, trial_x(layout, t), proportion_y(layout, rates[t - 1].rate));
            }
            set_colour(cr, go ? GO_PICTURE : NO_GO_PICTURE);
            // A dash count of 0 turns dashing off, so go pictures are solid and no-go pictures
            // dashed.
            cairo_set_dash(cr, DASHED, go ? 0 : 2, 0); // dashed in black and white too
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            if (!dots)
                continue;
            // The dots reuse the colour just set. All dots of one picture are filled together.
            for (int t = span.first_trial; t <= span.last_trial; ++t)
                if (trials[t - 1].stimulus == picture)
                    dot(cr, trial_x(layout, t), proportion_y(layout, rates[t - 1].rate), 2.5);
            cairo_fill(cr);
        }
    }
}

void draw_accuracy(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                   const std::vector<PhaseSpan> &spans) {
    // `accuracy[t - 1]` belongs to trial t.
    const std::vector<double> accuracy = moving_accuracy(trials);
    set_colour(cr, INK);
    cairo_set_line_width(cr, ACCURACY_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const PhaseSpan &span : spans) {
        // One path per phase makes the accuracy curve break at each boundary, in line with the
        // moving means being taken within a phase.
        cairo_new_path(cr);
        for (int t = span.first_trial; t <= span.last_trial; ++t)
            cairo_line_to(cr, trial_x(layout, t), proportion_y(layout, accuracy[t - 1]));
        cairo_stroke(cr);
    }
    // The cap goes back to butt so that later lines, such as axis ticks, do not grow round ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Response times of the presses: filled marks for correct presses, open ones for wrong,
// coloured by picture as the press rates are, circles for the go picture and squares for
// the no-go picture (so that print in black and white tells them apart too).
void draw_response_times(cairo_t *cr, const CurveLayout &layout,
                         const std::vector<PlotTrial> &trials) {
    const std::vector<PressRate> rates = press_rates(trials);
    // This is the horizontal room per trial. The `max` with 1 avoids dividing by zero when there
    // are no trials.
    const double spacing = layout.curve.width / std::max(layout.trial_count, 1);
    // The radius is 45% of the spacing, clamped to 1.5–3.5. With a width of 800: 400 trials give
    // spacing 2, 0.9, raised to 1.5; 100 trials give spacing 8, 3.6, lowered to 3.5.
    const double radius = std::max(1.5, std::min(3.5, spacing * 0.45));
    bool any = false;
    cairo_set_line_width(cr, 1.2);
    for (size_t i = 0; i < trials.size(); ++i) {
        if (!trials[i].pressed)
            continue;
        any = true;
        const double x = trial_x(layout, static_cast<double>(i + 1));
        const double y = time_y(layout, trials[i].response_time_ms);
        const Colour &colour = rates[i].go_picture ? GO_PICTURE : NO_GO_PICTURE;
        marker_path(cr, rates[i].go_picture ? Marker::circle : Marker::square, x, y, radius);
        // Wrong presses are filled white, so they read as open. `cairo_fill_preserve` keeps the
        // shape so the coloured outline below can stroke it.
        set_colour(cr, trials[i].correct ? colour : WHITE);
        cairo_fill_preserve(cr);
        set_colour(cr, colour);
        cairo_stroke(cr);
    }
    // The note takes the place of an empty panel when no trial had a press.
    if (!any) {
        set_colour(cr, NOTE);
        show_text(cr, layout.times.left + layout.times.width / 2,
                  layout.times.top + layout.times.height / 2, "no presses", LABEL_SIZE, {0.5, 0.5});
    }
}

void draw_trial_axis(cairo_t *cr, const CurveLayout &layout) {
    // The step aims at about ten ticks and is at least one trial. With zero trials the tick loop
    // below does not run.
    const double step = std::max(1.0, nice_step(layout.trial_count, 10));
    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    for (const Box *box : {&layout.curve, &layout.times})
        line(cr, box->left, box->bottom(), box->right(), box->bottom());
    // Ticks start at one step, not at zero. Both panels get ticks, but numbers only appear under
    // the lower one.
    for (double trial = step; trial <= layout.trial_count; trial += step) {
        const double x = trial_x(layout, trial);
        for (const Box *box : {&layout.curve, &layout.times})
            line(cr, x, box->bottom(), x, box->bottom() + TICK_LENGTH);
        show_text(cr, x, layout.times.bottom() + TICK_LENGTH + 4, number_text(trial), TICK_SIZE,
                  CENTRE_TOP);
    }
    show_text(cr, layout.times.left + layout.times.width / 2, layout.times.bottom() + 36,
              "Trial (in the order run)", LABEL_SIZE, CENTRE_TOP);
}

void draw_curve_legend(cairo_t *cr, const CurveLayout &layout) {
    // The legend starts 22 units past the panel, clear of the "correct" and "wrong" labels drawn 6
    // units out.
    const double x = layout.curve.right() + 22;
    double y = layout.curve.top + 60;
    const double row = 24;
    legend_row(cr, x, y, "accuracy", line_sample(cr, INK, ACCURACY_LINE));
    // Each `y += row` inside the call moves the next legend row 24 units down.
    legend_row(cr, x, y += row, "press rate, go picture",
               line_sample(cr, GO_PICTURE, PRESS_RATE_LINE));
    // This sample is dashed with the same two-entry pattern as the no-go press rate lines.
    legend_row(cr, x, y += row, "press rate, no-go picture",
               line_sample(cr, NO_GO_PICTURE, PRESS_RATE_LINE, DASHED, 2));
    legend_row(cr, x, y += row, "chance", line_sample(cr, CHANCE, 1, DASHED, 2));
    legend_row(cr, x, y += row, "phase boundary", [&](double sx, double sy) {
        set_colour(cr, PHASE_BOUNDARY);
        cairo_set_line_width(cr, BOUNDARY_LINE);
        line(cr, sx + 14, sy - 9, sx + 14, sy + 9);
    });
    // what the lines are, in small print
    const char *const notes[] = {
        "Moving means within a phase:",    "accuracy over the last 8 trials,",
        "press rate over the picture's",   "last 4 presentations.",
        "In EXT, where no picture is go,", "blue is the former go picture.",
    };
    set_colour(cr, NOTE);
    // After a gap, the notes follow 15 units apart.
    y += row + 4;
    for (const char *note : notes)
        show_text(cr, x, y += 15, note, NOTE_SIZE, LEFT_MIDDLE);

    // The second legend group is aligned with the response-time panel.
    y = layout.times.top + 40;
    // The filled circle and the open circle stand for the filled and open marks of the response
    // times. The neutral trial-mark colour is used because the real marks take the picture's
    // colour.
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
                          const std::vector<PlotTrial> &trials) {
    // The layout and the phase spans are worked out once and shared by every painter below.
    const CurveLayout layout = curve_layout(trials);
    const std::vector<PhaseSpan> spans = phase_spans(trials);
    set_colour(cr, WHITE);
    cairo_paint(cr);

    set_colour(cr, INK);
    show_text(cr, layout.curve.left, 34, "Learning curve of subject " + subject, TITLE_SIZE,
              LEFT_BASELINE, true);
    // Painting order sets what lies on top: boundaries, names and the chance line first, then
    // trial ticks, press rates, and accuracy over them, with axes and legend last.
    draw_phase_boundaries(cr, layout, spans);
    draw_phase_names(cr, layout, spans);
    draw_chance(cr, layout);
    draw_trial_marks(cr, layout, trials);
    draw_press_rates(cr, layout, trials, spans);
    draw_accuracy(cr, layout, trials, spans);
    left_axis(
        cr, layout.curve, 0, 1, 0.25, [&](double p) { return proportion_y(layout, p); },
        "Proportion");
    draw_response_times(cr, layout, trials);
    left_axis(
        cr, layout.times, 0, layout.time_max_ms, layout.time_step_ms,
        [&](double ms) { return time_y(layout, ms); }, "Response time (ms)");
    draw_trial_axis(cr, layout);
    draw_curve_legend(cr, layout);
}

// ---- trials to criterion across subjects ----

void paint_group(cairo_t *cr, const std::vector<PlotPhase> &phases) {
    const GroupLayout layout = group_layout(phases);
    const Box &plot = layout.plot;
    set_colour(cr, WHITE);
    cairo_paint(cr);

    // The subject count is the largest number of values in any phase, since a phase may hold fewer
    // values than another.
    size_t subjects = 0;
    for (const PlotPhase &phase : phases)
        subjects = std::max(subjects, phase.trials_to_criterion.size());
    set_colour(cr, INK);
    show_text(cr, plot.left, 34,
              "Trials to criterion per phase (" + std::to_string(subjects) +
                  (subjects == 1 ? " subject)" : " subjects)"),
              TITLE_SIZE, LEFT_BASELINE, true);

    set_colour(cr, GRID);
    cairo_set_line_width(cr, 1);
    // The 1e-6 slack keeps the top grid line when repeated adding of the step lands just past
    // `value_max`.
    for (double v = layout.value_min; v <= layout.value_max + 1e-6; v += layout.value_step)
        line(cr, plot.left, value_y(layout, v), plot.right(), value_y(layout, v));

    for (size_t i = 0; i < phases.size(); ++i) {
        const std::vector<int> &values = phases[i].trials_to_criterion;
        // Above 200 values in a phase, dots shrink so the spread stays readable.
        const double radius = values.size() > 200 ? 2.5 : 4.5;
        for (size_t s = 0; s < values.size(); ++s)
            dot(cr, phase_x(layout, i + jitter(s)), value_y(layout, values[s]), radius);
        // All dots of the phase share one path. The translucent fill makes overlapping dots
        // darker, and the stronger outline keeps each one visible.
        set_colour(cr, GO_PICTURE, 0.45);
        cairo_fill_preserve(cr);
        set_colour(cr, GO_PICTURE, 0.9);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);

        set_colour(cr, INK);
        // An empty phase gets no median bar, but it still gets its tick, its name and "n = 0".
        if (!values.empty()) {
            const double y = value_y(layout, median(values));
            cairo_set_line_width(cr, 3);
            // The median bar reaches 0.38 phase units to either side of the phase's centre.
            line(cr, phase_x(layout, i - 0.38), y, phase_x(layout, i + 0.38), y);
        }
        const double x = phase_x(layout, i);
        cairo_set_line_width(cr, AXIS_LINE);
        line(cr, x, plot.bottom(), x, plot.bottom() + TICK_LENGTH);
        show_text(cr, x, plot.bottom() + TICK_LENGTH + 5,
                  phase_name(phases[i].label, phases[i].number - 1), TICK_SIZE, CENTRE_TOP, true);
        set_colour(cr, NOTE);
        show_text(cr, x, plot.bottom() + TICK_LENGTH + 24, "n = " + std::to_string(values.size()),
                  NOTE_SIZE, CENTRE_TOP);
    }

    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    line(cr, plot.left, plot.bottom(), plot.right(), plot.bottom());
    left_axis(
        cr, plot, layout.value_min, layout.value_max, layout.value_step,
        [&](double v) { return value_y(layout, v); }, "Trials to criterion");
    show_text(cr, plot.left + plot.width / 2, plot.bottom() + 62, "Phase", LABEL_SIZE, CENTRE_TOP);

    const double x = plot.right() + 22;
    // The legend dot is drawn just like the data dots, at their larger radius.
    legend_row(cr, x, plot.top + 20, "one subject", [&](double sx, double sy) {
        dot(cr, sx + 14, sy, 4.5);
        set_colour(cr, GO_PICTURE, 0.45);
        cairo_fill_preserve(cr);
        set_colour(cr, GO_PICTURE, 0.9);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
    });
    legend_row(cr, x, plot.top + 44, "median", line_sample(cr, INK, 3));
    set_colour(cr, NOTE);
    show_text(cr, x, plot.top + 72, "Dots are spread sideways", NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, x, plot.top + 87, "so that equal values show.", NOTE_SIZE, LEFT_MIDDLE);
}
