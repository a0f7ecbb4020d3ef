// The learning models end to end through the real torvex-analyse: --models with the BIDS
// export and the report on a small study (each kind of subject the models must handle),
// --recovery and --design-check on a short design, each run's status, closing line and
// files, and every table held to the independent check its unit tests use
// (support/model_table_checks.h).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "analyse/models_study.h"
#include "support/file_text.h"
#include "support/model_table_checks.h"

namespace {

// A short design: a run of a few subjects per model takes well under a second.
const char SHORT_DESIGN[] = "TrialDuration1 1000\nTrialDuration2 2000\nMaxTrials 40\n"
                            "NumReversals 1\nCriteria 4 5\n";

class ModelsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-e2e-models-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs torvex-analyse with `arguments` in `folder`; its standard output in out_,
    // standard error in err_; returns its exit status.
    int analyse(const std::string &arguments, const std::string &folder) {
        const std::string command = "cd '" + folder + "' && '" ANALYSE_PROGRAM "' " + arguments +
                                    " >'" + dir_ + "/out.txt' 2>'" + dir_ + "/err.txt'";
        const int raw = std::system(command.c_str());
        out_ = file_text(dir_ + "/out.txt");
        err_ = file_text(dir_ + "/err.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::string dir_, out_, err_;
};

// The models' study's subjects with their answers as `out`/trials.tsv gives them.
std::vector<table_checks::StudySubject> study_answers(const std::string &out) {
    std::vector<table_checks::StudySubject> study;
    for (const std::string &id : models_study::SUBJECTS)
        study.push_back({id, {}});
    for (const auto &row : tsv_rows(file_text(out + "/trials.tsv")))
        for (auto &[id, answers] : study)
            if (row.at("SUBJECT") == id)
                answers.push_back(
                    {std::stoi(row.at("STIM")), row.at("RESP") == "1", row.at("EVAL") == "COR"});
    return study;
}

} // namespace

// --models --bids --report on the models' study: every cell of models.tsv and
// model_comparison.tsv against the subjects' trials as trials.tsv gives them, the same
// tables in the BIDS derivative, and the report's models page and each subject's model.
TEST_F(ModelsRun, ModelsWithTheBidsExportAndTheReport) {
    models_study::write_study(dir_ + "/study", ANALYSE_FIXTURES);
    ASSERT_EQ(analyse("--models --out out --bids bids --report out/report.pdf study", dir_), 0)
        << err_;
    EXPECT_EQ(out_, "torvex-analyse: 8 subjects: out/trials.tsv, out/phases.tsv, "
                    "out/subjects.tsv, plots in out/plots, out/models.tsv, "
                    "out/model_comparison.tsv, out/model_trials.tsv, BIDS dataset in bids (the "
                    "models in derivatives/torvex), report out/report.pdf\n");
    const std::vector<table_checks::StudySubject> study = study_answers(dir_ + "/out");
    table_checks::expect_model_tables(dir_ + "/out", study);
    for (const char *table : {"models.tsv", "model_comparison.tsv", "models.json"})
        EXPECT_EQ(file_text(dir_ + "/bids/derivatives/torvex/" + table),
                  file_text(dir_ + "/out/" + table))
            << table;
    EXPECT_NE(file_text(dir_ + "/bids/derivatives/torvex/dataset_description.json")
                  .find("\"DatasetType\": \"derivative\""),
              std::string::npos);
    const std::string pdf = file_text(dir_ + "/out/report.pdf");
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
        ASSERT_EQ(
            std::system(("pdftotext '" + dir_ + "/out/report.pdf' '" + dir_ + "/r.txt'").c_str()),
            0);
        const std::string text = file_text(dir_ + "/r.txt");
        EXPECT_NE(text.find("Learning models\n"), std::string::npos);
        EXPECT_NE(text.find("Learning models: no trials to fit."), std::string::npos);
        for (const auto &row : tsv_rows(file_text(dir_ + "/out/models.tsv"))) {
            if (row.at("best_by_bic") == "1") {
                EXPECT_NE(text.find(row.at("model") + " (best)"), std::string::npos)
                    << row.at("subject");
            }
        }
    }
}

