// Laying out and drawing a report table: the columns' edges, each row's cells as lines
// (wrapping columns broken, the others cut short), the shaded header and rows.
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
static std::vector<std::vector<std::string>> cell_lines(cairo_t *cr, const Table &table,
                                                        const std::vector<std::string> &row,
                                                        const std::vector<double> &edges,
                                                        bool bold) {
    std::vector<std::vector<std::string>> cells;
    for (size_t c = 0; c < row.size() && c < table.widths.size(); ++c) {
        const double width = edges[c + 1] - edges[c] - 2 * CELL_PAD;
        if (table.wraps[c] && !bold)
            cells.push_back(wrap(cr, row[c], TABLE_POINTS, width));
        else
            cells.push_back({fit(cr, row[c], TABLE_POINTS, width, bold)});
    }
    return cells;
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
    const std::vector<double> edges = column_edges(table);
    const double line_height = TABLE_POINTS * LINE_HEIGHT;
    const auto header = cell_lines(cr, table, table.header, edges, true);
    const double header_height = line_height + 2 * CELL_PAD;
    auto put_header = [&] {
        draw_row(pages, table, header, edges, header_height, HEADER_SHADE, true);
        pages.advance(header_height);
    };
    pages.need(header_height + line_height * 3);
    put_header();
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const auto cells = cell_lines(cr, table, table.rows[r], edges, false);
        size_t lines = 1;
        for (const auto &cell : cells)
            lines = std::max(lines, cell.size());
        const double height = lines * line_height + 2 * CELL_PAD;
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
