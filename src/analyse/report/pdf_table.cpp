// Laying out and drawing a report table: the columns' edges (none narrower than its
// header's longest word), each row's cells as lines (the header and wrapping columns
// broken, the others cut short), the shaded header and rows.
#include "analyse/report/pdf_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "analyse/report/drawing.h"
#include "analyse/report/pdf_text.h"

using namespace drawing;

namespace report {

// The text's size in tables (points), the padding inside a cell and the shade of the
// header and every other row.
constexpr double TABLE_POINTS = 7.2;
constexpr double CELL_PAD = 2.5;
constexpr double HEADER_SHADE = 0.86;
constexpr double ROW_SHADE = 0.95;

// The width of the widest word of `header` in the header's bold, with the cell's padding.
static double header_word_width(cairo_t *cr, const std::string &header) {
    double widest = 0;
    // wrapped to no width at all, every word stands on a line of its own
    for (const std::string &word : wrap(cr, header, TABLE_POINTS, 0, true))
        widest = std::max(widest, utf8_width(cr, word, TABLE_POINTS, true));
    return widest + 2 * CELL_PAD + 0.5; // a little over, so that rounding never cuts it
}

// The x of each column's left edge, and one more for the table's right edge: the columns
// share the text's width by their relative widths, except that a column too narrow for
// its header's longest word gets that word's width, taken from the others in proportion.
static std::vector<double> column_edges(cairo_t *cr, const Table &table) {
    const size_t n = table.widths.size();
    std::vector<double> need(n), width(n);
    std::vector<bool> fixed(n, false);
    for (size_t c = 0; c < n; ++c)
        need[c] = c < table.header.size() ? header_word_width(cr, table.header[c]) : 0;
    for (bool changed = true; changed;) {
        changed = false;
        double free_width = CONTENT_WIDTH, free_share = 0;
        for (size_t c = 0; c < n; ++c) {
            if (fixed[c])
                free_width -= need[c];
            else
                free_share += table.widths[c];
        }
        for (size_t c = 0; c < n; ++c) {
            width[c] = fixed[c]         ? need[c]
                       : free_share > 0 ? std::max(0.0, free_width) * table.widths[c] / free_share
                                        : 0;
            if (!fixed[c] && width[c] < need[c])
                fixed[c] = changed = true;
        }
    }
    std::vector<double> edges{MARGIN_SIDE};
    for (double w : width)
        edges.push_back(edges.back() + w);
    return edges;
}

// A row's cells as lines: the header's and wrapping columns' broken, the others cut to
// fit.
static std::vector<std::vector<std::string>> cell_lines(cairo_t *cr, const Table &table,
                                                        const std::vector<std::string> &row,
                                                        const std::vector<double> &edges,
                                                        bool bold) {
    std::vector<std::vector<std::string>> cells;
    for (size_t c = 0; c < row.size() && c < table.widths.size(); ++c) {
        const double width = edges[c + 1] - edges[c] - 2 * CELL_PAD;
        if (table.wraps[c] || bold) {
            std::vector<std::string> lines = wrap(cr, row[c], TABLE_POINTS, width, bold);
            for (std::string &line : lines)
                line = fit(cr, line, TABLE_POINTS, width, bold);
            cells.push_back(std::move(lines));
        } else {
            cells.push_back({fit(cr, row[c], TABLE_POINTS, width, bold)});
        }
    }
    return cells;
}

// The height of a row whose cells are `cells`.
static double row_height(const std::vector<std::vector<std::string>> &cells) {
    size_t lines = 1;
    for (const auto &cell : cells)
        lines = std::max(lines, cell.size());
    return lines * TABLE_POINTS * LINE_HEIGHT + 2 * CELL_PAD;
}

// Draws one row of `height` points at the current place (when drawing): its shade where
// below 1, then each cell's lines, numeric columns right-aligned.
static void draw_row(PageFlow &pages, const Table &table,
                     const std::vector<std::vector<std::string>> &cells,
                     const std::vector<double> &edges, double height, double shade, bool bold) {
    if (!pages.drawing())
        return;
    cairo_t *cr = pages.cr();
    const double y = pages.y();
    if (shade < 1) {
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_rectangle(cr, edges.front(), y, edges.back() - edges.front(), height);
        cairo_fill(cr);
    }
    set_colour(cr, INK);
    const double line_height = TABLE_POINTS * LINE_HEIGHT;
    for (size_t c = 0; c < cells.size(); ++c)
        for (size_t l = 0; l < cells[c].size(); ++l) {
            const double baseline = y + CELL_PAD + TABLE_POINTS + l * line_height;
            if (table.numeric[c])
                show_utf8(cr, edges[c + 1] - CELL_PAD, baseline, cells[c][l], TABLE_POINTS, {1, -1},
                          bold);
            else
                show_utf8(cr, edges[c] + CELL_PAD, baseline, cells[c][l], TABLE_POINTS,
                          LEFT_BASELINE, bold);
        }
}

void place_table(PageFlow &pages, const Table &table) {
    cairo_t *cr = pages.cr();
    const std::vector<double> edges = column_edges(cr, table);
    const auto header = cell_lines(cr, table, table.header, edges, true);
    const double header_height = row_height(header);
    auto put_header = [&] {
        draw_row(pages, table, header, edges, header_height, HEADER_SHADE, true);
        pages.advance(header_height);
    };
    pages.need(header_height + TABLE_POINTS * LINE_HEIGHT * 3);
    put_header();
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const auto cells = cell_lines(cr, table, table.rows[r], edges, false);
        const double height = row_height(cells);
        if (height > pages.room()) {
            pages.new_page();
            put_header();
        }
        draw_row(pages, table, cells, edges, height, r % 2 == 1 ? ROW_SHADE : 1, false);
        pages.advance(height);
    }
    pages.advance(BLOCK_GAP + 2);
}

} // namespace report