// --models --group-fit --groups with the BIDS export and the report on the models' study
// in two groups: the individual rows as without the group fit, every group row, prior,
// the groups' evidence and each trial's values against the subjects' trials as
// trials.tsv gives them, the same tables in the derivative, the report's group page.
TEST_F(ModelsRun, GroupFitWithGroupsTheBidsExportAndTheReport) {
    models_study::write_study(dir_ + "/study", ANALYSE_FIXTURES);
    std::map<std::string, std::string> groups;
    std::string file = "subject\tgroup\n";
    for (size_t i = 0; i < models_study::SUBJECTS.size(); ++i) {
        groups[models_study::SUBJECTS[i]] = i % 2 ? "patient" : "control";
        file += models_study::SUBJECTS[i] + "\t" + groups[models_study::SUBJECTS[i]] + "\n";
    }
    models_study::put(dir_ + "/groups.tsv", file);
    ASSERT_EQ(analyse("--models --group-fit --groups groups.tsv --out out --bids bids --report "
                      "out/report.pdf study",
                      dir_),
              0)
        << err_;
    EXPECT_NE(out_.find("out/model_trials.tsv, out/model_priors.tsv, out/model_groups.tsv, BIDS"),
              std::string::npos)
        << out_;
    const std::vector<table_checks::StudySubject> study = study_answers(dir_ + "/out");
    table_checks::expect_model_tables(dir_ + "/out", study, true);
    table_checks::expect_group_tables(dir_ + "/out", study, groups);
    table_checks::expect_groups_table(dir_ + "/out", {"control", "patient"}, 7);
    table_checks::expect_model_trials(dir_ + "/out", study, {"individual", "group"});
    for (const char *table :
         {"models", "model_comparison", "model_priors", "model_groups", "model_trials"})
        EXPECT_EQ(file_text(dir_ + "/bids/derivatives/torvex/" + table + ".tsv"),
                  file_text(dir_ + "/out/" + table + ".tsv"))
            << table;
    EXPECT_TRUE(std::filesystem::exists(
        dir_ +
        "/bids/derivatives/torvex/sub-E01/beh/sub-E01_task-reversal_desc-models_events.tsv"));
    if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
        ASSERT_EQ(
            std::system(("pdftotext '" + dir_ + "/out/report.pdf' '" + dir_ + "/r.txt'").c_str()),
            0);
        const std::string text = file_text(dir_ + "/r.txt");
        EXPECT_NE(text.find("The study as a whole"), std::string::npos);
        EXPECT_NE(text.find("iBIC, a prior per group"), std::string::npos);
        EXPECT_NE(text.find("the study's model of least iBIC"), std::string::npos);
    }
}

// --recovery of every model and --design-check of the shipped ones on a short design:
// the tables agree with each other and with r's interval and the verdict rule, a
// scatter per model and parameter is a whole PNG and SVG, and the terminal gives each
// parameter's verdict and each model's headline before the closing line.
TEST_F(ModelsRun, RecoveryAndDesignCheck) {
    models_study::put(dir_ + "/lab/torvex.cfg", SHORT_DESIGN);
    ASSERT_EQ(analyse("--recovery --subjects 6 --seed 4 --out rec torvex.cfg", dir_ + "/lab"), 0)
        << err_;
    table_checks::expect_recovery_tables_agree(dir_ + "/lab/rec", false);
    const auto rows = tsv_rows(file_text(dir_ + "/lab/rec/recovery.tsv"));
    EXPECT_EQ(rows.size(), 2u + 4u + 3u + 3u + 5u);
    for (const auto &row : rows) {
        const std::string stem =
            dir_ + "/lab/rec/plots/recovery_" + row.at("model") + "_" + row.at("parameter");
        EXPECT_EQ(file_text(stem + ".png").substr(1, 3), "PNG") << stem;
        const std::string svg = file_text(stem + ".svg");
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << stem;
        EXPECT_NE(out_.find(row.at("verdict") + "\n"), std::string::npos);
    }
    EXPECT_NE(out_.find("  Warning: with fewer than 20 subjects"), std::string::npos) << out_;
    const size_t headlines = out_.find("What this design can estimate:\n");
    ASSERT_NE(headlines, std::string::npos) << out_;
    for (const char *model : {"rw", "gng", "rw_rp", "rw_stick", "gng_pav"})
        EXPECT_NE(out_.find("\n  " + std::string(model) + " ", headlines), std::string::npos)
            << model;
    EXPECT_GT(out_.find("torvex-analyse: recovery of 6 subjects per model written to rec\n"),
              headlines);

    ASSERT_EQ(analyse("--design-check --subjects 6 --seed 4 --out check", dir_ + "/lab"), 0)
        << err_;
    table_checks::expect_recovery_tables_agree(dir_ + "/lab/check", true);
    EXPECT_EQ(tsv_rows(file_text(dir_ + "/lab/check/design_check.tsv")).size(), 12u);
    EXPECT_NE(out_.find("torvex-analyse: design check of torvex.cfg, 6 subjects per model"),
              std::string::npos)
        << out_;
    // with the group fit: its columns by the same rules, and a study per model by iBIC
    ASSERT_EQ(
        analyse("--design-check --group-fit --subjects 6 --seed 4 --out group", dir_ + "/lab"), 0)
        << err_;
    table_checks::expect_recovery_tables_agree(dir_ + "/lab/group", true);
    std::map<std::string, int> preferred;
    for (const auto &row : tsv_rows(file_text(dir_ + "/lab/group/recovery_confusion_ibic.tsv")))
        preferred[row.at("simulated_by")] += std::stoi(row.at("preferred"));
    EXPECT_EQ(preferred.size(), 4u);
    for (const auto &[model, count] : preferred)
        EXPECT_EQ(count, 1) << model;
    EXPECT_NE(out_.find("Model recovery by iBIC"), std::string::npos) << out_;
    // the shipped models' rows are the recovery's: the same seed draws the same subjects
    for (const auto &row : tsv_rows(file_text(dir_ + "/lab/check/recovery.tsv")))
        EXPECT_EQ(table_checks::row_where(
                      rows, {{"model", row.at("model")}, {"parameter", row.at("parameter")}}),
                  row);
}
