// The painter of an EEG recording's residuals about the clocks' line over the session,
// with the codes lost and the extra markers where they fell.
#include <algorithm>
#include <cmath>

#include "analyse/report/drawing.h"
#include "analyse/report/figures.h"
#include "analyse/report/plot_layout.h"

using namespace drawing;
using namespace plot_layout;

namespace {

// The plot's box; the legend stands to its right.
constexpr Box PLOT = {90, 60, 690, 310};
// The legend column starts 30 units right of the plot's right edge: 90 + 690 + 30 = 810.
constexpr double LEGEND_X = PLOT.left + PLOT.width + 30;
// Radius of each matched marker's symbol in the plot. The legend draws the same symbols one unit
// larger, so they read at a smaller size.
constexpr double MARK_RADIUS = 3;

// Each segment's colour and mark, in turn.
//  colour           marker
const struct {
    // Colour used to fill the markers of one segment.
    Colour colour;
    // Symbol drawn for each marker of one segment.
    Marker marker;
} SEGMENT_MARKS[] = {
    {GO_PICTURE, Marker::circle},
    {NO_GO_PICTURE, Marker::square},
    {MODEL_LINE, Marker::triangle},
    {TRIAL_MARK, Marker::diamond},
};
// The number of entries in SEGMENT_MARKS, which is four. Segment indices are taken modulo this, so
// a fifth segment reuses the first segment's colour and symbol.
constexpr size_t SEGMENT_KINDS = sizeof SEGMENT_MARKS / sizeof SEGMENT_MARKS[0];

// The value ranges: minutes from 0 to the last thing shown, residuals symmetric about 0
// beyond the tolerance and the largest residual.
struct Scales {
    // minutes is the right end of the time axis and minute_step its tick spacing. limit_ms is the
    // half-height of the symmetric residual range and ms_step its tick spacing.
    double minutes, minute_step, limit_ms, ms_step;
};

// Finds the axis ranges from every point, lost code and extra marker, so nothing plotted falls
// outside the box.
Scales scales_of(const ResidualSeries &s) {
    // largest starts at the larger of the tolerance and one sample period. The y range therefore
    // always holds the tolerance lines and at least one sample, even when every residual is near
    // 0.
    double last = 0, largest = std::max(s.tolerance_ms, s.sample_ms);
    for (const ResidualPoint &p : s.points) {
        last = std::max(last, p.minute);
        largest = std::max(largest, std::fabs(p.residual_ms));
    }
    // Lost codes and extra markers stretch the time axis too, so a cross or triangle after the
    // last matched point still lands inside the plot.
    for (const std::vector<double> *list : {&s.lost_minutes, &s.extra_minutes})
        for (double minute : *list)
            last = std::max(last, minute);
    Scales scales;
    // Flooring the span at 1 minute keeps the step and the axis end positive for an empty series
    // or one at minute 0.
    scales.minute_step = nice_step(std::max(last, 1.0), 6);
    scales.minutes = std::ceil(std::max(last, 1.0) / scales.minute_step) * scales.minute_step;
    // Adds 10 % headroom so the largest residual does not sit on the frame. The step is chosen
    // over the full span, 2 × largest, and the limit is largest rounded up to whole steps. For
    // example, 4.2 ms becomes 4.62, and with a step of 2 the limit becomes 6.
    largest = largest > 0 ? largest * 1.1 : 1;
    scales.ms_step = nice_step(2 * largest, 6);
    scales.limit_ms = std::ceil(largest / scales.ms_step) * scales.ms_step;
    return scales;
}

} // namespace

