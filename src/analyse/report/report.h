// The PDF report of a study as plain data: a sequence of blocks (headings, paragraphs,
// list items, tables, figures, page breaks) that flow down A4 pages. report_model.cpp
// builds it from the analysed subjects; report_pdf.cpp lays it out and draws it with
// cairo.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyse/measures/figure_series.h"
#include "analyse/report/residual_series.h"

namespace report {

// A table that may run over several pages (its header repeated on each). Columns have
// relative widths; numeric columns are right-aligned; a wrapping column breaks its text
// into lines, the others cut theirs short with "...".
struct Table {
    std::vector<std::string> header;
    std::vector<double> widths;
    std::vector<bool> numeric;
    std::vector<bool> wraps;
    std::vector<std::vector<std::string>> rows;
};

enum class BlockKind {
    title,               // the report's title: text
    heading,             // a section: text; in the PDF's outline at `level` (1 or 2)
    paragraph,           // text, wrapped
    item,                // a list item: text, wrapped beside a bullet
    table,               // tables[index]
    aligned,             // the reversal-aligned accuracy figure (Document::aligned)
    trials_to_criterion, // the group's trials to criterion (Document::phases)
    dots,                // dot_figures[index]
    learning_curve,      // subjects[index]'s learning curve
    residuals,           // residuals[index]: an EEG recording's markers about its line
    page_break,          // the next block starts a page (nothing on an empty page)
};

struct Block {
    BlockKind kind;
    std::string text;
    size_t index = 0;
    int level = 1;
    // It shows phase labels (PRC, REV 1, ...): each page it lands on spells them out at
    // its foot (PHASE_KEY).
    bool phase_labels = false;
};

// What the phase labels mean, at the foot of each page that shows one.
inline const char PHASE_KEY[] =
    "Phases: PRC practice; REV 1 the first discrimination; REV 2, REV 3 ... the reversals; TEX "
    "practice extinction; EXT extinction.";

// One subject's learning curve, as the figure takes it, with the press probability of
// its best-fitting learning model on each trial where the models were fitted.
struct CurveData {
    std::string subject;
    std::vector<PlotTrial> trials;
    std::string model;             // empty: no model drawn
    std::vector<double> predicted; // one per trial
};

struct Document {
    std::string title;
    // When set (SOURCE_DATE_EPOCH), the PDF's creation date in seconds since 1970;
    // otherwise the PDF has no creation date, so the same input gives the same bytes.
    std::optional<long long> created;
    std::vector<Block> blocks;
    std::vector<Table> tables;
    std::vector<AlignedCurve> aligned;
    std::vector<PlotPhase> phases;
    std::vector<DotFigure> dot_figures;
    std::vector<CurveData> subjects;
    std::vector<ResidualSeries> residuals;
};

// Lays out and draws `document` as an A4 portrait PDF (text as text, fonts embedded, a
// page number and the page count in each footer, an outline of the headings). Returns
// false (the reason in `error`) when cairo fails; `pdf` holds the whole file otherwise.
// The same document always gives the same bytes.
bool render_pdf(const Document &document, std::string &pdf, std::string &error);

} // namespace report
