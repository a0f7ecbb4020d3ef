// Page breaks of the PDF report: each page's footer on the way to the next, and the
// outline entries that lead to a page.
#include "analyse/report/pdf_pages.h"

#include <cstdio>

#include "analyse/report/drawing.h"
#include "analyse/report/report.h"

using namespace drawing;

namespace report {

constexpr double FOOTER_POINTS = 7;

void PageFlow::need(double height) {
    if (height > room() && !page_empty())
        new_page();
}

void PageFlow::new_page() {
    end_page();
    if (drawing_)
        cairo_show_page(cr_);
    ++page_;
    y_ = MARGIN_TOP;
    page_has_labels_ = false;
}

void PageFlow::add_outline(const std::string &text, int level) {
    if (!drawing_)
        return;
    int parent = level > 1 ? last_top_outline_ : CAIRO_PDF_OUTLINE_ROOT;
    char link[32];
    snprintf(link, sizeof link, "page=%d", page_);
    int id = cairo_pdf_surface_add_outline(surface_, parent, text.c_str(), link,
                                           CAIRO_PDF_OUTLINE_FLAG_OPEN);
    if (level <= 1)
        last_top_outline_ = id;
}

int PageFlow::finish() {
    end_page();
    return page_;
}

// The footer of the current page when drawing: the page number and count at the right,
// the title at the left, and above them, on a page that shows phase labels, what they
// mean.
void PageFlow::end_page() {
    if (!drawing_)
        return;
    set_colour(cr_, NOTE);
    if (page_has_labels_)
        show_utf8(cr_, MARGIN_SIDE, PAGE_HEIGHT - 41, PHASE_KEY, FOOTER_POINTS, LEFT_MIDDLE);
    char footer[64];
    snprintf(footer, sizeof footer, "page %d of %d", page_, page_count_);
    show_utf8(cr_, PAGE_WIDTH - MARGIN_SIDE, PAGE_HEIGHT - 30, footer, FOOTER_POINTS, {1, 0.5});
    show_utf8(cr_, MARGIN_SIDE, PAGE_HEIGHT - 30, title_, FOOTER_POINTS, LEFT_MIDDLE);
}

} // namespace report
