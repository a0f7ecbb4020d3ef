// The models' tables read back cell by cell: models.tsv (every model fitted to every
// subject) and model_comparison.tsv against the subjects' own trials, each figure worked
// out again from the models' equations written out apart from the code
// (support/model_table_checks.h); the recovery's four tables against a recovery made by
// hand; and the data file's PHASE turned into the phase index the models run on.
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
#include "support/model_table_checks.h"

using namespace models;
using table_checks::Row;
using table_checks::row_where;

namespace {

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
    std::vector<table_checks::StudySubject> study_answers;
    for (const auto &[id, t] : study) {
        trials.push_back(model_trials(subject_from(id, t)));
        ids.push_back(id);
        study_answers.push_back({id, answers_of(t)});
    }
    const std::vector<ModelKind> kinds = shipped_models();
    const std::vector<SubjectFits> fits = fit_subjects(trials, kinds, FitOptions{});
    Folder dir;
    OutputSet outputs;
    write_model_tables(outputs, dir.path, ids, kinds, fits);
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;

    table_checks::expect_model_tables(dir.path, study_answers);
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
