// torvex-analyse --recovery and --design-check: the command line's errors (exit 2,
// nothing written; each value checked as a value, `--` ending the options, a missing or
// faulty configuration in the reader's own words, the program not stopped), the output
// folders checked before the fits, the progress, every figure of the four tables and of
// the terminal worked out again from the scatters' own points (which are the models' own
// recoveries), the verdicts and headlines, the same bytes for the same seed, and the
// closing line and the exit status in agreement when a scatter cannot be drawn.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "analyse/models/models.h"
#include "analyse_rig.h"
#include "plots_stub.h"
#include "support/models_by_hand.h"

namespace {

// A short design, so a run of a few subjects per model takes a fraction of a second.
const char SHORT_DESIGN[] = "TrialDuration1 1000\n"
                            "TrialDuration2 2000\n"
                            "MaxTrials 40\n"
                            "NumReversals 1\n"
                            "Criteria 4 5\n";

// A design whose criterion (10 of the last 10) cannot be met within its 9 trials: every
// subject runs exactly 9.
const char NINE_TRIALS[] = "TrialDuration1 1000\n"
                           "TrialDuration2 2000\n"
                           "MaxTrials 9\n"
                           "NumReversals 1\n"
                           "Criteria 10 10\n";

// The lines of `text`, each without its line end.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Parameters of every model in `kinds`, summed.
size_t parameter_count(const std::vector<models::ModelKind> &kinds) {
    size_t count = 0;
    for (models::ModelKind kind : kinds)
        count += models::model_traits(kind).parameters.size();
    return count;
}

using Row = std::map<std::string, std::string>;

// The row of `rows` with `model` and `parameter`.
const Row &row_of(const std::vector<Row> &rows, const std::string &model,
                  const std::string &parameter) {
    for (const Row &row : rows)
        if (row.at("model") == model && row.at("parameter") == parameter)
            return row;
    ADD_FAILURE() << "no row for " << model << " " << parameter;
    static const Row none;
    return none;
}

// `cell` read as the figure it must be, written to `digits` significant digits.
void expect_cell(const Row &row, const char *column, double value, int digits = 6) {
    ASSERT_TRUE(row.count(column)) << column;
    if (std::isnan(value)) {
        EXPECT_EQ(row.at(column), "n/a") << column;
        return;
    }
    EXPECT_NEAR(std::stod(row.at(column)), value,
                std::pow(10.0, 1 - digits) * std::max(1.0, std::fabs(value)))
        << column;
}

// The verdict the lower end of r's interval earns, as the README gives the rule.
std::string verdict_by_hand(double low, size_t n) {
    if (n < 4)
        return "too few subjects";
    return low >= 0.85  ? "well identified"
           : low >= 0.7 ? "usable"
           : low >= 0.5 ? "weak"
                        : "not identifiable";
}

// The figures of one scatter worked out from its points, on the compared scale.
struct ScatterFigures {
    std::vector<double> truth, recovered;
    double r = NAN, low = NAN, high = NAN, bias = 0;
    int at_bound = 0;
};
ScatterFigures figures_of(const RecoveryScatter &s) {
    ScatterFigures f;
    for (const RecoveryPoint &p : s.points) {
        f.truth.push_back(s.log_scale ? std::log(p.truth) : p.truth);
        f.recovered.push_back(s.log_scale ? std::log(p.recovered) : p.recovered);
        f.bias += (f.recovered.back() - f.truth.back()) / s.points.size();
        f.at_bound += p.at_bound ? 1 : 0;
    }
    f.r = by_hand::pearson(f.truth, f.recovered);
    if (s.points.size() >= 4 && std::isfinite(f.r))
        std::tie(f.low, f.high) = by_hand::fisher_interval(f.r, s.points.size());
    return f;
}

// `value` (a number or a C string) with a printf `format`.
template <typename Value> std::string printed(const char *format, Value value) {
    char text[80];
    snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

TEST_F(AnalyseTest, RecoveryUsageErrorsExitTwoAndWriteNothing) {
    const std::string cfg = dir_ + "/torvex.cfg", out = dir_ + "/rec";
    write(cfg, SHORT_DESIGN);
    write(dir_ + "/four.cfg", "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 40\n"
                              "NumReversals 1\n");
    // a fault of the command line shows the usage; a configuration torvex would refuse,
    // or none at all, is said without it (the usage would bury its lines)
    const struct {
        std::vector<std::string> args;
        std::string message;
        bool usage = true;
    } cases[] = {
        {{"--recovery"}, "--out DIR is required"},
        {{"--recovery", "--out", out}, "--recovery needs a configuration file"},
        {{"--recovery", "--out", out, cfg, cfg}, "one configuration file only"},
        {{"--recovery", "--design-check", "--out", out, cfg},
         "--recovery and --design-check do not go together"},
        {{"--recovery", "--out", out, "--subjects", "1", cfg},
         "--subjects needs a whole number from 2 to 100000: 1 is too small (at least 2)"},
        {{"--recovery", "--out", out, "--subjects", "4x", cfg},
         "--subjects needs a whole number from 2 to 100000: 4x is not a whole number"},
        {{"--recovery", "--out", out, "--subjects", "100001", cfg},
         "--subjects needs a whole number from 2 to 100000: 100001 is too large (at most "
         "100000)"},
        {{"--recovery", "--out", out, cfg, "--subjects"},
         "--subjects needs a whole number from 2 to 100000\n"},
        {{"--recovery", "--out", out, "--subjects", "--seed", "3", cfg},
         "--subjects needs a whole number from 2 to 100000, not --seed\n"},
        {{"--recovery", "--out", out, "--seed", "-1", cfg},
         "--seed needs a whole number of 0 or more: -1 is too small (at least 0)"},
        {{"--recovery", "--out", out, "--seed", "18446744073709551616", cfg},
         "--seed needs a whole number of 0 or more: 18446744073709551616 is too large (at most "
         "18446744073709551615)"},
        {{"--recovery", "--out", "--seed", "3", cfg},
         "--out needs a folder, not --seed (a name that starts with - is written ./--seed)"},
        {{"--recovery", "--out", out, "--plots", cfg}, "unknown option --plots"},
        {{"--recovery", "--out", out, dir_ + "/none.cfg"},
         "Can't load configuration file torvex.cfg: ",
         false},
        {{"--recovery", "--out", out, dir_}, dir_ + " is a folder, not a configuration file"},
        // after --, --recovery is the configuration file's name (there is none)
        {{"--design-check", "--out", out, "--", "--recovery"},
         "Can't load configuration file torvex.cfg: --recovery\n",
         false},
        {{"--design-check", "--out", out, dir_ + "/four.cfg"},
         "There were errors in the configuration file.",
         false},
    };
    const InFolder here(dir_); // where a value taken for a folder would be made
    for (const auto &c : cases) {
        std::string joined;
        for (const std::string &arg : c.args)
            joined += arg + " ";
        EXPECT_EQ(run(c.args), 2) << joined;
        EXPECT_NE(err_.find("torvex-analyse: " + c.message), std::string::npos) << joined << "\n"
                                                                                << err_;
        EXPECT_EQ(err_.find("usage: torvex-analyse --recovery") != std::string::npos, c.usage)
            << joined;
        EXPECT_FALSE(exists(out)) << joined;
        EXPECT_FALSE(exists("--seed")) << joined;
    }
    // --help is no fault: the usage on standard output, nothing run
    EXPECT_EQ(run({"--recovery", "--help"}), 0) << err_;
    EXPECT_EQ(out_.rfind("usage: torvex-analyse --recovery", 0), 0u) << out_;
    EXPECT_EQ(err_, "");
    // the largest seed is a seed
    EXPECT_EQ(
        run({"--recovery", "--subjects", "2", "--seed", "18446744073709551615", "--out", out, cfg}),
        0)
        << err_;
}

// After --, a configuration file whose name starts with dashes is the configuration.
TEST_F(AnalyseTest, RecoveryTakesEveryArgumentAfterTwoDashesForTheConfiguration) {
    write(dir_ + "/lab/--recovery", SHORT_DESIGN);
    const InFolder here(dir_ + "/lab");
    EXPECT_EQ(run({"--design-check", "--subjects", "2", "--out", "check", "--", "--recovery"}), 0)
        << err_;
    EXPECT_NE(out_.find("design check of --recovery, 2 subjects per model"), std::string::npos)
        << out_;
    EXPECT_TRUE(exists(dir_ + "/lab/check/design_check.tsv"));
}

// Every output folder is checked before the first subject is simulated: a run that would
// take hours stops at once, says what is wrong, and writes nothing (30 subjects would
// show the fits' progress).
TEST_F(AnalyseTest, RecoveryOutputFolderIsCheckedBeforeTheFits) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    write(dir_ + "/a-file", "");
    write(dir_ + "/taken/plots", "");
    const struct {
        std::string out, message;
    } cases[] = {
        {dir_ + "/a-file/out",
         "cannot make the folder " + dir_ + "/a-file/out: " + dir_ + "/a-file is not a folder"},
        {dir_ + "/a-file",
         "cannot write into the folder " + dir_ + "/a-file: something else is there"},
        {dir_ + "/taken",
         "cannot write into the folder " + dir_ + "/taken/plots: something else is there"},
        // a folder that takes no file, even for root (the reason is the system's)
        {"/proc/self", "cannot write into the folder /proc/self: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(run({"--recovery", "--subjects", "6", "--out", c.out, dir_ + "/short.cfg"}), 1);
        const std::string start = "torvex-analyse: " + c.message;
        const std::string end = "; nothing was written\n";
        EXPECT_EQ(err_.substr(0, start.size()), start) << err_;
        EXPECT_EQ(err_.substr(err_.size() - std::min(err_.size(), end.size())), end);
        EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
        EXPECT_EQ(out_, "");
        EXPECT_FALSE(exists(c.out + "/recovery.tsv"));
    }
    if (geteuid() != 0) { // root writes into any folder
        std::filesystem::create_directories(dir_ + "/locked");
        chmod((dir_ + "/locked").c_str(), 0555);
        EXPECT_EQ(run({"--recovery", "--subjects", "6", "--out", dir_ + "/locked/out",
                       dir_ + "/short.cfg"}),
                  1);
        EXPECT_EQ(err_, "torvex-analyse: cannot make the folder " + dir_ + "/locked/out: " + dir_ +
                            "/locked takes no file: Permission denied; nothing was "
                            "written\n");
        chmod((dir_ + "/locked").c_str(), 0755);
    }
}

// More than a screenful of subjects shows how far the simulation and the fits have come.
TEST_F(AnalyseTest, RecoveryShowsItsProgress) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    ASSERT_EQ(run({"--recovery", "--subjects", "5", "--out", dir_ + "/rec", dir_ + "/short.cfg"}),
              0)
        << err_;
    const std::vector<std::string> lines = lines_of(err_);
    ASSERT_GE(lines.size(), 3u) << err_;
    EXPECT_EQ(lines[0], "torvex-analyse: simulating 5 subjects of each of 5 models on " + dir_ +
                            "/short.cfg");
    EXPECT_EQ(lines[1], "torvex-analyse: fitting 5 models to each of 25 subjects");
    EXPECT_EQ(lines.back(), "torvex-analyse: fitted 25 of 25 subjects");
    EXPECT_EQ(lines.size(), 2u + 10u) << "a line each tenth\n" << err_;
    ASSERT_EQ(run({"--recovery", "--subjects", "4", "--out", dir_ + "/rec", dir_ + "/short.cfg"}),
              0);
    EXPECT_EQ(err_, "") << "20 subjects are no long run";
}

// The tables and the terminal against the scatters' own points: r, its interval, the
// bias, the fits at a bound and the verdict of each parameter, and the recovered
// parameters' correlations, worked out here; the points are the models' own recovery
// (run again here in the test's process), and the verdicts' headlines name each
// parameter where its verdict puts it.
TEST_F(AnalyseTest, RecoveryFiguresFollowFromTheScattersOwnPoints) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    const std::string out = dir_ + "/rec";
    ASSERT_EQ(run({"--design-check", "--subjects", "24", "--seed", "3", "--out", out,
                   dir_ + "/short.cfg"}),
              0)
        << err_;
    const std::vector<Row> rows = tsv_rows(file_text(out + "/recovery.tsv"));
    const std::vector<Row> checks = tsv_rows(file_text(out + "/design_check.tsv"));
    const std::vector<Row> pairs = tsv_rows(file_text(out + "/recovery_correlations.tsv"));
    const std::vector<models::ModelKind> kinds = models::shipped_models();
    ASSERT_EQ(scatter_calls.size(), parameter_count(kinds));
    ASSERT_EQ(rows.size(), scatter_calls.size());
    ASSERT_EQ(checks.size(), scatter_calls.size());

