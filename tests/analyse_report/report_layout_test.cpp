// The report's layout read back from its text layer (pdftotext -bbox-layout): no word
// over a word of another line, none off the page, no word cut short, no "-0", on the
// fixtures' study and on 60 subjects from bench/analyse's generate_study; the phase
// labels spelled out on each page that shows one; dot figures drawn alone onto a PDF
// page: ticks across zero, long names turned upright under their title, fits at a bound
// in the legend; a recovery scatter's log axes on the natural log.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "analyse/report/figures.h"
#include "analyse/report/plot_layout.h"
#include "analyse/report/report.h"
#include "report_rig.h"

namespace {

// One word of a page's text layer: its box in points (y down) and the line it is on,
// numbered over the page.
struct Word {
    double x0, y0, x1, y1;
    std::string text;
    int line;
};
struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

// The words of each page of `pdf`, as pdftotext -bbox-layout gives them.
std::vector<Page> word_boxes(const std::string &pdf) {
    static const std::regex page_tag("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
    static const std::regex word_tag("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" "
                                     "xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">(.*)</word>");
    std::vector<Page> pages;
    std::istringstream html(output_of("pdftotext -bbox-layout '" + pdf + "' -"));
    int line = 0;
    std::smatch m;
    for (std::string text; std::getline(html, text);) {
        if (std::regex_search(text, m, page_tag)) {
            pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
            line = 0;
        } else if (text.find("<line ") != std::string::npos) {
            ++line;
        } else if (!pages.empty() && std::regex_search(text, m, word_tag)) {
            pages.back().words.push_back(
                {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5], line});
        }
    }
    return pages;
}

// Boxes may touch or overlap by this much (points): glyph boxes are the font's, a little
// taller than the ink.
constexpr double TOLERANCE = 0.5;

std::string described(const Word &w) {
    char box[96];
    snprintf(box, sizeof box, " (%.1f, %.1f)-(%.1f, %.1f)", w.x0, w.y0, w.x1, w.y1);
    return "\"" + w.text + "\"" + box;
}

// What is wrong with the layout of `pdf`, a line each: two words of different lines
// whose boxes overlap both across and down, a word off the page, a word cut short with
// an ellipsis, a "-0".
std::vector<std::string> layout_faults(const std::string &pdf) {
    std::vector<std::string> faults;
    const std::vector<Page> pages = word_boxes(pdf);
    if (pages.empty())
        faults.push_back("no page read from " + pdf);
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string where = "page " + std::to_string(p + 1) + ": ";
        const std::vector<Word> &words = pages[p].words;
        for (size_t i = 0; i < words.size(); ++i) {
            const Word &a = words[i];
            if (a.x0 < -TOLERANCE || a.y0 < -TOLERANCE || a.x1 > pages[p].width + TOLERANCE ||
                a.y1 > pages[p].height + TOLERANCE)
                faults.push_back(where + described(a) + " lies off the page");
            if (a.text.find("\u2026") != std::string::npos)
                faults.push_back(where + described(a) + " is cut short");
            if (a.text == "-0")
                faults.push_back(where + described(a) + " is minus zero");
            for (size_t j = i + 1; j < words.size(); ++j) {
                const Word &b = words[j];
                const double across = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
                const double down = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
                if (a.line != b.line && across > TOLERANCE && down > TOLERANCE)
                    faults.push_back(where + described(a) + " overlaps " + described(b));
            }
        }
    }
    return faults;
}

class ReportLayout : public ReportTest {
  protected:
    // The fixtures' study with the learning models, into `pdf`.
    void fixture_study(const std::string &pdf) {
        ASSERT_EQ(run({"--models", "--out", dir_ + "/out", "--report", pdf, FIXTURES + "/data",
                       FIXTURES + "/events"}),
                  0)
            << err_;
    }
};

} // namespace

