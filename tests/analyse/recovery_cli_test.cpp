// torvex-analyse --recovery and --design-check: the command line's errors (exit 2,
// nothing written; a missing or faulty configuration in the reader's own words, the
// program not stopped), a small seeded run writing every table with its columns and
// sidecar and a scatter per model and parameter, the same bytes for the same seed, and
// the design check's verdicts with torvex.cfg taken from the current folder.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "analyse/models/models.h"
#include "analyse_rig.h"
#include "plots_stub.h"

namespace {

// A short design, so a run of a few subjects per model takes a fraction of a second.
const char SHORT_DESIGN[] = "TrialDuration1 1000\n"
                            "TrialDuration2 2000\n"
                            "MaxTrials 40\n"
                            "NumReversals 1\n"
                            "Criteria 4 5\n";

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

} // namespace

TEST_F(AnalyseTest, RecoveryUsageErrorsExitTwoAndWriteNothing) {
    const std::string cfg = dir_ + "/torvex.cfg", out = dir_ + "/rec";
    write(cfg, SHORT_DESIGN);
    write(dir_ + "/four.cfg", "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 40\n"
                              "NumReversals 1\n");
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--recovery"}, "--out DIR is required"},
        {{"--recovery", "--out", out}, "--recovery needs a configuration file"},
        {{"--recovery", "--out", out, cfg, cfg}, "one configuration file only"},
        {{"--recovery", "--design-check", "--out", out, cfg}, "do not go together"},
        {{"--recovery", "--out", out, "--subjects", "1", cfg}, "--subjects needs a whole number"},
        {{"--recovery", "--out", out, "--subjects", "4x", cfg}, "--subjects needs a whole number"},
        {{"--recovery", "--out", out, "--subjects", "100001", cfg}, "--subjects needs a whole"},
        {{"--recovery", "--out", out, cfg, "--subjects"}, "--subjects needs a whole number"},
        {{"--recovery", "--out", out, "--seed", "-1", cfg}, "--seed needs a whole number"},
        {{"--recovery", "--out", out, "--plots", cfg}, "unknown option --plots"},
        {{"--recovery", "--out", out, dir_ + "/none.cfg"},
         "Can't load configuration file torvex.cfg: "},
        {{"--design-check", "--out", out, dir_ + "/four.cfg"},
         "There were errors in the configuration file."},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const std::string &arg : c.args)
            joined += arg + " ";
        EXPECT_EQ(run(c.args), 2) << joined;
        EXPECT_NE(err_.find(c.message), std::string::npos) << joined << "\n" << err_;
        EXPECT_NE(err_.find("usage: torvex-analyse --recovery"), std::string::npos) << joined;
        EXPECT_FALSE(exists(out)) << joined;
    }
}

// Every model simulates 4 subjects on the short design and is fitted back; the tables
// hold a row per model and parameter, per ordered pair of a model's parameters and per
// pair of models, each with its sidecar describing its columns; one scatter per model
// and parameter.
TEST_F(AnalyseTest, RecoveryWritesItsTablesSidecarsAndScatters) {
    write(dir_ + "/short.cfg", SHORT_DESIGN);
    const std::string out = dir_ + "/rec";
    plot_calls.clear();
    ASSERT_EQ(
        run({"--recovery", "--subjects", "4", "--seed", "3", "--out", out, dir_ + "/short.cfg"}), 0)
        << err_;
    const std::vector<models::ModelKind> kinds = models::all_models();
    const struct {
        const char *table;
        const char *header;
        size_t rows;
    } tables[] = {
        {"recovery",
         "model\tparameter\tscale\tr\tbias\tat_bound\tsubjects\tmean_trials\tverdict\tshipped",
         parameter_count(kinds)},
        {"recovery_correlations", "model\tparameter\tother\tr", 0},
        {"recovery_confusion", "simulated_by\tfitted_best_by\tshare", kinds.size() * kinds.size()},
    };
    size_t pairs = 0;
    for (models::ModelKind kind : kinds) {
        const size_t n = models::model_traits(kind).parameters.size();
        pairs += n * (n - 1);
    }
    for (const auto &t : tables) {
        const std::vector<std::string> lines = lines_of(file_text(out + "/" + t.table + ".tsv"));
        ASSERT_FALSE(lines.empty()) << t.table;
        EXPECT_EQ(lines[0], t.header);
        EXPECT_EQ(lines.size() - 1, t.rows ? t.rows : pairs) << t.table;
        const auto sidecar = nlohmann::json::parse(file_text(out + "/" + t.table + ".json"));
        std::istringstream header(t.header);
        for (std::string column; std::getline(header, column, '\t');)
            EXPECT_TRUE(sidecar.contains(column)) << t.table << " " << column;
    }
    // rw's learning rate: a linear parameter with its verdict; beta on the log scale
    const std::vector<std::string> rows = lines_of(file_text(out + "/recovery.tsv"));
    EXPECT_EQ(rows[1].rfind("rw\talpha\tlinear\t", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("rw\tbeta\tlog\t", 0), 0u) << rows[2];
    EXPECT_NE(rows[1].find("\t4\t"), std::string::npos) << rows[1]; // 4 subjects
    // each model's confusion shares sum to 1
    std::map<std::string, double> sums;
    for (const std::string &row : lines_of(file_text(out + "/recovery_confusion.tsv")))
        if (row.rfind("simulated_by", 0) != 0)
            sums[row.substr(0, row.find('\t'))] += std::stod(row.substr(row.rfind('\t') + 1));
    EXPECT_EQ(sums.size(), kinds.size());
    for (const auto &[model, sum] : sums)
        EXPECT_NEAR(sum, 1, 1e-3) << model;
    EXPECT_FALSE(exists(out + "/design_check.tsv"));

    ASSERT_EQ(plot_calls.size(), parameter_count(kinds));
    EXPECT_EQ(plot_calls[0].subject, "rw_alpha");
    EXPECT_EQ(plot_calls[0].items, 4u);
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
    const std::vector<std::string> rows = lines_of(file_text(out + "/design_check.tsv"));
    ASSERT_EQ(rows.size(), parameter_count(kinds) + 1);
    EXPECT_EQ(rows[0], "model\tparameter\tr\tverdict");
    EXPECT_TRUE(exists(out + "/design_check.json"));
    EXPECT_EQ(lines_of(file_text(out + "/recovery.tsv")).size(), parameter_count(kinds) + 1);
    EXPECT_NE(out_.find("design check of torvex.cfg"), std::string::npos) << out_;
    const char *const verdicts[] = {"well identified", "usable", "weak", "not identifiable"};
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::string model = rows[i].substr(0, rows[i].find('\t'));
        const std::string rest = rows[i].substr(model.size() + 1);
        const std::string parameter = rest.substr(0, rest.find('\t'));
        const std::string verdict = rows[i].substr(rows[i].rfind('\t') + 1);
        EXPECT_NE(std::find(std::begin(verdicts), std::end(verdicts), verdict), std::end(verdicts))
            << rows[i];
        EXPECT_NE(out_.find(model + " " + parameter), std::string::npos) << out_;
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
