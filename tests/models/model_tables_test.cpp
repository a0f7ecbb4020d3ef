// The models' tables read back cell by cell: models.tsv (every model fitted to every
// subject) and model_comparison.tsv against the subjects' own trials, each figure worked
// out again here from the models' equations written out apart from the code
// (support/models_by_hand.h); the recovery's four tables against a recovery made by hand;
// and the data file's PHASE turned into the phase index the models run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analyse/tables/model_tables.h"
#include "analyse/tables/recovery_tables.h"
#include "support/file_text.h"
#include "support/models_by_hand.h"

using namespace models;

namespace {

using Row = std::map<std::string, std::string>;

// The one row of `rows` whose cells hold each of `key`'s values under its names.
const Row &row_where(const std::vector<Row> &rows, const Row &key) {
    const Row *found = nullptr;
    for (const Row &row : rows) {
        bool match = true;
        for (const auto &[name, value] : key)
            match = match && row.count(name) && row.at(name) == value;
        if (match) {
            EXPECT_EQ(found, nullptr) << "two rows for " << key.begin()->second;
            found = &row;
        }
    }
    static const Row none;
    EXPECT_NE(found, nullptr) << "no row for " << key.begin()->second;
    return found != nullptr ? *found : none;
}

double number(const std::string &cell) {
    EXPECT_NE(cell, "n/a");
    return std::strtod(cell.c_str(), nullptr);
}

// Expects `cell` to be `value` as the tables print it (8 significant digits).
void expect_figure(const std::string &cell, double value, const std::string &what) {
    EXPECT_NEAR(number(cell), value, 1e-7 * std::max(1.0, std::fabs(value))) << what;
}

Subject subject_from(const std::string &id, const std::vector<ModelTrial> &trials) {
    Subject s;
    s.id = id;
    for (const ModelTrial &t : trials)
        s.trials.push_back({1, t.phase - 1, t.stimulus, 1, t.responded ? 1 : 0, 0, 0, t.correct});
    return s;
}

std::vector<by_hand::Answer> answers_of(const std::vector<ModelTrial> &trials) {
    std::vector<by_hand::Answer> answers;
    for (const ModelTrial &t : trials)
        answers.push_back({t.stimulus, t.responded, t.correct});
    return answers;
}

// A temporary folder, removed at the end of the test.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/model_tables_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(ModelTables, ModelTrialsRunFromPracticeOn) {
    Subject s;
    s.trials.push_back({1, -1, 4, 1, 1, 1, 400, true});
    s.trials.push_back({1, 0, 2, 2, 0, 0, 0, false});
    const std::vector<ModelTrial> trials = model_trials(s);
    ASSERT_EQ(trials.size(), 2u);
    EXPECT_EQ(trials[0].phase, 0);
    EXPECT_EQ(trials[0].stimulus, 4);
    EXPECT_TRUE(trials[0].responded);
    EXPECT_TRUE(trials[0].correct);
    EXPECT_EQ(trials[1].phase, 1);
    EXPECT_FALSE(trials[1].responded);
    EXPECT_FALSE(trials[1].correct);
}

