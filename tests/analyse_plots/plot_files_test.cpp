// The figures' files: both written at the figure's size, the data where the layout puts
// it (phase boundaries and names, the accuracy line, dots and medians, read back from
// the PNG as pixels), the same bytes for the same data, nothing left behind when a file
// cannot be written, and hard cases (one phase, no presses, 1000 trials) drawn; a model's
// press probability at each trial's own value; the recovery scatter the right way round,
// its fits on a bound marked apart, as are a dot figure's.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "analyse/report/figures.h"
#include "analyse/report/plot_layout.h"
#include "support/file_text.h"
#include "trial_pattern.h"

using namespace plot_layout;
namespace fs = std::filesystem;

namespace {

struct Rgb {
    int red, green, blue;
    int lowest() const { return std::min({red, green, blue}); }
    int highest() const { return std::max({red, green, blue}); }
};

std::ostream &operator<<(std::ostream &out, const Rgb &rgb) {
    return out << "rgb(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
}

// What the figures draw with, told apart by the pixel's colour.
bool is_ink(Rgb p) {
    return p.highest() < 60;
} // the accuracy line, medians, text
bool is_white(Rgb p) {
    return p.lowest() > 245;
} // the background
bool is_boundary(Rgb p) { // the mid grey of phase boundaries
    return p.highest() - p.lowest() <= 3 && p.red > 100 && p.red < 200;
}
bool is_picture_colour(Rgb p) {
    return p.highest() - p.lowest() > 60;
} // blue, vermilion

// A PNG read back with cairo; pixels addressed by the figure's coordinates, each the
// pixel whose square holds the point.
class Picture {
  public:
    explicit Picture(const std::string &path)
        : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface_); }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    bool readable() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    Rgb at(double x, double y) const {
        const int column = static_cast<int>(std::floor(x)), row = static_cast<int>(std::floor(y));
        if (column < 0 || column >= width() || row < 0 || row >= height()) {
            ADD_FAILURE() << "(" << x << ", " << y << ") lies outside the picture";
            return {-1, -1, -1};
        }
        const unsigned char *data = cairo_image_surface_get_data(surface_);
        const uint32_t word = reinterpret_cast<const uint32_t *>(
            data + row * cairo_image_surface_get_stride(surface_))[column];
        return {static_cast<int>(word >> 16 & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                static_cast<int>(word & 0xFF)};
    }
    // How many pixels of the box [left, right) x [top, bottom) pass `test`.
    int count(double left, double top, double right, double bottom,
              const std::function<bool(Rgb)> &test) const {
        int n = 0;
        for (double y = top; y < bottom; ++y)
            for (double x = left; x < right; ++x)
                n += test(at(x, y));
        return n;
    }

  private:
    cairo_surface_t *surface_;
};

// A session of three phases, 48 trials, every press taking 400 ms (so the response
// times panel runs to 400 ms and its lower half stays empty).
std::vector<PlotTrial> session() {
    std::vector<PlotTrial> trials;
    add_phase(trials, 0, "PRC", 0, 1, "hcmfhchchchc");
    add_phase(trials, 1, "REV", 2, 3, "fmfmhchchchchchc");
    add_phase(trials, 2, "REV", 3, 2, "hfhfhcmchchchchchchc");
    return trials;
}

// Each test writes into a fresh folder of its own.
class FigureFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-plots-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Draws the learning curve to curve.png and curve.svg and checks both are whole
    // files: the PNG at the figure's size, the SVG closed.
    void draw_curve(const std::string &subject, const std::vector<PlotTrial> &trials) {
        ASSERT_TRUE(draw_learning_curve(subject, trials, path("curve.png"), path("curve.svg")));
        const Picture png(path("curve.png"));
        ASSERT_TRUE(png.readable());
        EXPECT_EQ(png.width(), CURVE_WIDTH);
        EXPECT_EQ(png.height(), CURVE_HEIGHT);
        const std::string svg = file_text(path("curve.svg"));
        EXPECT_NE(svg.find("width=\"1200pt\" height=\"800pt\""), std::string::npos);
        EXPECT_NE(svg.find("</svg>"), std::string::npos);
        EXPECT_EQ(entries(), (std::vector<std::string>{"curve.png", "curve.svg"}));
    }

    std::string dir_;
};

// The boundary after trial `last` is drawn in the response times panel at `ms`: mid
// grey on the line, white four pixels to either side.
void expect_boundary(const Picture &png, const CurveLayout &layout, int last, double y) {
    const double x = trial_x(layout, last + 0.5);
    EXPECT_TRUE(is_boundary(png.at(x, y))) << "after trial " << last << ": " << png.at(x, y);
    EXPECT_TRUE(is_white(png.at(x - 4, y))) << "left of it: " << png.at(x - 4, y);
    EXPECT_TRUE(is_white(png.at(x + 4, y))) << "right of it: " << png.at(x + 4, y);
}

