// Drawing with cairo for the figures and the report (see drawing.h).
#include "analyse/report/drawing.h"

#include "analyse/output/text_utf8.h"

#include <cmath>
#include <cstdio>

namespace drawing {

using plot_layout::Box;

// Every painter sets its colour here; an alpha below 1 lets what is already drawn show through.
void set_colour(cairo_t *cr, const Colour &colour, double alpha) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
}

// Each byte becomes one ISO 8859-1 character, so the byte 0xE9 shows as é. Text that is already
// UTF-8 would be converted twice, so such text goes to show_utf8 and utf8_width instead.
std::string as_utf8(const std::string &text) {
    return latin1_to_utf8(text);
}

void show_text(cairo_t *cr, double x, double y, const std::string &text, double size, Align align,
               bool bold, double angle) {
    show_utf8(cr, x, y, as_utf8(text), size, align, bold, angle);
}

void show_utf8(cairo_t *cr, double x, double y, const std::string &utf8, double size, Align align,
               bool bold, double angle) {
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    // the ascent of a capital, so that texts of one size share a middle line
    cairo_text_extents_t capital;
    cairo_text_extents(cr, "H", &capital);
    // dy moves the baseline below the anchor by the part of a capital's height above the anchor.
    // With a capital 10 high (y_bearing -10), CENTRE_TOP gives dy 10, so capitals hang from y. A y
    // of 0.5 gives 5, so their middle sits on y. A y of 1, or any negative y, gives 0, so the
    // baseline is on y.
    const double dy = align.y < 0 ? 0 : -capital.y_bearing * (1 - align.y);
    // The save and restore keep the translation and rotation out of the caller's later drawing.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    // The start moves left by the share align.x of the advance. RIGHT_MIDDLE with an advance of 40
    // starts 40 left of the anchor, so the text ends on it.
    cairo_move_to(cr, -extents.x_advance * align.x, dy);
    cairo_show_text(cr, utf8.c_str());
    cairo_new_path(cr); // showing text leaves a current point; the next line starts afresh
    cairo_restore(cr);
}

double text_width(cairo_t *cr, const std::string &text, double size, bool bold) {
    return utf8_width(cr, as_utf8(text), size, bold);
}

// This is the advance, not the ink width, so it is the same length show_utf8 uses to align.
double utf8_width(cairo_t *cr, const std::string &utf8, double size, bool bold) {
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    return extents.x_advance;
}

void line(cairo_t *cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    // The stroke uses up the path, so each line is drawn alone in the current colour and width.
    cairo_stroke(cr);
}

void dot(cairo_t *cr, double x, double y, double radius) {
    // A new sub-path stops cairo from joining the arc to the current point with a straight line.
    // The circle is only added to the path; the caller fills or strokes it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
}

// The factors give the shapes a similar look at one radius: the square's half side is 0.9 r, the
// triangle's apex is 1.15 r up and its base 0.75 r down, and the diamond is 1.2 r tall each way. A
// cross has no area, so only a stroke shows it.
void marker_path(cairo_t *cr, Marker marker, double x, double y, double radius) {
    switch (marker) {
    case Marker::circle:
        dot(cr, x, y, radius);
        return;
    case Marker::square:
        cairo_rectangle(cr, x - radius * 0.9, y - radius * 0.9, radius * 1.8, radius * 1.8);
        return;
    case Marker::triangle:
        cairo_move_to(cr, x, y - radius * 1.15);
        cairo_line_to(cr, x + radius, y + radius * 0.75);
        cairo_line_to(cr, x - radius, y + radius * 0.75);
        cairo_close_path(cr);
        return;
    case Marker::diamond:
        cairo_move_to(cr, x, y - radius * 1.2);
        cairo_line_to(cr, x + radius, y);
        cairo_line_to(cr, x, y + radius * 1.2);
        cairo_line_to(cr, x - radius, y);
        cairo_close_path(cr);
        return;
    case Marker::cross:
        cairo_move_to(cr, x - radius, y - radius);
        cairo_line_to(cr, x + radius, y + radius);
        cairo_move_to(cr, x + radius, y - radius);
        cairo_line_to(cr, x - radius, y + radius);
        return;
    }
}

