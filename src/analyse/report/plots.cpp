// The analysis program's figures as files: each painter (figures.h) runs once on an image
// surface for the PNG and once on an SVG surface, and both files are written under
// temporary names and renamed into place.
#include "analyse/report/plots.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cstdio>
#include <functional>

#include "analyse/report/drawing.h"
#include "analyse/report/figures.h"
#include "analyse/report/plot_layout.h"

using drawing::append_bytes;
using namespace plot_layout;

namespace {

// ---- files ----

using Painter = std::function<void(cairo_t *)>;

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
        GROUP_WIDTH, group_height(phases), [&](cairo_t *cr) { paint_group(cr, phases); }, png_path,
        svg_path);
}

bool draw_recovery_scatter(const RecoveryScatter &scatter, const std::string &png_path,
                           const std::string &svg_path) {
    return write_figure(
        SCATTER_SIZE, SCATTER_SIZE, [&](cairo_t *cr) { paint_recovery_scatter(cr, scatter); },
        png_path, svg_path);
}