// The axis line's half width and antialiasing, which a mark must clear.
constexpr double AXIS_LINE_ROOM = 1.5;

} // namespace

TEST_F(FigureFiles, PhaseBoundariesStandAfterEachPhasesLastTrial) {
    const std::vector<PlotTrial> trials = session();
    draw_curve("S07", trials);
    const Picture png(path("curve.png"));
    const CurveLayout layout = curve_layout(trials);
    for (int last : {12, 28}) {
        expect_boundary(png, layout, last, proportion_y(layout, 0.375));
        expect_boundary(png, layout, last, time_y(layout, 200));
    }
    // a phase's name stands above the middle of its trials
    for (const PhaseSpan &span : phase_spans(trials)) {
        const double centre =
            (trial_x(layout, span.first_trial) + trial_x(layout, span.last_trial)) / 2;
        EXPECT_GT(png.count(centre - 30, layout.curve.top - 26, centre + 30, layout.curve.top - 8,
                            is_ink),
                  20)
            << span.name;
    }
}

TEST_F(FigureFiles, AccuracyLinePassesThroughEachTrialsMovingAccuracy) {
    const std::vector<PlotTrial> trials = session();
    draw_curve("S07", trials);
    const Picture png(path("curve.png"));
    const CurveLayout layout = curve_layout(trials);
    // worked out from session(): the share correct of the phase's last eight trials
    const struct {
        int trial;
        double accuracy;
    } table[] = {
        {8, 0.75},     // practice: 1 1 0 0 1 1 1 1
        {13, 0},       // the first reversal's first trial, wrong: practice does not count
        {18, 2.0 / 6}, // its sixth: 0 0 0 0 1 1
        {21, 5.0 / 8}, // its ninth: the last eight hold five correct
        {24, 1},       // its twelfth: eight correct
        {29, 1},       // the second reversal's first trial, right
    };
    for (const auto &row : table) {
        const double x = trial_x(layout, row.trial);
        const Rgb on = png.at(x, proportion_y(layout, row.accuracy));
        EXPECT_TRUE(is_ink(on)) << "trial " << row.trial << ": " << on;
        const double away = row.accuracy < 0.5 ? row.accuracy + 0.2 : row.accuracy - 0.2;
        const Rgb off = png.at(x, proportion_y(layout, away));
        EXPECT_FALSE(is_ink(off)) << "trial " << row.trial << " at " << away << ": " << off;
    }
}

TEST_F(FigureFiles, SameDataGivesTheSameBytes) {
    // the group figure between the two learning curves makes cairo count more surfaces
    ASSERT_TRUE(draw_learning_curve("S07", session(), path("a.png"), path("a.svg")));
    ASSERT_TRUE(draw_group_trials_to_criterion({{1, "PRC", {10}}}, path("g.png"), path("g.svg")));
    ASSERT_TRUE(draw_learning_curve("S07", session(), path("b.png"), path("b.svg")));
    EXPECT_EQ(file_text(path("a.png")), file_text(path("b.png")));
    EXPECT_EQ(file_text(path("a.svg")), file_text(path("b.svg")));
}

TEST_F(FigureFiles, GroupFigureShowsEachSubjectAndTheMedians) {
    const std::vector<PlotPhase> phases = {
        {1, "PRC", {10, 14, 12}}, {2, "REV", {20, 8, 11, 9}}, {6, "TEX", {}}, {7, "EXT", {-1}}};
    ASSERT_TRUE(draw_group_trials_to_criterion(phases, path("g.png"), path("g.svg")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"g.png", "g.svg"}));
    const Picture png(path("g.png"));
    ASSERT_TRUE(png.readable());
    EXPECT_EQ(png.width(), GROUP_WIDTH);
    EXPECT_EQ(png.height(), GROUP_HEIGHT);
    const GroupLayout layout = group_layout(phases);

    // medians worked out by hand; the empty phase has none
    for (const auto &[phase, median] : {std::pair{0, 12.0}, {1, 10.0}, {3, -1.0}})
        EXPECT_TRUE(is_ink(png.at(phase_x(layout, phase), value_y(layout, median))))
            << phases[phase].label;
    EXPECT_EQ(png.count(phase_x(layout, 1.6), layout.plot.top, phase_x(layout, 2.4),
                        layout.plot.bottom() - 2, is_ink),
              0)
        << "TEX has no subject";
    // dots away from the median: practice's 14 (second subject), the reversal's 20 (first)
    EXPECT_TRUE(is_picture_colour(png.at(phase_x(layout, 0 + jitter(1)), value_y(layout, 14))));
    EXPECT_TRUE(is_picture_colour(png.at(phase_x(layout, 1 + jitter(0)), value_y(layout, 20))));
    EXPECT_NE(file_text(path("g.svg")).find("</svg>"), std::string::npos);
}

