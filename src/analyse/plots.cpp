// The analysis program's figures. Each figure has one painter that draws it onto a cairo
// context; the painter runs once on an image surface for the PNG and once on an SVG
// surface, and both files are written under temporary names and renamed into place.
#include "analyse/plots.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "analyse/plot_layout.h"

using namespace plot_layout;

namespace {

struct Colour {
    double red, green, blue;
};

// Colours; the two pictures' colours are from Okabe and Ito's palette, which readers
// with any colour vision tell apart.
//  name                         red    green  blue
const Colour INK = {0.0, 0.0, 0.0};
const Colour WHITE = {1.0, 1.0, 1.0};
const Colour GO_PICTURE = {0.0, 0.447, 0.698};    // #0072B2, blue
const Colour NO_GO_PICTURE = {0.835, 0.369, 0.0}; // #D55E00, vermilion
const Colour TRIAL_MARK = {0.3, 0.3, 0.3};
const Colour PHASE_BOUNDARY = {0.55, 0.55, 0.55};
const Colour CHANCE = {0.35, 0.35, 0.35};
const Colour GRID = {0.9, 0.9, 0.9};
const Colour NOTE = {0.35, 0.35, 0.35};

// Fonts: DejaVu Sans, which the build installs, in these sizes (pixels).
const char *const FONT = "DejaVu Sans";
constexpr double TITLE_SIZE = 20;
constexpr double LABEL_SIZE = 15;
constexpr double TICK_SIZE = 13;
constexpr double LEGEND_SIZE = 13;
constexpr double NOTE_SIZE = 11;

// Line widths (pixels).
constexpr double ACCURACY_LINE = 2.5;
constexpr double PRESS_RATE_LINE = 1.6;
constexpr double AXIS_LINE = 1.2;
constexpr double BOUNDARY_LINE = 1.5;
constexpr double TICK_LENGTH = 5;

void set_colour(cairo_t *cr, const Colour &colour, double alpha = 1) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
}

// Trial data files hold 8-bit text, one character per byte; cairo wants UTF-8. Each
// byte is taken as its ISO 8859-1 character, so any identifier shows and none makes
// cairo refuse the text.
std::string as_utf8(const std::string &text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Where a text stands relative to its anchor point: 0 left or top, 0.5 centre, 1 right
// or bottom (of the glyphs' ink).
struct Align {
    double x, y;
};
const Align LEFT_MIDDLE = {0, 0.5};
const Align RIGHT_MIDDLE = {1, 0.5};
const Align CENTRE_TOP = {0.5, 0};
const Align LEFT_BASELINE = {0, -1}; // y -1: on the baseline

// Shows `text` at (x, y) in the current colour, turned by `angle` (radians) about the
// anchor, aligned as `align` says.
void show_text(cairo_t *cr, double x, double y, const std::string &text, double size, Align align,
               bool bold = false, double angle = 0) {
    const std::string utf8 = as_utf8(text);
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    // the ascent of a capital, so that texts of one size share a middle line
    cairo_text_extents_t capital;
    cairo_text_extents(cr, "H", &capital);
    const double dy = align.y < 0 ? 0 : -capital.y_bearing * (1 - align.y);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, -extents.x_advance * align.x, dy);
    cairo_show_text(cr, utf8.c_str());
    cairo_new_path(cr); // showing text leaves a current point; the next line starts afresh
    cairo_restore(cr);
}

double text_width(cairo_t *cr, const std::string &text, double size) {
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, as_utf8(text).c_str(), &extents);
    return extents.x_advance;
}