    models::RecoveryOptions options;
    options.subjects = 24;
    options.seed = options.fit.seed = 3;
    options.kinds = kinds;
    const models::RecoveryResult own =
        models::run_recovery(models::design_config(1000, 2000, 40, 1, 4, 5), options);

    std::map<std::string, std::vector<std::string>> verdict_names; // "rw weak": parameters
    size_t next = 0;
    for (size_t m = 0; m < own.models.size(); ++m) {
        const models::ModelRecovery &recovery = own.models[m];
        const std::string model = models::model_traits(recovery.kind).name;
        std::vector<ScatterFigures> figures;
        for (size_t p = 0; p < recovery.parameters.size(); ++p, ++next) {
            const RecoveryScatter &s = scatter_calls[next];
            const std::string name = recovery.parameters[p].name;
            SCOPED_TRACE(model + " " + name);
            ASSERT_EQ(s.model, model);
            ASSERT_EQ(s.parameter, name);
            ASSERT_EQ(s.points.size(), 24u);
            for (size_t i = 0; i < s.points.size(); ++i) {
                EXPECT_EQ(s.points[i].truth, recovery.truth[i][p]) << i;
                EXPECT_EQ(s.points[i].recovered, recovery.recovered[i][p]) << i;
                EXPECT_EQ(s.points[i].at_bound, recovery.recovered_at_bound[i][p]) << i;
            }
            figures.push_back(figures_of(s));
            const ScatterFigures &f = figures.back();
            EXPECT_NEAR(s.correlation, f.r, 1e-12);
            EXPECT_NEAR(s.r_low, f.low, 1e-12);
            const std::string verdict = verdict_by_hand(f.low, 24);
            verdict_names[model + " " + verdict].push_back(name);
            for (const Row *row : {&row_of(rows, model, name), &row_of(checks, model, name)}) {
                EXPECT_EQ(row->at("scale"), s.log_scale ? "log" : "linear");
                expect_cell(*row, "r", f.r);
                expect_cell(*row, "r_low", f.low);
                expect_cell(*row, "r_high", f.high);
                expect_cell(*row, "bias", f.bias);
                expect_cell(*row, "at_bound_share", f.at_bound / 24.0, 4);
                EXPECT_EQ(row->at("subjects"), "24");
                EXPECT_EQ(row->at("verdict"), verdict);
            }
            EXPECT_EQ(row_of(rows, model, name).at("at_bound"), std::to_string(f.at_bound));
            // the terminal's line of the parameter
            const std::string line =
                "  " + printed("%-9s", model.c_str()) + " " +
                printed("%-14s", ((s.log_scale ? "log " : "") + name).c_str()) + " " +
                printed("%5.2f", f.r) + "  " +
                printed("%-14s",
                        (printed("%.2f", f.low) + " to " + printed("%.2f", f.high)).c_str()) +
                " " + printed("%7s", printed("%+.3f", f.bias).c_str()) + "  " +
                printed("%8.0f", 100 * f.at_bound / 24.0) + " %  " + verdict + "\n";
            EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
        }
        // the trade-offs: each ordered pair's correlation of the recovered values
        for (size_t i = 0; i < figures.size(); ++i)
            for (size_t j = 0; j < figures.size(); ++j) {
                if (i == j)
                    continue;
                const std::string a = recovery.parameters[i].name, b = recovery.parameters[j].name;
                bool found = false;
                for (const Row &row : pairs)
                    if (row.at("model") == model && row.at("parameter") == a &&
                        row.at("other") == b) {
                        found = true;
                        expect_cell(row, "r",
                                    by_hand::pearson(figures[i].recovered, figures[j].recovered));
                    }
                EXPECT_TRUE(found) << model << " " << a << " " << b;
            }
    }
    // each simulated model's shares: whole subjects out of 24, summing to 1
    std::map<std::string, double> sums;
    for (const Row &row : tsv_rows(file_text(out + "/recovery_confusion.tsv"))) {
        const double subjects = std::stod(row.at("share")) * 24;
        EXPECT_NEAR(subjects, std::round(subjects), 1e-3) << row.at("share");
        sums[row.at("simulated_by")] += std::stod(row.at("share"));
    }
    EXPECT_EQ(sums.size(), kinds.size());
    for (const auto &[model, sum] : sums)
        EXPECT_NEAR(sum, 1, 1e-3) << model;