// A mark at the scale's lowest value (no error, the fewest trials) stands clear above the
// axis line, not under it: its centre shows the mark's colour, and the axis runs below it.
TEST_F(FigureFiles, MarksAtTheLowestValueStandClearOfTheAxis) {
    const std::vector<PlotPhase> phases = {{2, "REV", {0, 0, 5, 6, 7}}, {3, "REV", {0, 4}}};
    ASSERT_TRUE(draw_group_trials_to_criterion(phases, path("g.png"), path("g.svg")));
    const Picture png(path("g.png"));
    const GroupLayout layout = group_layout(phases);
    ASSERT_EQ(layout.value_min, 0);
    const double y = value_y(layout, 0);
    EXPECT_LT(y + 4.5 + AXIS_LINE_ROOM, layout.plot.bottom()) << "the mark's lower edge";
    for (size_t subject : {0, 1}) {
        const double x = phase_x(layout, 0 + jitter(subject));
        EXPECT_TRUE(is_picture_colour(png.at(x, y))) << subject << ": " << png.at(x, y);
        EXPECT_FALSE(is_white(png.at(x, layout.plot.bottom()))) << "the axis under it";
    }
}

TEST_F(FigureFiles, NothingIsLeftWhenAFileCannotBeWritten) {
    const struct {
        const char *why;
        const char *png;
        const char *svg;
        bool svg_is_a_folder;
    } table[] = {
        {"the PNG's folder is missing", "missing/c.png", "c.svg", false},
        {"the SVG's folder is missing", "c.png", "missing/c.svg", false},
        {"the SVG's name is a folder's", "c.png", "c.svg", true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.why);
        if (row.svg_is_a_folder)
            fs::create_directory(path(row.svg));
        EXPECT_FALSE(draw_learning_curve("S07", session(), path(row.png), path(row.svg)));
        EXPECT_FALSE(
            draw_group_trials_to_criterion({{1, "PRC", {10}}}, path(row.png), path(row.svg)));
        EXPECT_EQ(entries(), row.svg_is_a_folder ? std::vector<std::string>{"c.svg"}
                                                 : std::vector<std::string>{});
        fs::remove_all(path("c.svg"));
    }
}

TEST_F(FigureFiles, HardCasesDraw) {
    std::vector<PlotTrial> one_phase, no_presses, thousand;
    add_phase(one_phase, 0, "PRC", 0, 1, "hcmfhchchc");
    add_phase(no_presses, 0, "PRC", 0, 1, "mcmcmc");
    add_phase(no_presses, 1, "REV", 2, 3, "mcmc");
    std::string pairs;
    for (int i = 0; i < 250; ++i)
        pairs += "hc";
    add_phase(thousand, 0, "PRC", 0, 1, pairs.substr(0, 200));
    add_phase(thousand, 1, "REV", 2, 3, pairs.substr(0, 300));
    add_phase(thousand, 2, "REV", 3, 2, pairs);

    using Check = std::function<void(const Picture &, const CurveLayout &)>;
    const struct {
        const char *what;
        std::string subject;
        std::vector<PlotTrial> trials;
        Check check;
    } table[] = {
        {"one phase", "S1", one_phase,
         [](const Picture &png, const CurveLayout &layout) {
             const double y = time_y(layout, layout.time_max_ms / 2);
             EXPECT_EQ(
                 png.count(layout.times.left + 2, y, layout.times.right(), y + 1, is_boundary), 0)
                 << "no boundary";
         }},
        {"no presses", "S2", no_presses,
         [](const Picture &png, const CurveLayout &layout) {
             const Box &box = layout.times;
             EXPECT_EQ(
                 png.count(box.left + 2, box.top, box.right(), box.bottom() - 2, is_picture_colour),
                 0)
                 << "no response time drawn";
             expect_boundary(png, layout, 6, time_y(layout, 100));
         }},
        {"a thousand trials", "S3", thousand,
         [](const Picture &png, const CurveLayout &layout) {
             for (int last : {200, 500})
                 expect_boundary(png, layout, last, time_y(layout, 200));
         }},
        {"no trials", "S4", {}, nullptr},
        {"an identifier in ISO 8859-1", "S\xe4\xf6", one_phase, nullptr},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        draw_curve(row.subject, row.trials);
        if (row.check)
            row.check(Picture(path("curve.png")), curve_layout(row.trials));
        fs::remove(path("curve.png"));
        fs::remove(path("curve.svg"));
    }
}

