// The models' tables: a study's subjects fitted and written as models.tsv (one row per
// subject and model, n/a for another model's parameters, one best model per subject)
// and model_comparison.tsv (BIC summed, subjects best fitted), with their sidecars; the
// data file's PHASE turned into the phase index the models run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analyse/tables/model_tables.h"
#include "support/file_text.h"

using namespace models;

namespace {

Subject subject_from(const std::string &id, const std::vector<ModelTrial> &trials) {
    Subject s;
    s.id = id;
    for (const ModelTrial &t : trials)
        s.trials.push_back({1, t.phase - 1, t.stimulus, 1, t.responded ? 1 : 0, 0, 0, t.correct});
    return s;
}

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

TEST(ModelTables, OneRowPerSubjectAndModelAndTheComparison) {
    const ExperimentConfig design = design_config(1000, 2000, 150, 3, 8, 10);
    std::vector<Subject> subjects = {
        subject_from("s1", simulate_subject(ModelKind::rw, {0.5, 5}, design, 1)),
        subject_from("s2", simulate_subject(ModelKind::gng, {0.5, 5, 0.5, 0.1}, design, 2)),
        subject_from("never", {{0, 0, false, true}, {0, 1, false, false}}),
        subject_from("empty", {})};
    std::vector<std::vector<ModelTrial>> trials;
    std::vector<std::string> ids;
    for (const Subject &s : subjects) {
        trials.push_back(model_trials(s));
        ids.push_back(s.id);
    }
    const std::vector<ModelKind> kinds = shipped_models();
    FitOptions options;
    options.starts = 3;
    const std::vector<SubjectFits> fits = fit_subjects(trials, kinds, options);

    char pattern[] = "/tmp/model_tables_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    OutputSet outputs;
    write_model_tables(outputs, dir, ids, kinds, fits);
    std::string error;
    ASSERT_TRUE(outputs.commit_all(error)) << error;

    const auto rows = tsv_cells(file_text(dir + "/models.tsv"));
    ASSERT_EQ(rows.size(), 1 + subjects.size() * kinds.size());
    const std::vector<std::string> &header = rows[0];
    EXPECT_EQ(header[0], "subject");
    EXPECT_EQ(header[2], "alpha");
    EXPECT_EQ(header.back(), "best_by_bic");
    auto column = [&](const char *name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    int best_of_s1 = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto &row = rows[r];
        ASSERT_EQ(row.size(), header.size()) << "row " << r;
        if (row[1] == "rw" && row[0] != "empty") {
            EXPECT_NE(row[column("beta")], "n/a");
            EXPECT_EQ(row[column("epsilon")], "n/a");
        }
        if (row[0] == "s1")
            best_of_s1 += std::stoi(row[column("best_by_bic")]);
        if (row[0] == "never") {
            EXPECT_EQ(row[column("answers")], "never_pressed");
        }
        if (row[0] == "empty") {
            EXPECT_EQ(row[column("nll")], "n/a");
            EXPECT_EQ(row[column("best_by_bic")], "0");
        }
    }
    EXPECT_EQ(best_of_s1, 1);

    const auto comparison = tsv_cells(file_text(dir + "/model_comparison.tsv"));
    ASSERT_EQ(comparison.size(), 1 + kinds.size());
    int best_total = 0;
    for (size_t r = 1; r < comparison.size(); ++r) {
        EXPECT_EQ(comparison[r][2], "3"); // the subject without trials is not fitted
        best_total += std::stoi(comparison[r][4]);
    }
    EXPECT_EQ(best_total, 3);

    for (const char *sidecar : {"/models.json", "/model_comparison.json"}) {
        const auto json = nlohmann::json::parse(file_text(dir + sidecar));
        EXPECT_TRUE(json.contains("model")) << sidecar;
    }
    const auto models_sidecar = nlohmann::json::parse(file_text(dir + "/models.json"));
    for (const std::string &name : header)
        EXPECT_TRUE(models_sidecar.contains(name)) << name;
    std::filesystem::remove_all(dir);
}

} // namespace