    // the headline of each model names each parameter where its verdict puts it
    for (models::ModelKind kind : kinds) {
        const std::string model = models::model_traits(kind).name;
        const size_t at = out_.find("\n  " + printed("%-9s", model.c_str()) + " ",
                                    out_.find("What this design can estimate:\n"));
        ASSERT_NE(at, std::string::npos) << model << "\n" << out_;
        const std::string headline = out_.substr(at + 13, out_.find('\n', at + 1) - at - 13);
        for (const auto &[lead, verdicts] :
             std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"can estimate ", {"well identified", "usable"}},
                 {"only roughly ", {"weak"}},
                 {"cannot estimate ", {"not identifiable"}}}) {
            std::vector<std::string> names;
            for (const std::string &verdict : verdicts)
                for (const std::string &name : verdict_names[model + " " + verdict])
                    names.push_back(name);
            const size_t part = headline.find(lead);
            EXPECT_EQ(part != std::string::npos, !names.empty()) << lead << "in " << headline;
            std::string listed = part == std::string::npos
                                     ? ""
                                     : headline.substr(part, headline.find(';', part) - part);
            std::replace(listed.begin(), listed.end(), ',', ' ');
            for (const std::string &name : names)
                EXPECT_NE((listed + " ").find(" " + name + " "), std::string::npos)
                    << name << " in " << headline;
        }
    }
}

