// The report's PDF: the document's blocks flowed down A4 portrait pages by cairo's PDF
// surface, in two passes over the same layout: the first only measures (to count the
// pages), the second draws, with "page N of M" in each footer and an outline entry for
// each heading. The creation date cairo writes is set from SOURCE_DATE_EPOCH or blanked
// out, so that the same document gives the same bytes.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

#include "analyse/report/drawing.h"
#include "analyse/report/figures.h"
#include "analyse/report/plot_layout.h"
#include "analyse/report/report.h"

using namespace drawing;

namespace report {
namespace {

// A4 in points, and the page's margins.
constexpr double PAGE_WIDTH = 595.2756;
constexpr double PAGE_HEIGHT = 841.8898;
constexpr double MARGIN_SIDE = 42;
constexpr double MARGIN_TOP = 46;
constexpr double MARGIN_BOTTOM = 52;
constexpr double CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN_SIDE;

// Text sizes (points) and the line height as a share of the size.
constexpr double TITLE_POINTS = 17;
constexpr double HEADING_POINTS[] = {13, 11.5}; // levels 1 and 2
constexpr double BODY_POINTS = 9;
constexpr double TABLE_POINTS = 7.2;
constexpr double FOOTER_POINTS = 7;
constexpr double LINE_HEIGHT = 1.38;
// The group's figures take this share of the text's width (two fit a page), centred.
constexpr double GROUP_FIGURE_SHARE = 0.84;
// Space after blocks, and the room a heading wants below it on its page.
constexpr double BLOCK_GAP = 6;
constexpr double HEADING_GAP_ABOVE = 8;
constexpr double ROOM_AFTER_HEADING = 60;
// Tables: the padding inside a cell and the shade of the header and every other row.
constexpr double CELL_PAD = 2.5;
constexpr double HEADER_SHADE = 0.86;
constexpr double ROW_SHADE = 0.95;

const char ELLIPSIS[] = "\u2026";
const char BULLET[] = "\u2022";

// The byte length of the UTF-8 character that starts with `byte`.
size_t utf8_length(unsigned char byte) {
    return byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : 4;
}

// Breaks `text` (UTF-8) into lines no wider than `width` at `size`, at spaces; a word
// wider than a line stands on a line of its own.
std::vector<std::string> wrap(cairo_t *cr, const std::string &text, double size, double width,
                              bool bold = false) {
    std::vector<std::string> lines;
    std::string current;
    size_t start = 0;
    while (start <= text.size()) {
        size_t space = text.find(' ', start);
        std::string word =
            text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        std::string candidate = current.empty() ? word : current + " " + word;
        if (!current.empty() && utf8_width(cr, candidate, size, bold) > width) {
            lines.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    lines.push_back(current);
    return lines;
}

// `text` cut short with an ellipsis so that it is no wider than `width` at `size`.
std::string fit(cairo_t *cr, const std::string &text, double size, double width, bool bold) {
    if (utf8_width(cr, text, size, bold) <= width)
        return text;
    std::vector<size_t> ends; // where each character ends
    for (size_t i = 0; i < text.size(); i += utf8_length(static_cast<unsigned char>(text[i])))
        ends.push_back(std::min(text.size(), i + utf8_length(static_cast<unsigned char>(text[i]))));
    size_t low = 0, high = ends.size(); // the longest prefix that fits, by halving
    while (low < high) {
        size_t mid = (low + high + 1) / 2;
        if (utf8_width(cr, text.substr(0, ends[mid - 1]) + ELLIPSIS, size, bold) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return (low == 0 ? std::string() : text.substr(0, ends[low - 1])) + ELLIPSIS;
}

// One pass of laying the document out: `drawing` false only measures and counts pages.
class Flow {
  public:
    Flow(cairo_t *cr, cairo_surface_t *surface, const Document &document, bool drawing,
         int page_count)
        : cr_(cr), surface_(surface), document_(document), drawing_(drawing),
          page_count_(page_count) {}

    // Lays out every block; returns the pages used.
    int run() {
        for (const Block &block : document_.blocks)
            place(block);
        end_page();
        return page_;
    }

  private:
    void place(const Block &block) {
        switch (block.kind) {
        case BlockKind::title:
            text_lines(block.text, TITLE_POINTS, true, 0, "");
            y_ += BLOCK_GAP;
            return;
        case BlockKind::heading:
            heading(block);
            return;
        case BlockKind::paragraph:
            text_lines(block.text, BODY_POINTS, false, 0, "");
            y_ += BLOCK_GAP;
            return;
        case BlockKind::item:
            text_lines(block.text, BODY_POINTS, false, 11, BULLET);
            y_ += 2;
            return;
        case BlockKind::table:
            table(document_.tables[block.index]);
            return;
        case BlockKind::aligned:
            figure(plot_layout::ALIGNED_WIDTH, plot_layout::ALIGNED_HEIGHT, GROUP_FIGURE_SHARE,
                   [&] { paint_aligned_accuracy(cr_, document_.aligned); });
            return;
        case BlockKind::trials_to_criterion:
            figure(plot_layout::GROUP_WIDTH, plot_layout::GROUP_HEIGHT, GROUP_FIGURE_SHARE,
                   [&] { paint_group(cr_, document_.phases); });
            return;
        case BlockKind::dots:
            figure(plot_layout::GROUP_WIDTH, plot_layout::GROUP_HEIGHT, GROUP_FIGURE_SHARE,
                   [&] { paint_dots(cr_, document_.dot_figures[block.index]); });
            return;
        case BlockKind::learning_curve: {
            const CurveData &curve = document_.subjects[block.index];
            figure(plot_layout::CURVE_WIDTH, plot_layout::CURVE_HEIGHT, 1,
                   [&] { paint_learning_curve(cr_, curve.subject, curve.trials); });
            return;
        }
        case BlockKind::page_break:
            if (!page_empty())
                new_page();
            return;
        }
    }

    bool page_empty() const { return y_ <= MARGIN_TOP; }
    double room() const { return PAGE_HEIGHT - MARGIN_BOTTOM - y_; }

    // Starts a new page when fewer than `height` points are left (never on an empty one).
    void need(double height) {
        if (height > room() && !page_empty())
            new_page();
    }

    void new_page() {
        end_page();
        if (drawing_)
            cairo_show_page(cr_);
        ++page_;
        y_ = MARGIN_TOP;
    }

    void end_page() {
        if (!drawing_)
            return;
        set_colour(cr_, NOTE);
        char footer[64];
        snprintf(footer, sizeof footer, "page %d of %d", page_, page_count_);
        show_utf8(cr_, PAGE_WIDTH - MARGIN_SIDE, PAGE_HEIGHT - 30, footer, FOOTER_POINTS, {1, 0.5});
        show_utf8(cr_, MARGIN_SIDE, PAGE_HEIGHT - 30, document_.title, FOOTER_POINTS, LEFT_MIDDLE);
    }

    // Wrapped text at `indent`, with `mark` (a bullet) before its first line.
    void text_lines(const std::string &text, double size, bool bold, double indent,
                    const char *mark) {
        const double height = size * LINE_HEIGHT;
        bool first = true;
        for (const std::string &line : wrap(cr_, text, size, CONTENT_WIDTH - indent, bold)) {
            need(height);
            if (drawing_) {
                set_colour(cr_, INK);
                if (first && *mark != '\0')
                    show_utf8(cr_, MARGIN_SIDE + 2, y_ + size, mark, size, LEFT_BASELINE);
                show_utf8(cr_, MARGIN_SIDE + indent, y_ + size, line, size, LEFT_BASELINE, bold);
            }
            first = false;
            y_ += height;
        }
    }

    void heading(const Block &block) {
        const double size = HEADING_POINTS[block.level > 1 ? 1 : 0];
        if (!page_empty())
            y_ += HEADING_GAP_ABOVE;
        need(size * LINE_HEIGHT + ROOM_AFTER_HEADING);
        if (drawing_) {
            int parent = block.level > 1 ? last_top_outline_ : CAIRO_PDF_OUTLINE_ROOT;
            char link[32];
            snprintf(link, sizeof link, "page=%d", page_);
            int id = cairo_pdf_surface_add_outline(surface_, parent, block.text.c_str(), link,
                                                   CAIRO_PDF_OUTLINE_FLAG_OPEN);
            if (block.level <= 1)
                last_top_outline_ = id;
        }
        text_lines(block.text, size, true, 0, "");
        y_ += 2;
    }

    // A figure painted at its size in pixels, scaled to `share` of the text's width and
    // centred.
    void figure(int width, int height, double share, const std::function<void()> &paint) {
        const double scale = CONTENT_WIDTH * share / width;
        need(height * scale);
        if (drawing_) {
            cairo_save(cr_);
            cairo_translate(cr_, MARGIN_SIDE + CONTENT_WIDTH * (1 - share) / 2, y_);
            cairo_scale(cr_, scale, scale);
            cairo_rectangle(cr_, 0, 0, width, height);
            cairo_clip(cr_);
            paint();
            cairo_restore(cr_);
        }
        y_ += height * scale + BLOCK_GAP;
    }

    // The x of each column's left edge, and one more for the table's right edge.
    static std::vector<double> column_edges(const Table &table) {
        double total = 0;
        for (double w : table.widths)
            total += w;
        std::vector<double> edges{MARGIN_SIDE};
        for (double w : table.widths)
            edges.push_back(edges.back() + w / total * CONTENT_WIDTH);
        return edges;
    }

    // A row's cells as lines: wrapping columns broken, the others cut to fit.
    std::vector<std::vector<std::string>> cell_lines(const Table &table,
                                                     const std::vector<std::string> &row,
                                                     const std::vector<double> &edges, bool bold) {
        std::vector<std::vector<std::string>> cells;
        for (size_t c = 0; c < row.size() && c < table.widths.size(); ++c) {
            const double width = edges[c + 1] - edges[c] - 2 * CELL_PAD;
            if (table.wraps[c] && !bold)
                cells.push_back(wrap(cr_, row[c], TABLE_POINTS, width));
            else
                cells.push_back({fit(cr_, row[c], TABLE_POINTS, width, bold)});
        }
        return cells;
    }

    void table_row(const Table &table, const std::vector<std::vector<std::string>> &cells,
                   const std::vector<double> &edges, double height, double shade, bool bold) {
        if (!drawing_)
            return;
        if (shade < 1) {
            cairo_set_source_rgb(cr_, shade, shade, shade);
            cairo_rectangle(cr_, edges.front(), y_, edges.back() - edges.front(), height);
            cairo_fill(cr_);
        }
        set_colour(cr_, INK);
        const double line_height = TABLE_POINTS * LINE_HEIGHT;
        for (size_t c = 0; c < cells.size(); ++c)
            for (size_t l = 0; l < cells[c].size(); ++l) {
                const double baseline = y_ + CELL_PAD + TABLE_POINTS + l * line_height;
                if (table.numeric[c])
                    show_utf8(cr_, edges[c + 1] - CELL_PAD, baseline, cells[c][l], TABLE_POINTS,
                              {1, -1}, bold);
                else
                    show_utf8(cr_, edges[c] + CELL_PAD, baseline, cells[c][l], TABLE_POINTS,
                              LEFT_BASELINE, bold);
            }
    }

    // A table row by row; on each new page its header again.
    void table(const Table &table) {
        const std::vector<double> edges = column_edges(table);
        const double line_height = TABLE_POINTS * LINE_HEIGHT;
        const auto header = cell_lines(table, table.header, edges, true);
        const double header_height = line_height + 2 * CELL_PAD;
        auto put_header = [&] {
            table_row(table, header, edges, header_height, HEADER_SHADE, true);
            y_ += header_height;
        };
        need(header_height + line_height * 3);
        put_header();
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const auto cells = cell_lines(table, table.rows[r], edges, false);
            size_t lines = 1;
            for (const auto &cell : cells)
                lines = std::max(lines, cell.size());
            const double height = lines * line_height + 2 * CELL_PAD;
            if (height > room()) {
                new_page();
                put_header();
            }
            table_row(table, cells, edges, height, r % 2 == 1 ? ROW_SHADE : 1, false);
            y_ += height;
        }
        y_ += BLOCK_GAP + 2;
    }

    cairo_t *cr_;
    cairo_surface_t *surface_;
    const Document &document_;
    bool drawing_;
    int page_count_;
    int page_ = 1;
    double y_ = MARGIN_TOP;
    int last_top_outline_ = CAIRO_PDF_OUTLINE_ROOT;
};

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
        cairo_surface_t *surface =
            cairo_pdf_surface_create_for_stream(append_bytes, &ignored, PAGE_WIDTH, PAGE_HEIGHT);
        cairo_t *cr = cairo_create(surface);
        pages = Flow(cr, surface, document, false, 0).run();
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    pdf.clear();
    cairo_surface_t *surface =
        cairo_pdf_surface_create_for_stream(append_bytes, &pdf, PAGE_WIDTH, PAGE_HEIGHT);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "torvex-analyse");
    cairo_t *cr = cairo_create(surface);
    Flow(cr, surface, document, true, pages).run();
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