// Checks the row of one model fitted to one subject with trials against those trials:
// the parameters where the model has them and n/a elsewhere, the likelihood at them and
// no better one beside them, the criteria from it, the starts, the bounds, the answers.
void expect_fit_row(const Row &row, const by_hand::Model &model,
                    const std::vector<by_hand::Answer> &answers) {
    SCOPED_TRACE(row.at("subject") + " " + model.name);
    std::vector<double> p;
    for (const char *column : {"alpha", "beta", "epsilon", "rho", "bias", "lapse", "alpha_reward",
                               "alpha_punish", "kappa"}) {
        const auto own = std::find_if(
            model.parameters.begin(), model.parameters.end(),
            [&](const by_hand::Parameter &q) { return q.name == std::string(column); });
        if (own == model.parameters.end()) {
            EXPECT_EQ(row.at(column), "n/a") << column;
        }
    }
    std::string bounds;
    for (const by_hand::Parameter &q : model.parameters) {
        p.push_back(number(row.at(q.name)));
        const double u = by_hand::search_position(q, p.back());
        EXPECT_GE(u, -1e-9) << q.name;
        EXPECT_LE(u, 1 + 1e-9) << q.name;
        if (u <= 1e-6 || u >= 1 - 1e-6)
            bounds += (bounds.empty() ? "" : ",") + std::string(q.name);
    }
    const double n = static_cast<double>(answers.size()), k = static_cast<double>(p.size());
    const double nll = number(row.at("nll"));
    EXPECT_NEAR(by_hand::negative_log_likelihood(model.name, p, answers), nll, 1e-6);
    // the written parameters are the maximum: a step along any parameter does no better
    for (size_t i = 0; i < p.size(); ++i)
        for (double step : {-1e-3, 1e-3}) {
            const by_hand::Parameter &q = model.parameters[i];
            const double u = std::clamp(by_hand::search_position(q, p[i]) + step, 0.0, 1.0);
            std::vector<double> moved = p;
            moved[i] = q.log_scale ? q.lower * std::pow(q.upper / q.lower, u)
                                   : q.lower + u * (q.upper - q.lower);
            EXPECT_GE(by_hand::negative_log_likelihood(model.name, moved, answers), nll - 1e-6)
                << q.name << " moved by " << step;
        }
    EXPECT_EQ(row.at("trials"), std::to_string(answers.size()));
    expect_figure(row.at("aic"), 2 * nll + 2 * k, "aic");
    expect_figure(row.at("bic"), 2 * nll + k * std::log(n), "bic");
    EXPECT_NEAR(number(row.at("likelihood_per_trial")), std::exp(-nll / n), 1e-6);
    EXPECT_EQ(row.at("starts"), std::to_string(5 * p.size())); // five per parameter
    const int at_best = std::stoi(row.at("starts_at_best"));
    EXPECT_GE(at_best, 1);
    EXPECT_LE(at_best, 5 * static_cast<int>(p.size()));
    EXPECT_EQ(row.at("at_bound"), bounds.empty() ? "none" : bounds);
    const bool pressed =
        std::any_of(answers.begin(), answers.end(), [](auto &a) { return a.pressed; });
    const bool withheld =
        std::any_of(answers.begin(), answers.end(), [](auto &a) { return !a.pressed; });
    EXPECT_EQ(row.at("answers"), !withheld  ? "always_pressed"
                                 : !pressed ? "never_pressed"
                                            : "mixed");
}

// A study of five: a learner of rw and one of gng on the example design, a subject who
// never pressed, one who always did, one without trials.
TEST(ModelTables, EveryCellFollowsFromTheSubjectsTrials) {
    const ExperimentConfig design = design_config(1000, 2000, 150, 3, 8, 10);
    std::vector<ModelTrial> never, always;
    for (int i = 0; i < 12; ++i) {
        never.push_back({i / 4, i % 2, false, i % 2 == 1});
        always.push_back({i / 4, i % 2, true, i % 2 == 0});
    }
    const std::vector<std::pair<std::string, std::vector<ModelTrial>>> study = {
        {"s1", simulate_subject(ModelKind::rw, {0.4, 6}, design, 1)},
        {"s2", simulate_subject(ModelKind::gng, {0.5, 5, 0.5, 0.1}, design, 2)},
        {"never", never},
        {"always", always},
        {"empty", {}}};
    std::vector<std::vector<ModelTrial>> trials;
    std::vector<std::string> ids;
    for (const auto &[id, t] : study) {
        trials.push_back(model_trials(subject_from(id, t)));
        ids.push_back(id);
    }
    const std::vector<ModelKind> kinds = shipped_models();
    const std::vector<SubjectFits> fits = fit_subjects(trials, kinds, FitOptions{});
    Folder dir;
    OutputSet outputs;
    write_model_tables(outputs, dir.path, ids, kinds, fits);
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;

    const std::vector<Row> rows = tsv_rows(file_text(dir.path + "/models.tsv"));
    ASSERT_EQ(rows.size(), study.size() * by_hand::shipped().size());
    struct Sums {
        long subjects = 0, best = 0;
        double bic = 0, per_trial = 0;
    };
    std::map<std::string, Sums> sums;
    for (const auto &[id, subject_trials] : study) {
        const std::vector<by_hand::Answer> answers = answers_of(subject_trials);
        std::string least;
        double least_bic = INFINITY;
        int best = 0;
        for (const by_hand::Model &model : by_hand::shipped()) {
            const Row &row = row_where(rows, {{"subject", id}, {"model", model.name}});
            if (answers.empty()) {
                // not fitted: no figure, no flag
                for (const auto &[column, cell] : row) {
                    const bool count = column == "trials" || column == "starts" ||
                                       column == "starts_at_best" || column == "best_by_bic";
                    if (column != "subject" && column != "model") {
                        EXPECT_EQ(cell, count                  ? "0"
                                        : column == "at_bound" ? "none"
                                                               : "n/a")
                            << id << " " << model.name << " " << column;
                    }
                }
                continue;
            }
            expect_fit_row(row, model, answers);
            const double bic = number(row.at("bic"));
            if (bic < least_bic) {
                least_bic = bic;
                least = model.name;
            }
            best += std::stoi(row.at("best_by_bic"));
            Sums &s = sums[model.name];
            ++s.subjects;
            s.bic += bic;
            s.per_trial += number(row.at("likelihood_per_trial"));
        }
        if (answers.empty())
            continue;
        EXPECT_EQ(best, 1) << id << ": one best model";
        EXPECT_EQ(row_where(rows, {{"subject", id}, {"model", least}}).at("best_by_bic"), "1")
            << id << ": the least BIC is " << least;
        ++sums[least].best;
    }

    const std::vector<Row> comparison = tsv_rows(file_text(dir.path + "/model_comparison.tsv"));
    ASSERT_EQ(comparison.size(), by_hand::shipped().size());
    for (const by_hand::Model &model : by_hand::shipped()) {
        SCOPED_TRACE(model.name);
        const Row &row = row_where(comparison, {{"model", model.name}});
        const Sums &s = sums[model.name];
        EXPECT_EQ(row.at("parameters"), std::to_string(model.parameters.size()));
        EXPECT_EQ(row.at("subjects"), "4"); // the subject without trials is not fitted
        EXPECT_NEAR(number(row.at("summed_bic")), s.bic, 1e-5);
        EXPECT_EQ(row.at("subjects_best"), std::to_string(s.best));
        EXPECT_NEAR(number(row.at("mean_likelihood_per_trial")), s.per_trial / s.subjects, 1e-6);
    }

    for (const char *table : {"models", "model_comparison"}) {
        const auto sidecar = nlohmann::json::parse(file_text(dir.path + "/" + table + ".json"));
        const auto cells = tsv_cells(file_text(dir.path + "/" + table + ".tsv"));
        for (const std::string &column : cells.at(0))
            EXPECT_TRUE(sidecar.contains(column)) << table << " " << column;
    }
}

