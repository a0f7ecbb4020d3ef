// Tables on the report's pages: columns sized by their relative widths across the text,
// cells wrapped or cut to fit, every other row shaded, and the header repeated on each
// page the table runs onto.
#pragma once

#include "analyse/report/pdf_pages.h"
#include "analyse/report/report.h"

namespace report {

// Places `table` row by row from the current place down the pages: a row that does not
// fit starts a page, which begins with the header again.
void place_table(PageFlow &pages, const Table &table);

} // namespace report