std::string number_text(double value) {
    char text[32];
    // A value within 1e-9 of a whole number prints whole, so 2.0000000001 gives "2". Others go
    // through %g, with six significant digits at most, so 0.25 gives "0.25".
    if (std::fabs(value - std::round(value)) < 1e-9)
        snprintf(text, sizeof text, "%.0f", std::round(value) + 0.0); // + 0.0: -0 is 0
    else
        snprintf(text, sizeof text, "%g", value);
    return text;
}

void left_axis(cairo_t *cr, const plot_layout::Box &box, double low, double high, double step,
               const std::function<double(double)> &to_y, const std::string &title) {
    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    line(cr, box.left, box.top, box.left, box.bottom());
    // Each tick is reckoned as low plus i steps, starting at low itself. The slack of a millionth
    // of a step keeps the tick at high when rounding puts it a hair above.
    for (int i = 0; low + i * step <= high + step * 1e-6; ++i) {
        // each tick from the first (sums of steps drift: -0.6 + 3 x 0.2 is not 0)
        double value = low + i * step;
        // A value a rounding error from zero would print as something like "-5.55e-17", so it is
        // snapped to 0.
        if (std::fabs(value) < step * 1e-6)
            value = 0;
        const double y = to_y(value);
        line(cr, box.left - TICK_LENGTH, y, box.left, y);
        show_text(cr, box.left - TICK_LENGTH - 4, y, number_text(value), TICK_SIZE, RIGHT_MIDDLE);
    }
    // The title is turned a quarter turn to read upward, centred on the axis's height. The
    // capitals' tops lie 58 pixels left of the axis, and the glyphs extend toward it.
    show_text(cr, box.left - 58, box.top + box.height / 2, title, LABEL_SIZE, {0.5, 0}, false,
              -M_PI / 2);
}

void bottom_axis(cairo_t *cr, const plot_layout::Box &box, double low, double high, double step,
                 const std::function<double(double)> &to_x, const std::string &title) {
    set_colour(cr, INK);
    cairo_set_line_width(cr, AXIS_LINE);
    line(cr, box.left, box.bottom(), box.right(), box.bottom());
    // The first tick is the first multiple of step at or above low: low -0.3 with step 0.2 gives
    // ceil(-1.5) = -1, so -0.2. Values are summed, so they drift, and the label snaps near-zero
    // values to 0.
    for (double value = std::ceil(low / step) * step; value <= high + step * 1e-6; value += step) {
        const double x = to_x(value);
        line(cr, x, box.bottom(), x, box.bottom() + TICK_LENGTH);
        show_text(cr, x, box.bottom() + TICK_LENGTH + 4,
                  number_text(std::abs(value) < step * 1e-6 ? 0 : value), TICK_SIZE, CENTRE_TOP);
    }
    show_text(cr, box.left + box.width / 2, box.bottom() + 34, title, LABEL_SIZE, CENTRE_TOP);
}

void legend_row(cairo_t *cr, double x, double y, const std::string &text,
                const std::function<void(double, double)> &sample) {
    // The save and restore keep the sample's colour, width and dash out of the text and out of
    // later rows.
    cairo_save(cr);
    sample(x, y);
    cairo_restore(cr);
    set_colour(cr, INK);
    // The text starts 36 pixels right of x: the 28-pixel sample, then 8 pixels of gap.
    show_text(cr, x + 36, y, text, LEGEND_SIZE, LEFT_MIDDLE);
}

std::function<void(double, double)> line_sample(cairo_t *cr, Colour colour, double width,
                                                const double *dashes, int dash_count) {
    // The lambda keeps the dashes pointer, not the pattern, so the array must outlive the
    // function. The patterns in drawing.h do. A dash_count of 0 turns dashing off, giving a solid
    // line.
    return [=](double x, double y) {
        set_colour(cr, colour);
        cairo_set_line_width(cr, width);
        cairo_set_dash(cr, dashes, dash_count, 0);
        line(cr, x, y, x + 28, y);
    };
}

cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
    // closure must point at a std::string that lives as long as the surface writes to it.
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace drawing
