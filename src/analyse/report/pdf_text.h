// Text on the report's pages: lines broken at spaces to fit a width, text cut short with
// an ellipsis, and wrapped paragraphs placed down the pages.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "analyse/report/pdf_pages.h"

namespace report {

// Breaks `text` (UTF-8) into lines no wider than `width` at `size`, at spaces; a word
// wider than a line stands on a line of its own.
std::vector<std::string> wrap(cairo_t *cr, const std::string &text, double size, double width,
                              bool bold = false);

// `text` cut short with an ellipsis so that it is no wider than `width` at `size`.
std::string fit(cairo_t *cr, const std::string &text, double size, double width, bool bold);

// Places `text` wrapped to the text's width less `indent`, at `indent`, with `mark` (a
// bullet, or "") before its first line; a line that does not fit starts a page.
void place_lines(PageFlow &pages, const std::string &text, double size, bool bold, double indent,
                 const char *mark);

} // namespace report