void paint_residuals(cairo_t *cr, const ResidualSeries &series) {
    const Scales sc = scales_of(series);
    // to_x maps minutes 0 to sc.minutes onto the plot width. to_y maps +limit_ms to the top and
    // -limit_ms to the bottom, so 0 ms sits at mid-height: with limit 6, 0 ms lands at 60 + 155 =
    // 215.
    const auto to_x = [&](double minute) { return PLOT.left + minute / sc.minutes * PLOT.width; };
    const auto to_y = [&](double ms) {
        return PLOT.top + (sc.limit_ms - ms) / (2 * sc.limit_ms) * PLOT.height;
    };
    set_colour(cr, WHITE);
    cairo_paint(cr);
    set_colour(cr, INK);
    show_utf8(cr, PLOT.left, 34, series.title, TITLE_SIZE, LEFT_BASELINE, true);

    cairo_set_line_width(cr, BOUNDARY_LINE);
    set_colour(cr, CHANCE);
    // The zero line is drawn before any marker, so the markers cover it.
    line(cr, PLOT.left, to_y(0), PLOT.right(), to_y(0));
    set_colour(cr, PHASE_BOUNDARY);
    // Dashing is turned on only for the tolerance lines and turned off again before the markers. A
    // zero tolerance draws no lines.
    cairo_set_dash(cr, DASHED, 2, 0);
    if (series.tolerance_ms > 0)
        for (double at : {series.tolerance_ms, -series.tolerance_ms}) {
            line(cr, PLOT.left, to_y(at), PLOT.right(), to_y(at));
        }
    cairo_set_dash(cr, nullptr, 0, 0);

    // The segment count is the highest segment index plus one. A point with a negative segment
    // matches no k and is never drawn.
    int segments = 0;
    for (const ResidualPoint &p : series.points)
        segments = std::max(segments, p.segment + 1);
    for (int k = 0; k < segments; ++k) {
        // Each segment builds a single path of all its markers and fills it once, at alpha 0.75,
        // so overlapping marks show through.
        const auto &mark = SEGMENT_MARKS[static_cast<size_t>(k) % SEGMENT_KINDS];
        set_colour(cr, mark.colour, 0.75);
        for (const ResidualPoint &p : series.points)
            if (p.segment == k)
                marker_path(cr, mark.marker, to_x(p.minute), to_y(p.residual_ms), MARK_RADIUS);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1.5);
    set_colour(cr, INK);
    // Lost codes are drawn as crosses 8 units above the bottom edge and stroked, since a cross has
    // no area to fill. Extra markers are drawn as triangles 8 units below the top and filled.
    for (double minute : series.lost_minutes)
        marker_path(cr, Marker::cross, to_x(minute), PLOT.bottom() - 8, 4.5);
    cairo_stroke(cr);
    set_colour(cr, NOTE);
    for (double minute : series.extra_minutes)
        marker_path(cr, Marker::triangle, to_x(minute), PLOT.top + 8, 4.5);
    cairo_fill(cr);

    // The axes come after the data, so ticks and frame lie over any marker at the edge.
    left_axis(cr, PLOT, -sc.limit_ms, sc.limit_ms, sc.ms_step, to_y, "Residual (ms)");
    bottom_axis(cr, PLOT, 0, sc.minutes, sc.minute_step, to_x,
                "Time in the session (minutes since the run's first frame)");

    double y = PLOT.top + 10;
    // Draws at least one legend row even when there are no points. A single segment is labelled
    // "matched marker", and several are numbered from 1. y moves down 24 units per row.
    for (int k = 0; k < std::max(segments, 1); ++k, y += 24) {
        const auto &mark = SEGMENT_MARKS[static_cast<size_t>(k) % SEGMENT_KINDS];
        legend_row(cr, LEGEND_X, y,
                   segments > 1 ? "segment " + std::to_string(k + 1) : "matched marker",
                   [&](double x, double at) {
                       set_colour(cr, mark.colour);
                       marker_path(cr, mark.marker, x + 14, at, MARK_RADIUS + 1);
                       cairo_fill(cr);
                   });
    }
    // The tolerance, lost and extra rows continue the 24-unit spacing after the last segment row.
    // They reuse the same pens as the plot, so legend and data match.
    legend_row(cr, LEGEND_X, y, "tolerance",
               line_sample(cr, PHASE_BOUNDARY, BOUNDARY_LINE, DASHED, 2));
    legend_row(cr, LEGEND_X, y + 24, "code lost", [&](double x, double at) {
        set_colour(cr, INK);
        cairo_set_line_width(cr, 1.5);
        marker_path(cr, Marker::cross, x + 14, at, 4.5);
        cairo_stroke(cr);
    });
    legend_row(cr, LEGEND_X, y + 48, "extra marker", [&](double x, double at) {
        set_colour(cr, NOTE);
        marker_path(cr, Marker::triangle, x + 14, at, 4.5);
        cairo_fill(cr);
    });
}
