// The report's PDF: the document's blocks flowed down A4 portrait pages by cairo's PDF
// surface, in two passes over the same layout: the first only measures (to count the
// pages), the second draws, with "page N of M" in each footer and an outline entry for
// each heading. The creation date cairo writes is set from SOURCE_DATE_EPOCH or blanked
// out, so that the same document gives the same bytes.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <ctime>
#include <functional>

#include "analyse/report/drawing.h"
#include "analyse/report/figures.h"
#include "analyse/report/pdf_pages.h"
#include "analyse/report/pdf_table.h"
#include "analyse/report/pdf_text.h"
#include "analyse/report/plot_layout.h"
#include "analyse/report/report.h"

namespace report {
namespace {

// Text sizes (points).
constexpr double TITLE_POINTS = 17;
constexpr double HEADING_POINTS[] = {13, 11.5}; // levels 1 and 2
constexpr double BODY_POINTS = 9;
// The group's figures take this share of the text's width (two fit a page), centred.
constexpr double GROUP_FIGURE_SHARE = 0.84;
// The space above a heading, and the room it wants below it on its page.
constexpr double HEADING_GAP_ABOVE = 8;
constexpr double ROOM_AFTER_HEADING = 60;

const char BULLET[] = "\u2022";

// A heading: on a new page where too little room is left below it, and in the outline.
void place_heading(PageFlow &pages, const Block &block) {
    const double size = HEADING_POINTS[block.level > 1 ? 1 : 0];
    if (!pages.page_empty())
        pages.advance(HEADING_GAP_ABOVE);
    pages.need(size * LINE_HEIGHT + ROOM_AFTER_HEADING);
    pages.add_outline(block.text, block.level);
    place_lines(pages, block.text, size, true, 0, "");
    pages.advance(2);
}

// A figure painted at its size in pixels, scaled to `share` of the text's width and
// centred.
void place_figure(PageFlow &pages, int width, int height, double share,
                  const std::function<void(cairo_t *)> &paint) {
    const double scale = CONTENT_WIDTH * share / width;
    pages.need(height * scale);
    if (pages.drawing()) {
        cairo_t *cr = pages.cr();
        cairo_save(cr);
        cairo_translate(cr, MARGIN_SIDE + CONTENT_WIDTH * (1 - share) / 2, pages.y());
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        paint(cr);
        cairo_restore(cr);
    }
    pages.advance(height * scale + BLOCK_GAP);
}

// Places one block of `document` at the current place on the pages.
void place(PageFlow &pages, const Document &document, const Block &block) {
    using namespace plot_layout;
    switch (block.kind) {
    case BlockKind::title:
        place_lines(pages, block.text, TITLE_POINTS, true, 0, "");
        pages.advance(BLOCK_GAP);
        return;
    case BlockKind::heading:
        place_heading(pages, block);
        return;
    case BlockKind::paragraph:
        place_lines(pages, block.text, BODY_POINTS, false, 0, "");
        pages.advance(BLOCK_GAP);
        return;
    case BlockKind::item:
        place_lines(pages, block.text, BODY_POINTS, false, 11, BULLET);
        pages.advance(2);
        return;
    case BlockKind::table:
        place_table(pages, document.tables[block.index]);
        return;
    case BlockKind::aligned:
        place_figure(pages, ALIGNED_WIDTH, ALIGNED_HEIGHT, GROUP_FIGURE_SHARE,
                     [&](cairo_t *cr) { paint_aligned_accuracy(cr, document.aligned); });
        return;
    case BlockKind::trials_to_criterion:
        place_figure(pages, GROUP_WIDTH, group_height(document.phases), GROUP_FIGURE_SHARE,
                     [&](cairo_t *cr) { paint_group(cr, document.phases); });
        return;
    case BlockKind::dots:
        place_figure(pages, GROUP_WIDTH, dots_height(document.dot_figures[block.index]),
                     GROUP_FIGURE_SHARE,
                     [&](cairo_t *cr) { paint_dots(cr, document.dot_figures[block.index]); });
        return;
    case BlockKind::learning_curve: {
        const CurveData &curve = document.subjects[block.index];
        place_figure(pages, CURVE_WIDTH, CURVE_HEIGHT, 1, [&](cairo_t *cr) {
            paint_learning_curve(cr, curve.subject, curve.trials, {curve.model, curve.predicted});
        });
        return;
    }
    case BlockKind::residuals:
        place_figure(pages, RESIDUAL_WIDTH, RESIDUAL_HEIGHT, GROUP_FIGURE_SHARE,
                     [&](cairo_t *cr) { paint_residuals(cr, document.residuals[block.index]); });
        return;
    case BlockKind::page_break:
        if (!pages.page_empty())
            pages.new_page();
        return;
    }
}

// One pass of laying `document` out on `cr`: `drawing` false only measures. Returns the
// pages used.
int lay_out(cairo_t *cr, cairo_surface_t *surface, const Document &document, bool drawing,
            int page_count) {
    PageFlow pages(cr, surface, document.title, drawing, page_count);
    for (const Block &block : document.blocks) {
        pages.block_shows_labels(block.phase_labels);
        place(pages, document, block);
    }
    return pages.finish();
}

// cairo writes the time of writing as the PDF's creation date. Its entry in the
// document information is overwritten in place, which keeps every byte offset the
// cross-reference table holds: with the date of `created` (seconds since 1970, UTC)
// where given, with spaces (no date) otherwise.
void steady_creation_date(std::string &pdf, const std::optional<long long> &created) {
    const std::string key = "/CreationDate (";
    const size_t at = pdf.rfind(key);
    if (at == std::string::npos)
        return;
    const size_t end = pdf.find(')', at);
    if (end == std::string::npos)
        return;
    std::string entry;
    if (created) {
        const time_t seconds = static_cast<time_t>(*created);
        struct tm utc;
        gmtime_r(&seconds, &utc);
        char date[64];
        strftime(date, sizeof date, "/CreationDate (D:%Y%m%d%H%M%SZ)", &utc);
        entry = date;
    }
    const size_t length = end + 1 - at;
    if (entry.size() > length)
        entry.clear();
    entry.resize(length, ' ');
    pdf.replace(at, length, entry);
}

} // namespace

bool render_pdf(const Document &document, std::string &pdf, std::string &error) {
    // The first pass measures on a surface of its own, so the PDF holds only the second.
    int pages = 0;
    {
        std::string ignored;
        cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(
            drawing::append_bytes, &ignored, PAGE_WIDTH, PAGE_HEIGHT);
        cairo_t *cr = cairo_create(surface);
        pages = lay_out(cr, surface, document, false, 0);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    pdf.clear();
    cairo_surface_t *surface =
        cairo_pdf_surface_create_for_stream(drawing::append_bytes, &pdf, PAGE_WIDTH, PAGE_HEIGHT);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "torvex-analyse");
    cairo_t *cr = cairo_create(surface);
    lay_out(cr, surface, document, true, pages);
    cairo_show_page(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cairo cannot draw the report: ") + cairo_status_to_string(status);
        pdf.clear();
        return false;
    }
    steady_creation_date(pdf, document.created);
    return true;
}

} // namespace report