// ---- the recovery's tables ----

// A recovery of two models made by hand, every figure distinct, so that a figure written
// into another's column, or a matrix read the wrong way round, shows.
RecoveryResult recovery_by_hand() {
    const double nan = std::nan("");
    RecoveryResult r;
    r.subjects = 40;
    r.kinds = {ModelKind::rw, ModelKind::gng_pav};
    ModelRecovery rw;
    rw.kind = ModelKind::rw;
    rw.mean_trials = 97.25;
    //              name     log    subjects r      r_low  r_high  bias    at_bound
    rw.parameters = {{"alpha", false, 40, 0.93, 0.871, 0.962, -0.0125, 3},
                     {"beta", true, 40, 0.81, 0.667, 0.895, 0.375, 11}};
    rw.recovered_correlations = {{1, -0.25}, {0.75, 1}};
    ModelRecovery pav;
    pav.kind = ModelKind::gng_pav;
    pav.mean_trials = 120.5;
    pav.parameters = {{"epsilon", false, 40, 0.62, 0.385, 0.78, 0.02, 0},
                      {"rho", true, 40, nan, nan, nan, 1.5, 40},
                      {"bias", false, 40, 0.41, 0.117, 0.64, -0.3, 5},
                      {"lapse", false, 40, 0.2, -0.119, 0.483, 0.05, 2},
                      {"pi", false, 40, 0.88, 0.783, 0.935, 0.1, 1}};
    pav.recovered_correlations.assign(5, std::vector<double>(5, 1));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (i != j)
                pav.recovered_correlations[i][j] = (10 * i + j) / 100.0;
    r.models = {rw, pav};
    r.confusion = {{0.875, 0.125}, {0.4, 0.6}};
    return r;
}

