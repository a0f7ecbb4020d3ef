// torvex-analyse on two hand-made subjects whose every measure was worked out on paper
// (tests/analyse/fixtures): every column of the three tables, the sidecars, the BIDS
// export (checked by the BIDS validator where it is installed), and the figures asked
// for; the measures' z function on its own.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "analyse/measures/measures.h"
#include "analyse_rig.h"

static const std::string FIXTURES = ANALYSE_FIXTURES;

TEST(NormalQuantile, MatchesKnownValuesOverTheWholeRange) {
    const struct {
        double p, z;
    } cases[] = {
        {0.5, 0.0},
        {0.975, 1.959963984540054},
        {0.025, -1.959963984540054},
        {0.8413447460685429, 1.0},
        {1e-10, -6.361340902404056},
        {0.999, 3.090232306167813},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(normal_quantile(c.p), c.z, 1e-9) << c.p;
}

class FixtureTables : public AnalyseTest {
  protected:
    void SetUp() override {
        AnalyseTest::SetUp();
        status_ = run({"--out", dir_ + "/out", "--bids", dir_ + "/bids", FIXTURES + "/data"});
    }
    int status_ = -1;
};

TEST_F(FixtureTables, EveryColumnOfTheThreeTablesIsAsWorkedOutOnPaper) {
    EXPECT_EQ(status_, 0) << err_;
    EXPECT_EQ(err_, "");
    for (const char *table : {"trials.tsv", "phases.tsv", "subjects.tsv"})
        EXPECT_EQ(file_text(dir_ + "/out/" + table), file_text(FIXTURES + "/expected/" + table))
            << table;
}

TEST_F(FixtureTables, EverySidecarDescribesEveryColumnOfItsTable) {
    const std::pair<std::string, std::string> pairs[] = {
        {"/out/trials", ".tsv"},
        {"/out/phases", ".tsv"},
        {"/out/subjects", ".tsv"},
        {"/bids/participants", ".tsv"},
        {"/bids/sub-B02/beh/sub-B02_task-reversal_beh", ".tsv"},
    };
    for (const auto &[stem, ext] : pairs) {
        std::string tsv = file_text(dir_ + stem + ext);
        nlohmann::json sidecar = nlohmann::json::parse(file_text(dir_ + stem + ".json"));
        std::stringstream header(tsv.substr(0, tsv.find('\n')));
        std::string column;
        while (std::getline(header, column, '\t')) {
            ASSERT_TRUE(sidecar.contains(column)) << stem << ": " << column;
            const nlohmann::json &doc = sidecar[column];
            EXPECT_TRUE(doc.contains("LongName") && doc.contains("Description")) << column;
        }
    }
    nlohmann::json beh =
        nlohmann::json::parse(file_text(dir_ + "/bids/sub-A01/beh/sub-A01_task-reversal_beh.json"));
    EXPECT_EQ(beh["TaskName"], "reversal");
    EXPECT_EQ(beh["response_time"]["Units"], "s");
    EXPECT_EQ(beh["reversal_error"]["Levels"].size(), 3u);
}

TEST_F(FixtureTables, BidsExportHasTheDatasetFilesAndEachSubjectsTrials) {
    nlohmann::json description =
        nlohmann::json::parse(file_text(dir_ + "/bids/dataset_description.json"));
    EXPECT_EQ(description["BIDSVersion"], "1.8.0");
    EXPECT_TRUE(exists(dir_ + "/bids/README"));
    EXPECT_EQ(file_text(dir_ + "/bids/participants.tsv"),
              "participant_id\tidentifier\nsub-A01\tA01\nsub-B02\tB-02\n");
    EXPECT_EQ(file_text(dir_ + "/bids/sub-B02/beh/sub-B02_task-reversal_beh.tsv"),
              file_text(FIXTURES + "/expected/sub-B02_task-reversal_beh.tsv"));
}

TEST_F(FixtureTables, FiguresAreAskedForEachSubjectAndTheGroup) {
    ASSERT_EQ(plot_calls.size(), 3u);
    EXPECT_EQ(plot_calls[0].subject, "");
    EXPECT_EQ(plot_calls[0].items, 5u); // phases 1 to 5 reached by someone
    EXPECT_EQ(plot_calls[0].png_path, dir_ + "/out/plots/group_trials_to_criterion.png");
    EXPECT_EQ(plot_calls[1].subject, "A01");
    EXPECT_EQ(plot_calls[1].items, 20u);
    EXPECT_EQ(plot_calls[1].svg_path, dir_ + "/out/plots/A01_learning.svg");
    EXPECT_EQ(plot_calls[2].subject, "B-02");
    EXPECT_EQ(run({"--no-subject-plots", "--out", dir_ + "/again", FIXTURES + "/data"}), 0);
    ASSERT_EQ(plot_calls.size(), 4u);
    EXPECT_EQ(plot_calls[3].subject, "");
}

// The BIDS project's own validator (bids-validator 1.x, installed under build/ by
// scripts/install-deps test) on the fixtures' export, the subject with an events file
// among them: no error.
TEST_F(FixtureTables, BidsValidatorFindsNoError) {
    if (!bids_validator_installed())
        GTEST_SKIP() << "bids-validator is not installed at " << BIDS_VALIDATOR
                     << " (scripts/install-deps test installs it)";
    ASSERT_EQ(run({"--out", dir_ + "/out2", "--bids", dir_ + "/bids2", FIXTURES + "/data",
                   FIXTURES + "/events"}),
              0)
        << err_;
    ASSERT_TRUE(exists(dir_ + "/bids2/sub-E01/beh/sub-E01_task-reversal_events.json"));
    int status = 0;
    const nlohmann::json errors = bids_validator_errors(dir_ + "/bids2", status);
    EXPECT_EQ(errors.size(), 0u) << errors.dump(2);
    EXPECT_EQ(status, 0);
}

// With --models and --bids the models' tables go beside the raw dataset as the derivative
// derivatives/torvex, the same bytes as in --out, described as a derivative made by
// torvex-analyse, every column in the sidecars, and the validator still finds no error.
TEST_F(FixtureTables, ModelsGoIntoTheBidsDerivativeTheValidatorAccepts) {
    ASSERT_EQ(run({"--models", "--out", dir_ + "/out3", "--bids", dir_ + "/bids3",
                   FIXTURES + "/data", FIXTURES + "/events"}),
              0)
        << err_;
    const std::string derivative = dir_ + "/bids3/derivatives/torvex";
    nlohmann::json description =
        nlohmann::json::parse(file_text(derivative + "/dataset_description.json"));
    EXPECT_EQ(description["DatasetType"], "derivative");
    EXPECT_EQ(description["BIDSVersion"], "1.8.0");
    ASSERT_EQ(description["GeneratedBy"].size(), 1u);
    EXPECT_EQ(description["GeneratedBy"][0]["Name"], "torvex-analyse");
    EXPECT_FALSE(description["GeneratedBy"][0]["Version"].get<std::string>().empty());
    for (const char *table : {"models", "model_comparison"}) {
        const std::string tsv = file_text(derivative + "/" + table + ".tsv");
        EXPECT_EQ(tsv, file_text(dir_ + "/out3/" + table + ".tsv")) << table;
        EXPECT_EQ(file_text(derivative + "/" + table + ".json"),
                  file_text(dir_ + "/out3/" + table + ".json"))
            << table;
        nlohmann::json sidecar =
            nlohmann::json::parse(file_text(derivative + "/" + table + ".json"));
        std::stringstream header(tsv.substr(0, tsv.find('\n')));
        for (std::string column; std::getline(header, column, '\t');)
            EXPECT_TRUE(sidecar.contains(column)) << table << ": " << column;
    }
    // Every subject with every shipped model: three subjects, four models, and a header.
    const std::string models = file_text(derivative + "/models.tsv");
    EXPECT_EQ(std::count(models.begin(), models.end(), '\n'), 1 + 3 * 4);
    EXPECT_NE(models.find("\nE01\trw\t"), std::string::npos);
    if (!bids_validator_installed())
        GTEST_SKIP() << "bids-validator is not installed at " << BIDS_VALIDATOR;
    int status = 0;
    const nlohmann::json errors = bids_validator_errors(dir_ + "/bids3", status);
    EXPECT_EQ(errors.size(), 0u) << errors.dump(2);
    EXPECT_EQ(status, 0);
}

// With --group-fit the derivative carries the group fit's tables and model_trials.tsv,
// the same bytes as in --out, and the subject whose events file was read gains a copy of
// it whose feedback rows carry the prediction error of the model iBIC prefers (its group
// estimates), trial by trial as model_trials.tsv gives it; n/a on every other row. The
// validator still finds no error.
TEST_F(FixtureTables, GroupFitGoesIntoTheDerivativeWithTheEventsPredictionErrors) {
    ASSERT_EQ(run({"--models", "--group-fit", "--out", dir_ + "/out4", "--bids", dir_ + "/bids4",
                   FIXTURES + "/data", FIXTURES + "/events"}),
              0)
        << err_;
    const std::string derivative = dir_ + "/bids4/derivatives/torvex";
    for (const char *table : {"models", "model_comparison", "model_priors", "model_trials"}) {
        EXPECT_EQ(file_text(derivative + "/" + table + ".tsv"),
                  file_text(dir_ + "/out4/" + table + ".tsv"))
            << table;
        EXPECT_EQ(file_text(derivative + "/" + table + ".json"),
                  file_text(dir_ + "/out4/" + table + ".json"))
            << table;
    }
    EXPECT_FALSE(exists(derivative + "/model_groups.tsv")); // no --groups
    std::string preferred;
    for (const auto &row : tsv_rows(file_text(dir_ + "/out4/model_comparison.tsv")))
        if (row.at("best_by_ibic") == "1")
            preferred = row.at("model");
    ASSERT_FALSE(preferred.empty());
    std::map<std::string, std::string> errors;
    for (const auto &row : tsv_rows(file_text(dir_ + "/out4/model_trials.tsv")))
        if (row.at("subject") == "E01" && row.at("model") == preferred && row.at("fit") == "group")
            errors[row.at("trial")] = row.at("prediction_error");
    const std::string stem = derivative + "/sub-E01/beh/sub-E01_task-reversal_desc-models_events";
    const auto events = tsv_rows(file_text(stem + ".tsv"));
    const auto raw =
        tsv_rows(file_text(dir_ + "/bids4/sub-E01/beh/sub-E01_task-reversal_events.tsv"));
    ASSERT_EQ(events.size(), raw.size());
    int feedback = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        for (const auto &[column, cell] : raw[i])
            EXPECT_EQ(events[i].at(column), cell) << "row " << i << " " << column;
        const bool fed_back = events[i].at("event") == "feedback";
        feedback += fed_back ? 1 : 0;
        EXPECT_EQ(events[i].at("prediction_error"), fed_back && errors.count(events[i].at("trial"))
                                                        ? errors.at(events[i].at("trial"))
                                                        : "n/a")
            << "row " << i;
    }
    EXPECT_GT(feedback, 0);
    const nlohmann::json sidecar = nlohmann::json::parse(file_text(stem + ".json"));
    EXPECT_TRUE(sidecar.contains("prediction_error"));
    EXPECT_EQ(
        sidecar["PredictionErrorModel"].get<std::string>().rfind(preferred + ", group fit", 0), 0u)
        << sidecar["PredictionErrorModel"];
    if (!bids_validator_installed())
        GTEST_SKIP() << "bids-validator is not installed at " << BIDS_VALIDATOR;
    int status = 0;
    const nlohmann::json found = bids_validator_errors(dir_ + "/bids4", status);
    EXPECT_EQ(found.size(), 0u) << found.dump(2);
    EXPECT_EQ(status, 0);
}

// Without --models the BIDS export has no derivative.
TEST_F(FixtureTables, BidsExportWithoutModelsHasNoDerivative) {
    EXPECT_FALSE(exists(dir_ + "/bids/derivatives"));
}
