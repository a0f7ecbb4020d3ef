// Breaking and cutting the report's text to its widths, measured with cairo at the size
// it is shown, and placing wrapped lines down the pages.
#include "analyse/report/pdf_text.h"

#include <algorithm>

#include "analyse/report/drawing.h"

using namespace drawing;

namespace report {

static const char ELLIPSIS[] = "\u2026";

// The byte length of the UTF-8 character that starts with `byte`.
static size_t utf8_length(unsigned char byte) {
    return byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : 4;
}

std::vector<std::string> wrap(cairo_t *cr, const std::string &text, double size, double width,
                              bool bold) {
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

void place_lines(PageFlow &pages, const std::string &text, double size, bool bold, double indent,
                 const char *mark) {
    cairo_t *cr = pages.cr();
    const double height = size * LINE_HEIGHT;
    bool first = true;
    for (const std::string &line : wrap(cr, text, size, CONTENT_WIDTH - indent, bold)) {
        pages.need(height);
        if (pages.drawing()) {
            set_colour(cr, INK);
            if (first && *mark != '\0')
                show_utf8(cr, MARGIN_SIDE + 2, pages.y() + size, mark, size, LEFT_BASELINE);
            show_utf8(cr, MARGIN_SIDE + indent, pages.y() + size, line, size, LEFT_BASELINE, bold);
        }
        first = false;
        pages.advance(height);
    }
}

} // namespace report