TEST(RecoveryTables, EveryCellIsItsOwnFigure) {
    const RecoveryResult r = recovery_by_hand();
    Folder dir;
    OutputSet outputs;
    write_recovery_tables(outputs, dir.path, r);
    write_design_check_table(outputs, dir.path, design_check(r));
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;

    const struct {
        const char *model, *parameter, *scale, *r, *r_low, *r_high, *bias, *at_bound, *share,
            *mean_trials, *verdict, *shipped;
    } expected[] = {
        {"rw", "alpha", "linear", "0.93", "0.871", "0.962", "-0.0125", "3", "0.075", "97.25",
         "well identified", "1"},
        {"rw", "beta", "log", "0.81", "0.667", "0.895", "0.375", "11", "0.275", "97.25", "weak",
         "1"},
        {"gng_pav", "epsilon", "linear", "0.62", "0.385", "0.78", "0.02", "0", "0", "120.5",
         "not identifiable", "0"},
        {"gng_pav", "rho", "log", "n/a", "n/a", "n/a", "1.5", "40", "1", "120.5",
         "not identifiable", "0"},
        {"gng_pav", "pi", "linear", "0.88", "0.783", "0.935", "0.1", "1", "0.025", "120.5",
         "usable", "0"},
    };
    const std::vector<Row> rows = tsv_rows(file_text(dir.path + "/recovery.tsv"));
    const std::vector<Row> checks = tsv_rows(file_text(dir.path + "/design_check.tsv"));
    EXPECT_EQ(rows.size(), 7u);
    EXPECT_EQ(checks.size(), 7u);
    for (const auto &e : expected) {
        SCOPED_TRACE(std::string(e.model) + " " + e.parameter);
        const Row &row = row_where(rows, {{"model", e.model}, {"parameter", e.parameter}});
        const Row expected_row = {{"model", e.model},
                                  {"parameter", e.parameter},
                                  {"scale", e.scale},
                                  {"r", e.r},
                                  {"r_low", e.r_low},
                                  {"r_high", e.r_high},
                                  {"bias", e.bias},
                                  {"at_bound", e.at_bound},
                                  {"at_bound_share", e.share},
                                  {"subjects", "40"},
                                  {"mean_trials", e.mean_trials},
                                  {"verdict", e.verdict},
                                  {"shipped", e.shipped}};
        for (const auto &[column, cell] : expected_row)
            EXPECT_EQ(row.at(column), cell) << column;
        const Row &check = row_where(checks, {{"model", e.model}, {"parameter", e.parameter}});
        for (const char *column :
             {"scale", "r", "r_low", "r_high", "bias", "at_bound_share", "subjects", "verdict"})
            EXPECT_EQ(check.at(column), expected_row.at(column)) << "design_check " << column;
    }

    // each ordered pair of a model's parameters, the first's row of the matrix
    const std::vector<Row> pairs = tsv_rows(file_text(dir.path + "/recovery_correlations.tsv"));
    EXPECT_EQ(pairs.size(), 2u + 20u);
    EXPECT_EQ(
        row_where(pairs, {{"model", "rw"}, {"parameter", "alpha"}, {"other", "beta"}}).at("r"),
        "-0.25");
    EXPECT_EQ(
        row_where(pairs, {{"model", "rw"}, {"parameter", "beta"}, {"other", "alpha"}}).at("r"),
        "0.75");
    EXPECT_EQ(
        row_where(pairs, {{"model", "gng_pav"}, {"parameter", "bias"}, {"other", "pi"}}).at("r"),
        "0.24");
    EXPECT_EQ(
        row_where(pairs, {{"model", "gng_pav"}, {"parameter", "pi"}, {"other", "bias"}}).at("r"),
        "0.42");

    // confusion[simulated by][fitted best by]
    const std::vector<Row> cells = tsv_rows(file_text(dir.path + "/recovery_confusion.tsv"));
    EXPECT_EQ(cells.size(), 4u);
    const struct {
        const char *simulated, *fitted, *share;
    } shares[] = {{"rw", "rw", "0.875"},
                  {"rw", "gng_pav", "0.125"},
                  {"gng_pav", "rw", "0.4"},
                  {"gng_pav", "gng_pav", "0.6"}};
    for (const auto &s : shares)
        EXPECT_EQ(row_where(cells, {{"simulated_by", s.simulated}, {"fitted_best_by", s.fitted}})
                      .at("share"),
                  s.share)
            << s.simulated << " " << s.fitted;

    for (const char *table :
         {"recovery", "recovery_correlations", "recovery_confusion", "design_check"}) {
        const auto sidecar = nlohmann::json::parse(file_text(dir.path + "/" + table + ".json"));
        const auto cells = tsv_cells(file_text(dir.path + "/" + table + ".tsv"));
        for (const std::string &column : cells.at(0))
            EXPECT_TRUE(sidecar.contains(column)) << table << " " << column;
    }
}

} // namespace