// The whole report, every page, on the fixtures' study and on 60 generated subjects with
// events files (NumReversals 3: seven phase columns in the subjects table), both with the
// learning models' page.
TEST_F(ReportLayout, NoTextOverTextNoneOffThePageNoneCutShort) {
    fixture_study(dir_ + "/fixtures.pdf");
    EXPECT_EQ(layout_faults(dir_ + "/fixtures.pdf"), std::vector<std::string>{});

    std::filesystem::create_directories(dir_ + "/study");
    int status = -1;
    output_of(std::string(GENERATE_STUDY) + " " + dir_ + "/study 60 200 11 events", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(run({"--models", "--out", dir_ + "/out60", "--report", dir_ + "/study.pdf",
                   dir_ + "/study"}),
              0)
        << err_;
    EXPECT_EQ(layout_faults(dir_ + "/study.pdf"), std::vector<std::string>{});
}

// The EEG section of a study recorded in every format (tests/analyse_eeg's mixed study):
// its pages laid out as every other, a page per recording with its figure of residuals.
TEST_F(ReportLayout, TheEegPagesLayOutLikeTheRest) {
    int status = -1;
    output_of(std::string(EEG_STUDY_MAKE) + " " + dir_ + "/eeg_study", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(
        run({"--out", dir_ + "/out", "--report", dir_ + "/eeg.pdf", "--eeg",
             dir_ + "/eeg_study/eeg", "--photodiode", "Photodiode", dir_ + "/eeg_study/data"}),
        0)
        << err_;
    EXPECT_EQ(layout_faults(dir_ + "/eeg.pdf"), std::vector<std::string>{});
    int recording_pages = 0;
    for (const std::string &page : pages_of(dir_ + "/eeg.pdf"))
        recording_pages += flowing(page).find("Residuals of ") != std::string::npos;
    EXPECT_EQ(recording_pages, 7);
}

namespace {

// `page` without the phases' key, and whether it held the key (and how often).
int take_key(std::string &page) {
    int keys = 0;
    const std::string key = report::PHASE_KEY;
    for (size_t at; (at = page.find(key)) != std::string::npos; ++keys)
        page.erase(at, key.size());
    return keys;
}

// Whether `text` names a phase by its label, as a word of its own.
bool names_a_phase(const std::string &text) {
    static const std::regex label("(^|[^A-Za-z0-9])(PRC|REV|TEX|EXT)([^A-Za-z0-9]|$)");
    return std::regex_search(text, label);
}

} // namespace

// Every page that shows a phase label (a flag's phase, the group's figures and table, a
// subject's phases and learning curve) spells the labels out once at its foot, and no
// other page does; a subject's page says what its reversals within 30 trials count (A01,
// with one reversal, has 2: into practice extinction and extinction count too).
TEST_F(ReportLayout, EachPageShowingPhaseLabelsSpellsThemOutOnce) {
    fixture_study(dir_ + "/study.pdf");
    int with_key = 0, without = 0;
    const std::vector<std::string> pages = pages_of(dir_ + "/study.pdf");
    for (size_t p = 0; p < pages.size(); ++p) {
        std::string page = flowing(pages[p]);
        const int keys = take_key(page);
        EXPECT_EQ(keys, names_a_phase(page) ? 1 : 0) << "page " << p + 1 << ":\n" << page;
        ++(keys > 0 ? with_key : without);
    }
    EXPECT_GE(with_key, 5); // data quality, the group, the three subjects
    EXPECT_GE(without, 2);  // the study, the learning models
    bool explained = false;
    for (const std::string &page : pages)
        explained = explained ||
                    flowing(page).find("reversals within 30 trials, as its summary counts them: "
                                       "2 (every change of phase among the first 31 trials after "
                                       "the first learning phase, into practice extinction and "
                                       "extinction too)") != std::string::npos;
    EXPECT_TRUE(explained);
}

namespace {

// Draws a figure with `paint` alone onto a PDF page of `width` x `height`, into `path`.
template <class Paint>
void figure_pdf(const std::string &path, int width, int height, const Paint &paint) {
    cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t *cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

// Draws `figure` alone onto a PDF page of its size, into `path`.
void dots_pdf(const DotFigure &figure, const std::string &path) {
    figure_pdf(path, plot_layout::GROUP_WIDTH, dots_height(figure),
               [&](cairo_t *cr) { paint_dots(cr, figure); });
}

// The words of the one page of `path`.
std::vector<Word> words_of(const std::string &path) {
    std::vector<Page> pages = word_boxes(path);
    return pages.empty() ? std::vector<Word>{} : pages[0].words;
}

} // namespace

// A value axis across zero whose steps do not add up exactly (0.2 six times from -0.6)
// reads -0.6 ... 0.4 with a plain 0; fits at a bound get their legend row.
TEST_F(ReportLayout, TicksAcrossZeroReadPlainAndBoundFitsAreInTheLegend) {
    DotFigure figure{"Biases", "Fitted value", {}, {}, "Model and parameter", 0.1};
    figure.columns.push_back({"gng\nbias", 0, {-0.55, -0.1, 0.4}, {false, false, true}});
    dots_pdf(figure, dir_ + "/ticks.pdf");
    std::vector<std::string> ticks;
    bool legend = false;
    for (const Word &w : words_of(dir_ + "/ticks.pdf")) {
        if (w.x1 < 90 && std::regex_match(w.text, std::regex("-?[0-9.]+")))
            ticks.push_back(w.text);
        legend = legend || w.text == "bound";
    }
    EXPECT_EQ(ticks, (std::vector<std::string>{"0.4", "0.2", "0", "-0.2", "-0.4", "-0.6"}));
    EXPECT_TRUE(legend);
    EXPECT_EQ(layout_faults(dir_ + "/ticks.pdf"), std::vector<std::string>{});

    figure.columns[0].at_bound.clear();
    dots_pdf(figure, dir_ + "/none.pdf");
    for (const Word &w : words_of(dir_ + "/none.pdf"))
        EXPECT_NE(w.text, "bound");
}

// Sixteen columns (eight reversal phases' perseverative and regressive errors) are too
// narrow for their names: each stands turned upright under its column, whole, with the
// columns' title below the longest, and the figure grows to hold them; a model's name and
// its parameter's stand on two lines.
TEST_F(ReportLayout, LongColumnNamesStandUprightAboveTheirTitle) {
    DotFigure figure{"Errors per reversal phase", "Errors", {"P", "R"}, {}, "Phase", 1};
    for (int phase = 2; phase <= 9; ++phase)
        for (const char *kind : {" perseverative", " regressive"})
            figure.columns.push_back(
                {"REV " + std::to_string(phase) + kind, kind[1] == 'r' ? 1 : 0, {1, 2, 3}});
    EXPECT_GT(dots_height(figure), plot_layout::GROUP_HEIGHT);
    dots_pdf(figure, dir_ + "/long.pdf");
    EXPECT_EQ(layout_faults(dir_ + "/long.pdf"), std::vector<std::string>{});
    double names_end = 0, title_top = 0;
    int names = 0;
    for (const Word &w : words_of(dir_ + "/long.pdf")) {
        if (w.text == "perseverative" || w.text == "regressive") {
            ++names;
            names_end = std::max(names_end, w.y1);
            EXPECT_GT(w.y1 - w.y0, w.x1 - w.x0) << "upright: " << described(w);
        }
        if (w.text == "Phase")
            title_top = w.y0;
    }
    EXPECT_EQ(names, 16);
    EXPECT_GT(title_top, names_end);

    DotFigure models{"Rates", "Fitted value", {}, {}, "Model and parameter", 0.1};
    for (const char *name : {"rw\nalpha", "gng\nepsilon", "gng\nlapse", "rw_rp\nalpha_reward",
                             "rw_rp\nalpha_punish", "rw_stick\nalpha"})
        models.columns.push_back({name, 0, {0.2, 0.5}});
    EXPECT_EQ(dots_height(models), plot_layout::GROUP_HEIGHT);
    dots_pdf(models, dir_ + "/models.pdf");
    EXPECT_EQ(layout_faults(dir_ + "/models.pdf"), std::vector<std::string>{});
    int whole = 0;
    for (const Word &w : words_of(dir_ + "/models.pdf"))
        whole += w.text == "alpha_reward" || w.text == "rw_rp";
    EXPECT_EQ(whole, 3); // "rw_rp" twice, "alpha_reward" once, each a word of its own
}

// A scale parameter's scatter is on the natural log, as its axes' "log" and recovery.tsv's
// scale say: values from 1 to 20 put the recovered axis' ticks up to ln 20 (3), not
// log10 20 (1.3).
TEST_F(ReportLayout, ScatterOfAScaleParameterIsOnTheNaturalLog) {
    RecoveryScatter scatter;
    scatter.model = "rw";
    scatter.parameter = "beta";
    scatter.log_scale = true;
    for (double v : {1.0, 2.0, 5.0, 10.0, 20.0})
        scatter.points.push_back({v, v, false});
    scatter.correlation = 1;
    const std::string path = dir_ + "/scatter.pdf";
    figure_pdf(path, plot_layout::SCATTER_SIZE, plot_layout::SCATTER_SIZE,
               [&](cairo_t *cr) { paint_recovery_scatter(cr, scatter); });
    double highest = -INFINITY;
    bool named = false;
    for (const Word &w : words_of(path)) {
        if (w.x1 < 90 && std::regex_match(w.text, std::regex("-?[0-9.]+")))
            highest = std::max(highest, std::stod(w.text));
        named = named || w.text == "log";
    }
    EXPECT_TRUE(named);
    EXPECT_NEAR(highest, std::log(20.0), 0.5);
}