// Every simulated subject runs exactly the design's 9 trials (its criterion cannot be met
// within them): the tables' mean trials is 9, and a headline whose model cannot estimate
// a parameter says that the trial limit ends the runs (where more reversals would not
// help until MaxTrials is raised).
TEST_F(AnalyseTest, RecoveryMeanTrialsAreTheTrialsEachSubjectRan) {
    write(dir_ + "/nine.cfg", NINE_TRIALS);
    ASSERT_EQ(run({"--recovery", "--subjects", "4", "--out", dir_ + "/rec", dir_ + "/nine.cfg"}), 0)
        << err_;
    for (const Row &row : tsv_rows(file_text(dir_ + "/rec/recovery.tsv")))
        EXPECT_EQ(row.at("mean_trials"), "9") << row.at("model") << " " << row.at("parameter");
    EXPECT_NE(out_.find("            the trial limit ends most runs (MaxTrials 9, 9 trials on "
                        "average): a higher MaxTrials would help, then more reversals "
                        "(NumReversals)\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(out_.find("more trials a subject would help"), std::string::npos) << out_;
}

// Four subjects, the fewest whose r has an interval: the verdicts carry the warning that
// they are a first look, not the note that r has no interval. Each headline names the
// parameters at a bound in a quarter of the fits or more, a quarter itself among them
// (rw's beta, at a bound in one fit of four under this seed).
TEST_F(AnalyseTest, RecoveryOfFourSubjectsWarnsAndNamesTheParametersOftenAtABound) {
    write(dir_ + "/nine.cfg", NINE_TRIALS);
    ASSERT_EQ(run({"--recovery", "--subjects", "4", "--seed", "3", "--out", dir_ + "/rec",
                   dir_ + "/nine.cfg"}),
              0)
        << err_;
    EXPECT_NE(out_.find("  Warning: with fewer than 20 subjects per model the intervals are wide"),
              std::string::npos)
        << out_;
    EXPECT_EQ(out_.find("r has no interval"), std::string::npos) << out_;
    std::map<std::string, std::string> bound_line; // model: its headline's line of bounds
    std::string model;
    for (const std::string &line :
         lines_of(out_.substr(out_.find("What this design can estimate:"))))
        if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ')
            model = line.substr(2, line.find(' ', 2) - 2);
        else if (line.find("fits at a bound: ") != std::string::npos)
            bound_line[model] = line;
    int on_the_edge = 0;
    for (const Row &row : tsv_rows(file_text(dir_ + "/rec/recovery.tsv"))) {
        SCOPED_TRACE(row.at("model") + " " + row.at("parameter"));
        const double share = std::stod(row.at("at_bound_share"));
        on_the_edge += share == 0.25;
        const std::string named =
            " " + row.at("parameter") + " in " + printed("%.0f", 100 * share) + " %";
        EXPECT_EQ(bound_line[row.at("model")].find(named) != std::string::npos, share >= 0.25)
            << bound_line[row.at("model")];
    }
    EXPECT_GT(on_the_edge, 0);
}

// --recovery prints its verdicts as the design check does; with fewer than 20 subjects it
// warns that they are a first look, and with 2 (every r is +1 or -1) gives none.
TEST_F(AnalyseTest, RecoveryPrintsVerdictsWithAWarningForFewSubjects) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    ASSERT_EQ(run({"--recovery", "--subjects", "6", "--out", dir_ + "/rec", dir_ + "/short.cfg"}),
              0);
    EXPECT_EQ(out_.rfind("torvex-analyse: recovery of " + dir_ +
                             "/short.cfg, 6 subjects per model "
                             "(r of true and recovered with its 95 % interval; the verdict is what "
                             "the interval's lower end reaches):\n",
                         0),
              0u)
        << out_;
    for (const Row &row : tsv_rows(file_text(dir_ + "/rec/recovery.tsv")))
        EXPECT_NE(out_.find(row.at("verdict") + "\n"), std::string::npos) << row.at("model");
    EXPECT_NE(out_.find("gng_pav   epsilon"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  Warning: with fewer than 20 subjects per model the intervals are wide"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("What this design can estimate:\n  rw        "), std::string::npos);

    ASSERT_EQ(run({"--recovery", "--subjects", "2", "--out", dir_ + "/two", dir_ + "/short.cfg"}),
              0);
    for (const Row &row : tsv_rows(file_text(dir_ + "/two/recovery.tsv"))) {
        SCOPED_TRACE(row.at("model") + " " + row.at("parameter"));
        EXPECT_EQ(row.at("verdict"), "too few subjects");
        EXPECT_EQ(row.at("r_low"), "n/a");
        EXPECT_EQ(row.at("r_high"), "n/a");
    }
    EXPECT_NE(out_.find("  With fewer than 4 subjects per model r has no interval and earns no "
                        "verdict: use --subjects 20 or more.\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(out_.find("well identified"), std::string::npos);
    EXPECT_NE(out_.find("  rw        too few subjects to tell for alpha and beta\n"),
              std::string::npos)
        << out_;
}

// A scatter that cannot be drawn: the tables are written, the verdicts printed, but the
// run does not say it wrote everything, and its status is 1.
TEST_F(AnalyseTest, RecoveryScatterThatCannotBeDrawnIsNoSuccess) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    plots_fail = true;
    EXPECT_EQ(run({"--recovery", "--subjects", "3", "--out", dir_ + "/rec", dir_ + "/short.cfg"}),
              1);
    EXPECT_EQ(out_.find("written to"), std::string::npos) << out_;
    EXPECT_NE(out_.find("What this design can estimate:"), std::string::npos);
    EXPECT_NE(err_.find("torvex-analyse: cannot draw " + dir_ + "/rec/plots/recovery_rw_alpha\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("torvex-analyse: the tables are in " + dir_ +
                        "/rec, but not every scatter plot could be drawn\n"),
              std::string::npos)
        << err_;
    EXPECT_TRUE(exists(dir_ + "/rec/recovery.tsv"));
    plots_fail = false;
    EXPECT_EQ(run({"--recovery", "--subjects", "3", "--out", dir_ + "/rec", dir_ + "/short.cfg"}),
              0);
    EXPECT_NE(
        out_.find("torvex-analyse: recovery of 3 subjects per model written to " + dir_ + "/rec\n"),
        std::string::npos);
}

// Every model simulates 4 subjects on the short design and is fitted back; the tables
// hold a row per model and parameter, per ordered pair of a model's parameters and per
// pair of models, each with its sidecar describing its columns; one scatter per model
// and parameter.
TEST_F(AnalyseTest, RecoveryWritesItsTablesSidecarsAndScatters) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    const std::string out = dir_ + "/rec";
    ASSERT_EQ(
        run({"--recovery", "--subjects", "4", "--seed", "3", "--out", out, dir_ + "/short.cfg"}), 0)
        << err_;
    const std::vector<models::ModelKind> kinds = models::all_models();
    size_t pairs = 0;
    for (models::ModelKind kind : kinds) {
        const size_t n = models::model_traits(kind).parameters.size();
        pairs += n * (n - 1);
    }
    const struct {
        const char *table;
        size_t rows;
    } tables[] = {
        {"recovery", parameter_count(kinds)},
        {"recovery_correlations", pairs},
        {"recovery_confusion", kinds.size() * kinds.size()},
    };
    for (const auto &t : tables) {
        const auto cells = tsv_cells(file_text(out + "/" + t.table + ".tsv"));
        ASSERT_FALSE(cells.empty()) << t.table;
        EXPECT_EQ(cells.size() - 1, t.rows) << t.table;
        const auto sidecar = nlohmann::json::parse(file_text(out + "/" + t.table + ".json"));
        for (const std::string &column : cells[0])
            EXPECT_TRUE(sidecar.contains(column)) << t.table << " " << column;
    }
    EXPECT_FALSE(exists(out + "/design_check.tsv"));

    ASSERT_EQ(plot_calls.size(), parameter_count(kinds));
    EXPECT_EQ(plot_calls[0].subject, "rw_alpha");
    EXPECT_EQ(plot_calls[0].png_path, out + "/plots/recovery_rw_alpha.png");
    EXPECT_EQ(plot_calls[0].svg_path, out + "/plots/recovery_rw_alpha.svg");
}

// The seed fixes every byte; another seed draws other subjects.
TEST_F(AnalyseTest, RecoverySameSeedSameBytes) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    const auto recovery_with = [&](const char *seed, const std::string &out) {
        EXPECT_EQ(run({"--recovery", "--subjects", "2", "--seed", seed, "--out", out,
                       dir_ + "/short.cfg"}),
                  0)
            << err_;
        return file_text(out + "/recovery.tsv") + file_text(out + "/recovery_confusion.tsv") +
               file_text(out + "/recovery_correlations.tsv");
    };
    const std::string first = recovery_with("7", dir_ + "/a");
    EXPECT_EQ(recovery_with("7", dir_ + "/b"), first);
    EXPECT_NE(recovery_with("8", dir_ + "/c"), first);
}

// Without CFG the design check reads torvex.cfg in the current folder, fits the shipped
// models only, and says a verdict per parameter on standard output and in
// design_check.tsv.
TEST_F(AnalyseTest, DesignCheckReadsTheCurrentFoldersConfigurationAndGivesVerdicts) {
    write(dir_ + "/lab/torvex.cfg", SHORT_DESIGN);
    char *here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    ASSERT_EQ(chdir((dir_ + "/lab").c_str()), 0);
    const int status = run({"--design-check", "--subjects", "3", "--out", "check"});
    ASSERT_EQ(chdir(here), 0);
    free(here);
    ASSERT_EQ(status, 0) << err_;
    const std::string out = dir_ + "/lab/check";
    const std::vector<models::ModelKind> kinds = models::shipped_models();
    const std::vector<Row> rows = tsv_rows(file_text(out + "/design_check.tsv"));
    ASSERT_EQ(rows.size(), parameter_count(kinds));
    EXPECT_TRUE(exists(out + "/design_check.json"));
    EXPECT_EQ(lines_of(file_text(out + "/recovery.tsv")).size(), parameter_count(kinds) + 1);
    EXPECT_NE(out_.find("design check of torvex.cfg"), std::string::npos) << out_;
    for (const Row &row : rows) {
        const bool log = row.at("scale") == "log";
        EXPECT_NE(out_.find("  " + printed("%-9s", row.at("model").c_str()) + " " +
                            printed("%-14s", ((log ? "log " : "") + row.at("parameter")).c_str())),
                  std::string::npos)
            << out_;
    }
}

// The recovery and the design check take a configuration only where torvex would run on
// it: the five keys and the Trigger lines checked as torvex checks them, each faulty line
// named; a line torvex ignores is a warning and the run goes on.
TEST_F(AnalyseTest, RecoveryRefusesWhatTorvexRefusesNamingEachLine) {
    const std::string out = dir_ + "/rec";
    const struct {
        const char *name;
        std::string text;
        int status;
        std::vector<std::string> said; // each on standard error
    } cases[] = {
        {"bogus.cfg",
         std::string(SHORT_DESIGN) + "TriggerPort bogus\n",
         2,
         {"torvex-analyse: " + dir_ +
          "/bogus.cfg, line 6 \"TriggerPort bogus\": TriggerPort takes serial DEVICE [BAUD], "
          "parallel DEVICE or log (" +
          dir_ + "/bogus.cfg)"}},
        {"misspelt.cfg",
         "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrails 40\nNumReversals 1\nCriteria 4 5\n",
         2,
         {"torvex-analyse: There were errors in the configuration file. (" + dir_ +
              "/misspelt.cfg)",
          "torvex-analyse: " + dir_ +
              "/misspelt.cfg, line 3 \"MaxTrails 40\": MaxTrails is not a key of torvex.cfg, "
              "so the line is ignored; did you mean MaxTrials?",
          "torvex-analyse: " + dir_ + "/misspelt.cfg: MaxTrials is missing: add the line "}},
        {"warned.cfg",
         std::string(SHORT_DESIGN) + "Maxtrials 40\n",
         0,
         {"torvex-analyse: warning: " + dir_ +
          "/warned.cfg, line 6 \"Maxtrials 40\": Maxtrials is not a key of torvex.cfg, so the "
          "line is ignored; did you mean MaxTrials?"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(dir_ + "/" + c.name, c.text);
        EXPECT_EQ(run({"--design-check", "--subjects", "2", "--out", out, dir_ + "/" + c.name}),
                  c.status);
        for (const std::string &line : c.said)
            EXPECT_NE(err_.find(line), std::string::npos) << err_;
        EXPECT_EQ(exists(out), c.status == 0);
    }
}

// --design-check --group-fit: beside each parameter's individual figures, the group
// fit's r, interval, bias, slope and verdict worked out again from the group
// recovery's own truths and MAPs (the same seed's), the slope of both; the confusion by
// iBIC one row per study and model, the least of each study marked, as the group fits
// give them; and on the terminal each parameter's line with the group's beside it and
// the model iBIC prefers on each study, by its margin over the next.
TEST_F(AnalyseTest, DesignCheckWithTheGroupFitSideBySide) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    const std::string out = dir_ + "/check";
    ASSERT_EQ(run({"--design-check", "--group-fit", "--subjects", "12", "--seed", "5", "--out", out,
                   dir_ + "/short.cfg"}),
              0)
        << err_;
    models::GroupRecoveryOptions options;
    options.recovery.subjects = 12;
    options.recovery.seed = options.recovery.fit.seed = 5;
    options.recovery.kinds = models::shipped_models();
    const models::GroupRecoveryResult own =
        models::run_group_recovery(models::design_config(1000, 2000, 40, 1, 4, 5), options);
    const std::vector<Row> rows = tsv_rows(file_text(out + "/recovery.tsv"));
    const std::vector<Row> checks = tsv_rows(file_text(out + "/design_check.tsv"));
    auto slope = [](const std::vector<double> &x, const std::vector<double> &y) {
        const double mx = by_hand::mean(x), my = by_hand::mean(y);
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            sxy += (x[i] - mx) * (y[i] - my);
            sxx += (x[i] - mx) * (x[i] - mx);
        }
        return sxy / sxx;
    };
    for (size_t m = 0; m < own.group.size(); ++m) {
        const models::ModelRecovery &group = own.group[m], &alone = own.individual.models[m];
        const std::string model = models::model_traits(group.kind).name;
        for (size_t p = 0; p < group.parameters.size(); ++p) {
            const std::string name = group.parameters[p].name;
            SCOPED_TRACE(model + " " + name);
            const bool log_scale = group.parameters[p].log_scale;
            std::vector<double> truth, map, fitted;
            double bias = 0;
            for (size_t s = 0; s < group.truth.size(); ++s) {
                truth.push_back(log_scale ? std::log(group.truth[s][p]) : group.truth[s][p]);
                map.push_back(log_scale ? std::log(group.recovered[s][p]) : group.recovered[s][p]);
                fitted.push_back(log_scale ? std::log(alone.recovered[s][p])
                                           : alone.recovered[s][p]);
                bias += (map.back() - truth.back()) / group.truth.size();
            }
            const double r = by_hand::pearson(truth, map);
            const auto [low, high] = by_hand::fisher_interval(r, truth.size());
            for (const Row *row : {&row_of(rows, model, name), &row_of(checks, model, name)}) {
                expect_cell(*row, "group_r", r);
                expect_cell(*row, "group_r_low", low);
                expect_cell(*row, "group_r_high", high);
                expect_cell(*row, "group_bias", bias);
                expect_cell(*row, "group_slope", slope(truth, map));
                expect_cell(*row, "slope", slope(truth, fitted));
                EXPECT_EQ(row->at("group_verdict"),
                          verdict_by_hand(std::stod(row->at("group_r_low")), truth.size()));
            }
            const Row &row = row_of(checks, model, name);
            const std::string line = printed("%-16s", row.at("verdict").c_str()) + "  " +
                                     printed("%5.2f", std::stod(row.at("slope"))) +
                                     "  |             " + printed("%5.2f", r) + "  " +
                                     printed("%5.2f", slope(truth, map)) + "  " +
                                     row.at("group_verdict") + "\n";
            EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
        }
    }
    const std::vector<Row> studies = tsv_rows(file_text(out + "/recovery_confusion_ibic.tsv"));
    const std::vector<models::ModelKind> &kinds = own.individual.kinds;
    ASSERT_EQ(studies.size(), kinds.size() * kinds.size());
    for (size_t g = 0; g < kinds.size(); ++g) {
        size_t least = 0;
        for (size_t f = 0; f < kinds.size(); ++f) {
            const Row *found = nullptr;
            for (const Row &row : studies)
                if (row.at("simulated_by") == models::model_traits(kinds[g]).name &&
                    row.at("fitted_by") == models::model_traits(kinds[f]).name)
                    found = &row;
            ASSERT_NE(found, nullptr);
            expect_cell(*found, "ibic", own.fits[g][f].ibic, 8);
            if (own.fits[g][f].ibic < own.fits[g][least].ibic)
                least = f;
        }
        for (const Row &row : studies)
            if (row.at("simulated_by") == models::model_traits(kinds[g]).name) {
                EXPECT_EQ(row.at("preferred"),
                          row.at("fitted_by") == models::model_traits(kinds[least]).name ? "1"
                                                                                         : "0");
            }
        double next = INFINITY;
        for (size_t f = 0; f < kinds.size(); ++f)
            if (f != least)
                next = std::min(next, own.fits[g][f].ibic);
        EXPECT_NE(out_.find("  " + printed("%-9s", models::model_traits(kinds[g]).name) +
                            " study fitted best by " + models::model_traits(kinds[least]).name +
                            (least == g ? "" : ", not its own model") + " (iBIC " +
                            printed("%.1f", next - own.fits[g][least].ibic) + " below the next)\n"),
                  std::string::npos)
            << out_;
    }
    EXPECT_NE(out_.find("What it can estimate with the study fitted as a whole (--group-fit):\n"),
              std::string::npos);
}