// ---- the recovery's scatter: true against recovered ----

namespace {

// A scatter of `model`'s parameter with each true value t from 0.1 to 0.9 recovered as
// recover(t).
RecoveryScatter scatter_of(const std::function<double(double)> &recover, bool log_scale) {
    RecoveryScatter scatter;
    scatter.model = "rw";
    scatter.parameter = log_scale ? "beta" : "alpha";
    scatter.log_scale = log_scale;
    scatter.correlation = 0.9;
    scatter.r_low = 0.58;
    scatter.r_high = 0.98;
    for (int i = 1; i <= 9; ++i)
        scatter.points.push_back({i / 10.0, recover(i / 10.0)});
    return scatter;
}

bool is_blue(Rgb p) {
    return p.blue > p.red + 60;
}
bool is_vermilion(Rgb p) {
    return p.red > p.blue + 60 && p.red > 150;
}

// Coloured pixels (the dots) in the plot's upper-left and upper-right quarters, short of
// the middle, where the dot of 0.5 stands.
struct Quarters {
    int upper_left, upper_right;
};
Quarters dots_in_quarters(const Picture &png) {
    // the plot's box: 90..570 across, 60..520 down
    const double middle_x = 330, middle_y = 290;
    return {png.count(90, 60, middle_x - 8, middle_y - 8, is_picture_colour),
            png.count(middle_x + 8, 60, 570, middle_y - 8, is_picture_colour)};
}

} // namespace