void line(cairo_t *cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

void dot(cairo_t *cr, double x, double y, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
}

// A tick value as text: whole numbers without a fraction, others with as few digits as
// they need.
std::string number_text(double value) {
    char text[32];
    if (std::fabs(value - std::round(value)) < 1e-9)
        snprintf(text, sizeof text, "%.0f", value);
    else
        snprintf(text, sizeof text, "%g", value);
    return text;
}

// The left axis of `box` from `low` to `high` (values), ticks every `step`, each at
// y = to_y(value), labelled; `title` written upright beside it.
void left_axis(cairo_t *cr, const Box &box, double low, double high, double step,
               const std::function<double(double)> &to_y, const std::string &title) {
    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    line(cr, box.left, box.top, box.left, box.bottom());
    for (double value = low; value <= high + step * 1e-6; value += step) {
        const double y = to_y(value);
        line(cr, box.left - TICK_LENGTH, y, box.left, y);
        show_text(cr, box.left - TICK_LENGTH - 4, y, number_text(value), TICK_SIZE, RIGHT_MIDDLE);
    }
    show_text(cr, box.left - 58, box.top + box.height / 2, title, LABEL_SIZE, {0.5, 0}, false,
              -M_PI / 2);
}

// One legend row: a sample drawn by `sample` in the 28 pixels left of (x + 28, y), then
// the text.
void legend_row(cairo_t *cr, double x, double y, const std::string &text,
                const std::function<void(double, double)> &sample) {
    cairo_save(cr);
    sample(x, y);
    cairo_restore(cr);
    set_colour(cr, INK);
    show_text(cr, x + 36, y, text, LEGEND_SIZE, LEFT_MIDDLE);
}

std::function<void(double, double)> line_sample(cairo_t *cr, Colour colour, double width,
                                                bool dashed = false) {
    return [=](double x, double y) {
        set_colour(cr, colour);
        cairo_set_line_width(cr, width);
        if (dashed) {
            const double dashes[] = {6, 4};
            cairo_set_dash(cr, dashes, 2, 0);
        }
        line(cr, x, y, x + 28, y);
    };
}

// ---- learning curve ----

void draw_phase_boundaries(cairo_t *cr, const CurveLayout &layout,
                           const std::vector<PhaseSpan> &spans) {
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
    const double rows[2] = {layout.curve.top - 10, layout.curve.top - 30};
    double row_end[2] = {-1e9, -1e9};
    set_colour(cr, INK);
    for (const PhaseSpan &span : spans) {
        const double width = text_width(cr, span.name, TICK_SIZE);
        double centre =
            (trial_x(layout, span.first_trial - 0.5) + trial_x(layout, span.last_trial + 0.5)) / 2;
        centre = std::max(centre, layout.curve.left + width / 2);
        centre = std::min(centre, layout.curve.right() - width / 2);
        for (int row = 0; row < 2; ++row) {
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
        const double x = trial_x(layout, static_cast<double>(i + 1));
        const double mark = trials[i].correct ? CORRECT_MARK : WRONG_MARK;
        cairo_move_to(cr, x, proportion_y(layout, mark + 0.03));
        cairo_line_to(cr, x, proportion_y(layout, mark - 0.03));
    }
    cairo_stroke(cr);
    set_colour(cr, NOTE);
    show_text(cr, layout.curve.right() + 6, proportion_y(layout, CORRECT_MARK), "correct",
              NOTE_SIZE, LEFT_MIDDLE);
    show_text(cr, layout.curve.right() + 6, proportion_y(layout, WRONG_MARK), "wrong", NOTE_SIZE,
              LEFT_MIDDLE);
}

void draw_chance(cairo_t *cr, const CurveLayout &layout) {
    set_colour(cr, CHANCE);
    cairo_set_line_width(cr, 1);
    const double dashes[] = {6, 4};
    cairo_set_dash(cr, dashes, 2, 0);
    const double y = proportion_y(layout, 0.5);
    line(cr, layout.curve.left, y, layout.curve.right(), y);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Each picture's press rate as a line through its presentations, one line per picture
// and phase; with few trials a dot marks each presentation.
void draw_press_rates(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                      const std::vector<PhaseSpan> &spans) {
    const std::vector<PressRate> rates = press_rates(trials);
    const bool dots = trials.size() <= 150;
    cairo_set_line_width(cr, PRESS_RATE_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const PhaseSpan &span : spans) {
        std::vector<int> pictures;
        for (int t = span.first_trial; t <= span.last_trial; ++t)
            if (std::find(pictures.begin(), pictures.end(), trials[t - 1].stimulus) ==
                pictures.end())
                pictures.push_back(trials[t - 1].stimulus);
        for (int picture : pictures) {
            bool go = false;
            cairo_new_path(cr);
            for (int t = span.first_trial; t <= span.last_trial; ++t) {
                if (trials[t - 1].stimulus != picture)
                    continue;
                go = rates[t - 1].go_picture;
                cairo_line_to(cr, trial_x(layout, t), proportion_y(layout, rates[t - 1].rate));
            }
            set_colour(cr, go ? GO_PICTURE : NO_GO_PICTURE);
            cairo_stroke(cr);
            if (!dots)
                continue;
            for (int t = span.first_trial; t <= span.last_trial; ++t)
                if (trials[t - 1].stimulus == picture)
                    dot(cr, trial_x(layout, t), proportion_y(layout, rates[t - 1].rate), 2.5);
            cairo_fill(cr);
        }
    }
}

void draw_accuracy(cairo_t *cr, const CurveLayout &layout, const std::vector<PlotTrial> &trials,
                   const std::vector<PhaseSpan> &spans) {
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
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Response times of the presses: filled dots for correct presses, open ones for wrong,
// coloured by picture as the press rates are.
void draw_response_times(cairo_t *cr, const CurveLayout &layout,
                         const std::vector<PlotTrial> &trials) {
    const std::vector<PressRate> rates = press_rates(trials);
    const double spacing = layout.curve.width / std::max(layout.trial_count, 1);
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
        dot(cr, x, y, radius);
        set_colour(cr, trials[i].correct ? colour : WHITE);
        cairo_fill_preserve(cr);
        set_colour(cr, colour);
        cairo_stroke(cr);
    }
    if (!any) {
        set_colour(cr, NOTE);
        show_text(cr, layout.times.left + layout.times.width / 2,
                  layout.times.top + layout.times.height / 2, "no presses", LABEL_SIZE, {0.5, 0.5});
    }
}

void draw_trial_axis(cairo_t *cr, const CurveLayout &layout) {
    const double step = std::max(1.0, nice_step(layout.trial_count, 10));
    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    for (const Box *box : {&layout.curve, &layout.times})
        line(cr, box->left, box->bottom(), box->right(), box->bottom());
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
    const double x = layout.curve.right() + 22;
    double y = layout.curve.top + 60;
    const double row = 24;
    legend_row(cr, x, y, "accuracy", line_sample(cr, INK, ACCURACY_LINE));
    legend_row(cr, x, y += row, "press rate, go picture",
               line_sample(cr, GO_PICTURE, PRESS_RATE_LINE));
    legend_row(cr, x, y += row, "press rate, no-go picture",
               line_sample(cr, NO_GO_PICTURE, PRESS_RATE_LINE));
    legend_row(cr, x, y += row, "chance", line_sample(cr, CHANCE, 1, true));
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
    y += row + 4;
    for (const char *note : notes)
        show_text(cr, x, y += 15, note, NOTE_SIZE, LEFT_MIDDLE);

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
    show_text(cr, x, y + row + 4, "Coloured by picture, as above.", NOTE_SIZE, LEFT_MIDDLE);
}

void paint_learning_curve(cairo_t *cr, const std::string &subject,
                          const std::vector<PlotTrial> &trials) {
    const CurveLayout layout = curve_layout(trials);
    const std::vector<PhaseSpan> spans = phase_spans(trials);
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
    for (double v = layout.value_min; v <= layout.value_max + 1e-6; v += layout.value_step)
        line(cr, plot.left, value_y(layout, v), plot.right(), value_y(layout, v));

    for (size_t i = 0; i < phases.size(); ++i) {
        const std::vector<int> &values = phases[i].trials_to_criterion;
        const double radius = values.size() > 200 ? 2.5 : 4.5;
        for (size_t s = 0; s < values.size(); ++s)
            dot(cr, phase_x(layout, i + jitter(s)), value_y(layout, values[s]), radius);
        set_colour(cr, GO_PICTURE, 0.45);
        cairo_fill_preserve(cr);
        set_colour(cr, GO_PICTURE, 0.9);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);

        set_colour(cr, INK);
        if (!values.empty()) {
            const double y = value_y(layout, median(values));
            cairo_set_line_width(cr, 3);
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

// ---- files ----

using Painter = std::function<void(cairo_t *)>;

cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Runs `paint` on `surface` and returns whether cairo met no error on the way.
bool paint_on(cairo_surface_t *surface, const Painter &paint) {
    cairo_t *cr = cairo_create(surface);
    paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    return ok;
}

// The drawing as PNG bytes, `width` x `height` pixels; empty when cairo fails.
std::string png_bytes(int width, int height, const Painter &paint) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    std::string png;
    if (!paint_on(surface, paint) ||
        cairo_surface_write_to_png_stream(surface, append_bytes, &png) != CAIRO_STATUS_SUCCESS)
        png.clear();
    cairo_surface_destroy(surface);
    return png;
}

// cairo names the SVG's top group after a count of the surfaces the process has made
// ("surface176"), so the same figure would differ with what was drawn before it; the
// group is named "surface1" instead (nothing refers to it).
void steady_surface_id(std::string &svg) {
    const std::string key = "<g id=\"surface";
    const size_t at = svg.find(key);
    if (at == std::string::npos)
        return;
    const size_t digits = at + key.size();
    const size_t end = svg.find('"', digits);
    if (end != std::string::npos)
        svg.replace(digits, end - digits, "1");
}

// The drawing as SVG text, `width` x `height` points; empty when cairo fails.
std::string svg_bytes(int width, int height, const Painter &paint) {
    std::string svg;
    cairo_surface_t *surface =
        cairo_svg_surface_create_for_stream(append_bytes, &svg, width, height);
    const bool painted = paint_on(surface, paint);
    cairo_surface_finish(surface);
    if (!painted || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        svg.clear();
    cairo_surface_destroy(surface);
    steady_surface_id(svg);
    return svg;
}

// Writes `bytes` to `path`; false when the file cannot be opened, written or closed.
bool write_file(const std::string &path, const std::string &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

// Draws the figure to both files: each is written under its name plus ".tmp" and renamed
// into place only when both were written. Returns false, leaving neither file nor
// temporary behind, when anything fails.
bool write_figure(int width, int height, const Painter &paint, const std::string &png_path,
                  const std::string &svg_path) {
    const std::string png = png_bytes(width, height, paint);
    const std::string svg = svg_bytes(width, height, paint);
    if (png.empty() || svg.empty())
        return false;
    const std::string png_temporary = png_path + ".tmp";
    const std::string svg_temporary = svg_path + ".tmp";
    if (!write_file(png_temporary, png) || !write_file(svg_temporary, svg) ||
        std::rename(png_temporary.c_str(), png_path.c_str()) != 0) {
        std::remove(png_temporary.c_str());
        std::remove(svg_temporary.c_str());
        return false;
    }
    if (std::rename(svg_temporary.c_str(), svg_path.c_str()) != 0) {
        std::remove(svg_temporary.c_str());
        std::remove(png_path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool draw_learning_curve(const std::string &subject, const std::vector<PlotTrial> &trials,
                         const std::string &png_path, const std::string &svg_path) {
    return write_figure(
        CURVE_WIDTH, CURVE_HEIGHT, [&](cairo_t *cr) { paint_learning_curve(cr, subject, trials); },
        png_path, svg_path);
}

bool draw_group_trials_to_criterion(const std::vector<PlotPhase> &phases,
                                    const std::string &png_path, const std::string &svg_path) {
    return write_figure(
        GROUP_WIDTH, GROUP_HEIGHT, [&](cairo_t *cr) { paint_group(cr, phases); }, png_path,
        svg_path);
}
