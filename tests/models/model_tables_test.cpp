// The models' tables read back cell by cell: models.tsv (every model fitted to every
// subject, alone and with the group fit), model_comparison.tsv, model_priors.tsv,
// model_groups.tsv and model_trials.tsv against the subjects' own trials, each figure
// worked out again from the models' equations written out apart from the code
// (support/model_table_checks.h); the model whose prediction errors the events files
// carry; the recovery's four tables against a recovery made by hand; the data file's
// PHASE turned into the phase index the models run on; and the columns' levels against
// each other and the verdicts' thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analyse/tables/column_docs.h"
#include "analyse/tables/model_tables.h"
#include "analyse/tables/model_values.h"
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

// Twelve trials of a subject who never pressed (`pressed` false) or always did.
std::vector<ModelTrial> one_answer(bool pressed) {
    std::vector<ModelTrial> trials;
    for (int i = 0; i < 12; ++i)
        trials.push_back({i / 4, i % 2, pressed, (i % 2 == 0) == pressed});
    return trials;
}

// A study of five: a learner of rw and one of gng on the example design, a subject who
// never pressed, one who always did, one without trials.
TEST(ModelTables, EveryCellFollowsFromTheSubjectsTrials) {
    const ExperimentConfig design = design_config(1000, 2000, 150, 3, 8, 10);
    const std::vector<ModelTrial> never = one_answer(false), always = one_answer(true);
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

// The study of the test above with three more learners, so that every model's prior has
// subjects enough to be fitted.
struct GroupStudy {
    std::vector<std::string> ids;
    std::vector<Subject> subjects;
    std::vector<std::vector<ModelTrial>> trials;
    std::vector<table_checks::StudySubject> answers;
};
GroupStudy group_study() {
    const ExperimentConfig design = design_config(1000, 2000, 150, 3, 8, 10);
    const std::vector<ModelTrial> never = one_answer(false), always = one_answer(true);
    const std::vector<std::pair<std::string, std::vector<ModelTrial>>> study = {
        {"s1", simulate_subject(ModelKind::rw, {0.4, 6}, design, 1)},
        {"s2", simulate_subject(ModelKind::gng, {0.5, 5, 0.5, 0.1}, design, 2)},
        {"s3", simulate_subject(ModelKind::rw, {0.7, 3}, design, 3)},
        {"s4", simulate_subject(ModelKind::gng, {0.3, 8, -0.3, 0.05}, design, 4)},
        {"s5", simulate_subject(ModelKind::rw, {0.2, 10}, design, 5)},
        {"never", never},
        {"always", always},
        {"empty", {}}};
    GroupStudy g;
    for (const auto &[id, t] : study) {
        g.ids.push_back(id);
        g.subjects.push_back(subject_from(id, t));
        g.trials.push_back(model_trials(g.subjects.back()));
        g.answers.push_back({id, answers_of(t)});
    }
    return g;
}

// Writes every models table of `g` with its group fit (`groups` naming each subject's
// group, or none) into `dir`.
void write_with_group_fit(const GroupStudy &g, const std::string &dir,
                          const std::map<std::string, std::string> &groups) {
    const std::vector<ModelKind> kinds = shipped_models();
    const std::vector<SubjectFits> fits = fit_subjects(g.trials, kinds, FitOptions{});
    std::vector<std::string> names;
    std::vector<int> group_of;
    for (const auto &[id, group] : groups)
        if (std::find(names.begin(), names.end(), group) == names.end())
            names.push_back(group);
    std::sort(names.begin(), names.end());
    for (const std::string &id : groups.empty() ? std::vector<std::string>{} : g.ids)
        group_of.push_back(
            static_cast<int>(std::find(names.begin(), names.end(), groups.at(id)) - names.begin()));
    const StudyGroupFit group = fit_study_groups(g.trials, kinds, names, group_of, {});
    OutputSet outputs;
    write_model_tables(outputs, dir, g.ids, kinds, fits, &group);
    std::vector<TrialsOfSubject> trials;
    for (size_t i = 0; i < g.subjects.size(); ++i)
        trials.push_back({g.ids[i], &g.subjects[i].trials});
    write_model_trials_table(outputs, dir, trials, kinds, fits, &group);
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;
}

// With the group fit: the individual rows as before, each group row the MAP under the
// prior model_priors.tsv gives (its standard errors from the Hessian), each prior the
// EM's fixed point, iBIC against an integrated likelihood sampled by the check, and
// each trial's values from the models' equations with each row's estimates.
TEST(ModelTables, GroupRowsPriorsAndTrialValuesFollowFromTheSubjectsTrials) {
    const GroupStudy g = group_study();
    Folder dir;
    write_with_group_fit(g, dir.path, {});
    table_checks::expect_model_tables(dir.path, g.answers, true);
    table_checks::expect_group_tables(dir.path, g.answers);
    table_checks::expect_model_trials(dir.path, g.answers, {"individual", "group"});
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/model_groups.tsv"));
}

// Two groups: each has its own prior, fitted to its own subjects, and model_groups.tsv
// sets them beside the one prior for all with the iBIC of each.
TEST(ModelTables, EachGroupsPriorAndTheEvidenceThatTheyDiffer) {
    const GroupStudy g = group_study();
    const std::map<std::string, std::string> groups = {
        {"s1", "control"}, {"s2", "patient"},    {"s3", "control"},     {"s4", "patient"},
        {"s5", "control"}, {"never", "patient"}, {"always", "control"}, {"empty", "patient"}};
    Folder dir;
    write_with_group_fit(g, dir.path, groups);
    table_checks::expect_group_tables(dir.path, g.answers, groups);
    table_checks::expect_groups_table(dir.path, {"control", "patient"}, 7);
    // the difference is what its description says it is: "a - b: ..."
    const std::string said = nlohmann::json::parse(
        file_text(dir.path + "/model_groups.json"))["ibic_difference"]["Description"];
    const std::string formula = said.substr(0, said.find(':'));
    const std::string first = formula.substr(0, formula.find(" - "));
    const std::string second = formula.substr(formula.find(" - ") + 3);
    for (const Row &row : tsv_rows(file_text(dir.path + "/model_groups.tsv"))) {
        SCOPED_TRACE(row.at("model") + " " + formula);
        const double difference = std::stod(row.at("ibic_difference"));
        EXPECT_NEAR(difference, std::stod(row.at(first)) - std::stod(row.at(second)),
                    1e-5 * std::fabs(std::stod(row.at(first))));
        EXPECT_GT(std::fabs(difference), 0.1); // so that the sign shows
    }
}

// The individual fits alone write model_trials.tsv too, their rows only.
TEST(ModelTables, TrialValuesOfTheIndividualFits) {
    const GroupStudy g = group_study();
    const std::vector<ModelKind> kinds = shipped_models();
    const std::vector<SubjectFits> fits = fit_subjects(g.trials, kinds, FitOptions{});
    Folder dir;
    OutputSet outputs;
    write_model_tables(outputs, dir.path, g.ids, kinds, fits);
    std::vector<TrialsOfSubject> trials;
    for (size_t i = 0; i < g.subjects.size(); ++i)
        trials.push_back({g.ids[i], &g.subjects[i].trials});
    write_model_trials_table(outputs, dir.path, trials, kinds, fits, nullptr);
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;
    table_checks::expect_model_trials(dir.path, g.answers, {"individual"});
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/model_priors.tsv"));
}

// Whose prediction errors the derivative's events files carry: without the group fit
// the subject's model of least BIC with its own fit; with it the model iBIC prefers for
// the study, with the subject's group estimates, whatever the subject's own least BIC.
TEST(ModelTables, BestModelOfASubjectForItsPredictionErrors) {
    const std::vector<ModelKind> kinds = {ModelKind::rw, ModelKind::gng, ModelKind::rw_rp};
    SubjectFits subject;
    for (size_t m = 0; m < kinds.size(); ++m) {
        ModelFit fit;
        fit.kind = kinds[m];
        fit.parameters.assign(model_traits(kinds[m]).parameters.size(), 0.1 * (m + 1));
        subject.fits.push_back(fit);
    }
    subject.best = 1;
    StudyGroupFit group;
    group.kinds = kinds;
    for (size_t m = 0; m < kinds.size(); ++m) {
        GroupModelFit fit;
        fit.kind = kinds[m];
        for (size_t s = 0; s < 3; ++s) {
            SubjectMap map;
            map.parameters.assign(model_traits(kinds[m]).parameters.size(), m + 0.01 * s);
            fit.subjects.push_back(map);
        }
        group.fits.push_back(fit);
    }
    group.preferred = 2;
    StudyGroupFit none_preferred = group;
    none_preferred.preferred = -1;
    SubjectFits without_trials = subject;
    without_trials.best = -1;
    const struct {
        const char *what;
        const SubjectFits &fits;
        const StudyGroupFit *group;
        ModelKind kind;
        std::string fit;
        std::vector<double> parameters;
    } cases[] = {
        {"individual fits only", subject, nullptr, ModelKind::gng, "individual",
         subject.fits[1].parameters},
        {"the group fit's preferred model",
         subject,
         &group,
         ModelKind::rw_rp,
         "group",
         {2.01, 2.01, 2.01}},
        {"no model preferred", subject, &none_preferred, ModelKind::rw, "", {}},
        {"a subject without trials", without_trials, &group, ModelKind::rw, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const BestModel best = best_model(c.fits, c.group, 1);
        EXPECT_EQ(best.parameters, c.parameters);
        if (c.parameters.empty())
            continue;
        EXPECT_EQ(best.kind, c.kind);
        EXPECT_EQ(best.fit, c.fit);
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
    //              name     log    subjects r      r_low  r_high  bias    at_bound slope
    rw.parameters = {{"alpha", false, 40, 0.93, 0.871, 0.962, -0.0125, 3, 1.03},
                     {"beta", true, 40, 0.81, 0.667, 0.895, 0.375, 11, 1.52}};
    rw.recovered_correlations = {{1, -0.25}, {0.75, 1}};
    ModelRecovery pav;
    pav.kind = ModelKind::gng_pav;
    pav.mean_trials = 120.5;
    pav.parameters = {{"epsilon", false, 40, 0.62, 0.385, 0.78, 0.02, 0, 0.91},
                      {"rho", true, 40, nan, nan, nan, 1.5, 40, nan},
                      {"bias", false, 40, 0.41, 0.117, 0.64, -0.3, 5, 2.25},
                      {"lapse", false, 40, 0.2, -0.119, 0.483, 0.05, 2, 0.5},
                      {"pi", false, 40, 0.88, 0.783, 0.935, 0.1, 1, 0.875}};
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
            *mean_trials, *verdict, *shipped, *slope;
    } expected[] = {
        {"rw", "alpha", "linear", "0.93", "0.871", "0.962", "-0.0125", "3", "0.075", "97.25",
         "well identified", "1", "1.03"},
        {"rw", "beta", "log", "0.81", "0.667", "0.895", "0.375", "11", "0.275", "97.25", "weak",
         "1", "1.52"},
        {"gng_pav", "epsilon", "linear", "0.62", "0.385", "0.78", "0.02", "0", "0", "120.5",
         "not identifiable", "0", "0.91"},
        {"gng_pav", "rho", "log", "n/a", "n/a", "n/a", "1.5", "40", "1", "120.5",
         "not identifiable", "0", "n/a"},
        {"gng_pav", "pi", "linear", "0.88", "0.783", "0.935", "0.1", "1", "0.025", "120.5",
         "usable", "0", "0.875"},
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
                                  {"shipped", e.shipped},
                                  {"slope", e.slope}};
        for (const auto &[column, cell] : expected_row)
            EXPECT_EQ(row.at(column), cell) << column;
        const Row &check = row_where(checks, {{"model", e.model}, {"parameter", e.parameter}});
        for (const char *column : {"scale", "r", "r_low", "r_high", "bias", "at_bound_share",
                                   "subjects", "verdict", "slope"})
            EXPECT_EQ(check.at(column), expected_row.at(column)) << "design_check " << column;
        // without the group fit its columns are empty
        for (const char *column : {"group_r", "group_r_low", "group_r_high", "group_bias",
                                   "group_slope", "group_verdict"}) {
            EXPECT_EQ(row.at(column), "n/a") << column;
            EXPECT_EQ(check.at(column), "n/a") << "design_check " << column;
        }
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

// The recovery above with a group fit made by hand: each parameter's group columns are
// its group recovery's figures (another figure each), the verdict the one its r_low
// earns, and recovery_confusion_ibic.tsv each study's iBIC of each model with the least
// marked, read the right way round.
TEST(RecoveryTables, GroupFitColumnsAndTheIbicConfusion) {
    GroupRecoveryResult g;
    g.individual = recovery_by_hand();
    g.group = g.individual.models;
    //                      r     r_low  r_high  bias    slope
    const double figures[][5] = {
        {0.95, 0.905, 0.973, -0.04, 0.72}, {0.91, 0.835, 0.952, -0.1, 0.74},
        {0.7, 0.495, 0.831, -0.03, 0.58},  {0.66, 0.44, 0.805, -0.2, 0.61},
        {0.8, 0.652, 0.89, 0.01, 0.52},    {0.3, -0.013, 0.56, -0.02, 0.2},
        {0.9, 0.817, 0.947, 0.05, 0.81}};
    size_t n = 0;
    for (ModelRecovery &m : g.group)
        for (ParameterRecovery &p : m.parameters) {
            p.correlation = figures[n][0];
            p.r_low = figures[n][1];
            p.r_high = figures[n][2];
            p.bias = figures[n][3];
            p.slope = figures[n][4];
            ++n;
        }
    g.fits.assign(2, std::vector<GroupModelFit>(2));
    const double ibic[2][2] = {{1234.5, 1301.25}, {2210.75, 2150.125}};
    for (size_t a = 0; a < 2; ++a)
        for (size_t b = 0; b < 2; ++b) {
            g.fits[a][b].kind = g.individual.kinds[b];
            g.fits[a][b].ibic = ibic[a][b];
        }
    g.confusion = {{1, 0}, {0, 1}};
    RecoveryResult side = g.individual;
    side.models = g.group;
    const std::vector<ParameterVerdict> group_verdicts = design_check(side);
    Folder dir;
    OutputSet outputs;
    write_recovery_tables(outputs, dir.path, g.individual, &g);
    write_design_check_table(outputs, dir.path, design_check(g.individual), &group_verdicts);
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;

    const std::vector<Row> rows = tsv_rows(file_text(dir.path + "/recovery.tsv"));
    const std::vector<Row> checks = tsv_rows(file_text(dir.path + "/design_check.tsv"));
    const struct {
        const char *model, *parameter, *r, *r_low, *r_high, *bias, *slope, *verdict;
    } expected[] = {
        {"rw", "alpha", "0.95", "0.905", "0.973", "-0.04", "0.72", "well identified"},
        {"rw", "beta", "0.91", "0.835", "0.952", "-0.1", "0.74", "usable"},
        {"gng_pav", "epsilon", "0.7", "0.495", "0.831", "-0.03", "0.58", "not identifiable"},
        {"gng_pav", "rho", "0.66", "0.44", "0.805", "-0.2", "0.61", "not identifiable"},
        {"gng_pav", "bias", "0.8", "0.652", "0.89", "0.01", "0.52", "weak"},
        {"gng_pav", "pi", "0.9", "0.817", "0.947", "0.05", "0.81", "usable"},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(std::string(e.model) + " " + e.parameter);
        for (const std::vector<Row> *table : {&rows, &checks}) {
            const Row &row = row_where(*table, {{"model", e.model}, {"parameter", e.parameter}});
            EXPECT_EQ(row.at("group_r"), e.r);
            EXPECT_EQ(row.at("group_r_low"), e.r_low);
            EXPECT_EQ(row.at("group_r_high"), e.r_high);
            EXPECT_EQ(row.at("group_bias"), e.bias);
            EXPECT_EQ(row.at("group_slope"), e.slope);
            EXPECT_EQ(row.at("group_verdict"), e.verdict);
        }
    }
    const std::vector<Row> cells = tsv_rows(file_text(dir.path + "/recovery_confusion_ibic.tsv"));
    EXPECT_EQ(cells.size(), 4u);
    const struct {
        const char *simulated, *fitted, *ibic, *preferred;
    } studies[] = {{"rw", "rw", "1234.5", "1"},
                   {"rw", "gng_pav", "1301.25", "0"},
                   {"gng_pav", "rw", "2210.75", "0"},
                   {"gng_pav", "gng_pav", "2150.125", "1"}};
    for (const auto &c : studies) {
        const Row &row = row_where(cells, {{"simulated_by", c.simulated}, {"fitted_by", c.fitted}});
        EXPECT_EQ(row.at("ibic"), c.ibic) << c.simulated << " " << c.fitted;
        EXPECT_EQ(row.at("preferred"), c.preferred) << c.simulated << " " << c.fitted;
    }
    const auto sidecar =
        nlohmann::json::parse(file_text(dir.path + "/recovery_confusion_ibic.json"));
    for (const char *column : {"simulated_by", "fitted_by", "ibic", "preferred"})
        EXPECT_TRUE(sidecar.contains(column)) << column;
}

// ---- the columns' descriptions ----

// Within a column, each level means something of its own: two levels described alike
// means one of them is described the wrong way round.
TEST(ColumnDocs, EachLevelOfAColumnHasAMeaningOfItsOwn) {
    for (const std::vector<ColumnDoc> *table :
         {&MODELS_COLUMNS, &MODEL_COMPARISON_COLUMNS, &MODEL_PRIORS_COLUMNS, &MODEL_GROUPS_COLUMNS,
          &MODEL_TRIALS_COLUMNS, &RECOVERY_COLUMNS, &RECOVERY_CORRELATION_COLUMNS,
          &RECOVERY_CONFUSION_COLUMNS, &DESIGN_CHECK_COLUMNS, &RECOVERY_IBIC_COLUMNS})
        for (const ColumnDoc &column : *table)
            for (size_t i = 0; i < column.levels.size(); ++i)
                for (size_t j = 0; j < i; ++j) {
                    SCOPED_TRACE(std::string(column.name) + ": " + column.levels[i].value);
                    EXPECT_STRNE(column.levels[i].value, column.levels[j].value);
                    EXPECT_STRNE(column.levels[i].meaning, column.levels[j].meaning);
                }
}

// The verdict's levels give the thresholds the verdicts are given by: a level "at least
// x" is earned at r_low = x and not just below it, "below x" just below x, "fewer than n
// subjects" at n - 1 subjects and not at n.
TEST(ColumnDocs, VerdictLevelsGiveTheThresholdsTheVerdictsFollow) {
    for (const std::vector<ColumnDoc> *table : {&RECOVERY_COLUMNS, &DESIGN_CHECK_COLUMNS}) {
        const ColumnDoc *verdict = nullptr;
        for (const ColumnDoc &column : *table)
            if (std::string(column.name) == "verdict")
                verdict = &column;
        ASSERT_NE(verdict, nullptr);
        ASSERT_FALSE(verdict->levels.empty());
        for (const ColumnLevel &level : verdict->levels) {
            const std::string meaning = level.meaning;
            SCOPED_TRACE(std::string(level.value) + ": " + meaning);
            auto number_after = [&](const std::string &words) {
                const size_t at = meaning.find(words);
                return at == std::string::npos ? std::nan("")
                                               : std::stod(meaning.substr(at + words.size()));
            };
            const double at_least = number_after("at least "), below = number_after("below ");
            const double fewer = number_after("fewer than ");
            if (!std::isnan(fewer)) {
                EXPECT_STREQ(verdict_for(1.0, static_cast<int>(fewer) - 1), level.value);
                EXPECT_STRNE(verdict_for(1.0, static_cast<int>(fewer)), level.value);
            } else if (!std::isnan(at_least)) {
                EXPECT_STREQ(verdict_for(at_least, 100), level.value);
                EXPECT_STRNE(verdict_for(at_least - 1e-9, 100), level.value);
            } else {
                ASSERT_FALSE(std::isnan(below)) << "a level without its threshold";
                EXPECT_STREQ(verdict_for(below - 1e-9, 100), level.value);
                EXPECT_STRNE(verdict_for(below, 100), level.value);
            }
        }
    }
}

} // namespace
