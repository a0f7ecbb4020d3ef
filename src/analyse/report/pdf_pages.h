// The pages of the PDF report as its blocks flow down them: A4 portrait in points, the
// margins, where on the current page the next block goes, page breaks with the footer
// ("page N of M" and the title, and the phase labels spelled out on a page that shows
// them) and the outline entries of the headings.
#pragma once

#include <cairo-pdf.h>

#include <string>

namespace report {

// A4 in points, and the page's margins.
constexpr double PAGE_WIDTH = 595.2756;
constexpr double PAGE_HEIGHT = 841.8898;
constexpr double MARGIN_SIDE = 42;
constexpr double MARGIN_TOP = 46;
constexpr double MARGIN_BOTTOM = 52;
constexpr double CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN_SIDE;
// The line height as a share of the text's size, and the space after blocks.
constexpr double LINE_HEIGHT = 1.38;
constexpr double BLOCK_GAP = 6;

// One pass down the pages: with `drawing` false it only measures (nothing is drawn, the
// pages are counted); with `drawing` true each page is drawn and ends with its footer,
// which names the page count the measuring pass found.
class PageFlow {
  public:
    PageFlow(cairo_t *cr, cairo_surface_t *surface, const std::string &title, bool drawing,
             int page_count)
        : cr_(cr), surface_(surface), title_(title), drawing_(drawing), page_count_(page_count) {}

    cairo_t *cr() const { return cr_; }
    bool drawing() const { return drawing_; }
    // Where the next block starts, in points from the page's top edge.
    double y() const { return y_; }
    // Moves down past what was just placed (a page that takes part of a block showing
    // phase labels gets the key at its foot).
    void advance(double points) {
        y_ += points;
        page_has_labels_ = page_has_labels_ || block_has_labels_;
    }
    // Whether the block about to be placed shows phase labels.
    void block_shows_labels(bool shows) { block_has_labels_ = shows; }

    bool page_empty() const { return y_ <= MARGIN_TOP; }
    // The points left above the bottom margin.
    double room() const { return PAGE_HEIGHT - MARGIN_BOTTOM - y_; }
    // Starts a new page when fewer than `height` points are left (never on an empty one).
    void need(double height);
    void new_page();
    // Adds `text` to the outline at `level` (1, or 2 below the last level 1), leading to
    // the current page; only when drawing.
    void add_outline(const std::string &text, int level);
    // Ends the last page. Returns the pages used.
    int finish();

  private:
    void end_page();

    cairo_t *cr_;
    cairo_surface_t *surface_;
    const std::string &title_;
    bool drawing_;
    int page_count_;
    int page_ = 1;
    double y_ = MARGIN_TOP;
    int last_top_outline_ = CAIRO_PDF_OUTLINE_ROOT;
    bool block_has_labels_ = false;
    bool page_has_labels_ = false;
};

} // namespace report