// Points along the identity fall in the upper right, none in the upper left; recovered
// values turned around (1 - true) put them in the upper left: true runs across, recovered
// up, both on one range. Both files are whole at the figure's size.
TEST_F(FigureFiles, RecoveryScatterPutsTrueAcrossAndRecoveredUp) {
    ASSERT_TRUE(draw_recovery_scatter(scatter_of([](double t) { return t; }, false),
                                      path("same.png"), path("same.svg")));
    const Picture same(path("same.png"));
    ASSERT_TRUE(same.readable());
    EXPECT_EQ(same.width(), SCATTER_SIZE);
    EXPECT_EQ(same.height(), SCATTER_SIZE);
    const std::string svg = file_text(path("same.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("width=\"600pt\" height=\"600pt\""), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const Quarters identity = dots_in_quarters(same);
    EXPECT_EQ(identity.upper_left, 0);
    EXPECT_GT(identity.upper_right, 50);

    ASSERT_TRUE(draw_recovery_scatter(scatter_of([](double t) { return 1 - t; }, false),
                                      path("turned.png"), path("turned.svg")));
    const Quarters turned = dots_in_quarters(Picture(path("turned.png")));
    EXPECT_GT(turned.upper_left, 50);
    EXPECT_EQ(turned.upper_right, 0);
}

// A scale parameter is drawn on log axes: a recovered value of 0 or NaN (no log) is left
// out rather than failing the figure; the same scatter gives the same bytes.
TEST_F(FigureFiles, RecoveryScatterOnLogScaleSkipsValuesWithoutALog) {
    const RecoveryScatter scatter =
        scatter_of([](double t) { return t < 0.25   ? 0.0
                                         : t > 0.85 ? NAN
                                                    : t; }, true);
    ASSERT_TRUE(draw_recovery_scatter(scatter, path("a.png"), path("a.svg")));
    ASSERT_TRUE(draw_recovery_scatter(scatter, path("b.png"), path("b.svg")));
    EXPECT_TRUE(Picture(path("a.png")).readable());
    EXPECT_EQ(file_text(path("a.png")), file_text(path("b.png")));
    EXPECT_EQ(file_text(path("a.svg")), file_text(path("b.svg")));
    RecoveryScatter empty = scatter;
    empty.points.clear();
    empty.correlation = NAN;
    EXPECT_TRUE(draw_recovery_scatter(empty, path("c.png"), path("c.svg")));
}

// A fit on a bound is an open vermilion ring, an estimate a blue dot: the points on a
// bound put in the upper left (recovered 1 - true, t < 0.5), the others in the upper
// right, each colour shows in its own quarter only; the note below the title gives r
// with its interval, the subjects and how many sit on a bound.
TEST_F(FigureFiles, RecoveryScatterMarksTheFitsOnABoundApart) {
    RecoveryScatter scatter = scatter_of([](double t) { return t < 0.5 ? 1 - t : t; }, false);
    for (RecoveryPoint &p : scatter.points)
        p.at_bound = p.truth < 0.5;
    ASSERT_TRUE(draw_recovery_scatter(scatter, path("b.png"), path("b.svg")));
    const Picture png(path("b.png"));
    ASSERT_TRUE(png.readable());
    const double middle_x = 330, middle_y = 290; // the plot: 90..570 across, 60..520 down
    EXPECT_GT(png.count(90, 60, middle_x - 8, middle_y - 8, is_vermilion), 30);
    EXPECT_EQ(png.count(90, 60, middle_x - 8, middle_y - 8, is_blue), 0);
    EXPECT_GT(png.count(middle_x + 8, 60, 570, middle_y - 8, is_blue), 30);
    EXPECT_EQ(png.count(middle_x + 8, 60, 570, middle_y - 8, is_vermilion), 0);
    EXPECT_EQ(recovery_scatter_note(scatter),
              "r = 0.90, 95 % interval 0.58 to 0.98, 9 subjects; open rings: 4 fits on a bound");
    scatter.points.resize(1);
    scatter.r_low = scatter.r_high = NAN;
    EXPECT_EQ(recovery_scatter_note(scatter),
              "r = 0.90, no interval, 1 subjects; open rings: 1 fit on a bound");
    for (RecoveryPoint &p : scatter.points)
        p.at_bound = false;
    EXPECT_EQ(recovery_scatter_note(scatter),
              "r = 0.90, no interval, 1 subjects; no fit on a bound");
}

// In a dot figure a fit at a bound is a vermilion cross and every other fit a blue dot:
// the cross stands at the fit at a bound alone.
TEST_F(FigureFiles, DotFigureCrossesTheFitsAtABoundAlone) {
    DotFigure figure{"Rates", "Fitted value", {}, {}, "Model and parameter", 0.1};
    figure.columns.push_back({"rw\nalpha", 0, {0.15, 0.5, 0.95}, {false, false, true}});
    const GroupLayout layout = dots_layout(figure);
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, GROUP_WIDTH, dots_height(figure));
    cairo_t *cr = cairo_create(surface);
    paint_dots(cr, figure);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path("d.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    const Picture png(path("d.png"));
    for (size_t s = 0; s < 3; ++s) {
        const double x = phase_x(layout, jitter(s)),
                     y = value_y(layout, figure.columns[0].values[s]);
        SCOPED_TRACE(figure.columns[0].values[s]);
        const int crossed = png.count(x - 5, y - 5, x + 6, y + 6, is_vermilion);
        if (figure.columns[0].at_bound[s])
            EXPECT_GT(crossed, 4);
        else
            EXPECT_EQ(crossed, 0);
    }
}

// A model's press probability is drawn (reddish purple) at each trial's own value: one
// picture whose predicted probability swings 0.2, 0.8, 0.2 ... trial by trial shows the
// line at each trial's value and not at the next trial's.
TEST_F(FigureFiles, ModelPredictionStandsAtEachTrialsOwnProbability) {
    std::vector<PlotTrial> trials;
    add_phase(trials, 0, "PRC", 0, 1, "hhhhhhhhhhhh");
    ModelCurve model{"rw", {}};
    for (size_t t = 0; t < trials.size(); ++t)
        model.predicted.push_back(t % 2 == 0 ? 0.2 : 0.8);
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, CURVE_WIDTH, CURVE_HEIGHT);
    cairo_t *cr = cairo_create(surface);
    paint_learning_curve(cr, "S1", trials, model);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path("m.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    const Picture png(path("m.png"));
    const auto purple = [](Rgb p) {
        return p.red > 170 && p.green > 90 && p.green < 150 && p.blue > 130 && p.blue < 200;
    };
    const CurveLayout layout = curve_layout(trials);
    for (int t = 2; t < 12; ++t) {
        const double x = trial_x(layout, t);
        const double own = model.predicted[t - 1], next = model.predicted[t];
        const auto near = [&](double p) {
            const double y = proportion_y(layout, p);
            return png.count(x - 3, y - 3, x + 4, y + 4, purple);
        };
        EXPECT_GT(near(own), 0) << "trial " << t;
        EXPECT_EQ(near(next), 0) << "trial " << t;
    }
}

TEST_F(FigureFiles, RecoveryScatterLeavesNothingWhenAFileCannotBeWritten) {
    const RecoveryScatter scatter = scatter_of([](double t) { return t; }, false);
    EXPECT_FALSE(draw_recovery_scatter(scatter, path("x.png"), path("missing/x.svg")));
    EXPECT_TRUE(entries().empty());
}
