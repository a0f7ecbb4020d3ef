// Drawing with cairo for the analysis program's figures and its report: the colours,
// the font and its sizes, text placed by an anchor, lines, dots and markers, a left axis
// and legend rows. Every painter draws through these, so the figures and the report
// look alike.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "analyse/report/plot_layout.h"

namespace drawing {

struct Colour {
    double red, green, blue;
};

// Colours; the two pictures' colours are from Okabe and Ito's palette, which readers
// with any colour vision tell apart.
//  name                                    red    green  blue
inline constexpr Colour INK = {0.0, 0.0, 0.0};
inline constexpr Colour WHITE = {1.0, 1.0, 1.0};
inline constexpr Colour GO_PICTURE = {0.0, 0.447, 0.698};    // #0072B2, blue
inline constexpr Colour NO_GO_PICTURE = {0.835, 0.369, 0.0}; // #D55E00, vermilion
inline constexpr Colour MODEL_LINE = {0.8, 0.475, 0.655};    // #CC79A7, reddish purple
inline constexpr Colour TRIAL_MARK = {0.3, 0.3, 0.3};
inline constexpr Colour PHASE_BOUNDARY = {0.55, 0.55, 0.55};
inline constexpr Colour CHANCE = {0.35, 0.35, 0.35};
inline constexpr Colour GRID = {0.9, 0.9, 0.9};
inline constexpr Colour NOTE = {0.35, 0.35, 0.35};

// Fonts: DejaVu Sans, which the build installs, in these sizes (pixels).
inline const char *const FONT = "DejaVu Sans";
inline constexpr double TITLE_SIZE = 20;
inline constexpr double LABEL_SIZE = 15;
inline constexpr double TICK_SIZE = 13;
inline constexpr double LEGEND_SIZE = 13;
inline constexpr double NOTE_SIZE = 11;

// Line widths (pixels).
inline constexpr double ACCURACY_LINE = 2.5;
inline constexpr double PRESS_RATE_LINE = 1.6;
inline constexpr double MODEL_PREDICTION_LINE = 2.0;
inline constexpr double AXIS_LINE = 1.2;
inline constexpr double BOUNDARY_LINE = 1.5;
inline constexpr double TICK_LENGTH = 5;

// Dash patterns (on, off, ...), for lines that must differ in black and white too.
//  name                            pattern
inline constexpr double DASHED[] = {6, 4};
inline constexpr double DOTTED[] = {1.5, 3};
inline constexpr double DASH_DOT[] = {8, 3, 1.5, 3};

void set_colour(cairo_t *cr, const Colour &colour, double alpha = 1);

// Trial data files hold 8-bit text, one character per byte; cairo wants UTF-8. Each
// byte is taken as its ISO 8859-1 character, so any identifier shows and none makes
// cairo refuse the text.
std::string as_utf8(const std::string &text);

// Where a text stands relative to its anchor point: 0 left or top, 0.5 centre, 1 right
// or bottom (of the glyphs' ink).
struct Align {
    double x, y;
};
inline constexpr Align LEFT_MIDDLE = {0, 0.5};
inline constexpr Align RIGHT_MIDDLE = {1, 0.5};
inline constexpr Align CENTRE_TOP = {0.5, 0};
inline constexpr Align LEFT_BASELINE = {0, -1}; // y -1: on the baseline

// Shows `text` (8-bit, see as_utf8) at (x, y) in the current colour, turned by `angle`
// (radians) about the anchor, aligned as `align` says.
void show_text(cairo_t *cr, double x, double y, const std::string &text, double size, Align align,
               bool bold = false, double angle = 0);

// The same for `utf8`, text in UTF-8 already.
void show_utf8(cairo_t *cr, double x, double y, const std::string &utf8, double size, Align align,
               bool bold = false, double angle = 0);

// The advance of `text` (8-bit) or `utf8` at `size`, in the current units.
double text_width(cairo_t *cr, const std::string &text, double size, bool bold = false);
double utf8_width(cairo_t *cr, const std::string &utf8, double size, bool bold = false);

void line(cairo_t *cr, double x1, double y1, double x2, double y2);

// Adds a circle of `radius` about (x, y) to the path.
void dot(cairo_t *cr, double x, double y, double radius);

// The marker shapes that tell series apart without colour.
enum class Marker { circle, square, triangle, diamond, cross };

// Adds `marker` of about `radius` about (x, y) to the path (a cross as two strokes).
void marker_path(cairo_t *cr, Marker marker, double x, double y, double radius);

// A tick value as text: whole numbers without a fraction, others with as few digits as
// they need.
std::string number_text(double value);

// The left axis of `box` from `low` to `high` (values), ticks every `step`, each at
// y = to_y(value), labelled; `title` written upright beside it.
void left_axis(cairo_t *cr, const plot_layout::Box &box, double low, double high, double step,
               const std::function<double(double)> &to_y, const std::string &title);

// The bottom axis of `box` from `low` to `high`, ticks every `step` (from the first whole
// step), each at x = to_x(value), labelled; `title` centred below.
void bottom_axis(cairo_t *cr, const plot_layout::Box &box, double low, double high, double step,
                 const std::function<double(double)> &to_x, const std::string &title);

// One legend row: a sample drawn by `sample` in the 28 pixels left of (x + 28, y), then
// the text.
void legend_row(cairo_t *cr, double x, double y, const std::string &text,
                const std::function<void(double, double)> &sample);

// A legend sample: a line of `colour` and `width`, with the dash pattern `dashes` (of
// `dash_count` entries; none for a solid line).
std::function<void(double, double)> line_sample(cairo_t *cr, Colour colour, double width,
                                                const double *dashes = nullptr, int dash_count = 0);

// A cairo write function for the surfaces made "for stream": appends the bytes to the
// std::string `closure` points at. Never fails.
cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length);

} // namespace drawing
