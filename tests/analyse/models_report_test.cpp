// What the report is given to draw of the learning models (the report's document, the
// drawing stood in for), checked against the tables the same run writes: each dot
// figure's values are the fitted values of its model and parameter, on its scale, and
// each subject's curve is its best model's press probability trial by trial, worked out
// again from the model's equations (support/models_by_hand.h) on the subject's trials.
#include <algorithm>
#include <cmath>
#include <map>

#include "analyse/report/report_model.h"
#include "analyse_rig.h"
#include "models_study.h"
#include "support/models_by_hand.h"

namespace {

using Row = std::map<std::string, std::string>;

class ModelsReportTest : public AnalyseTest {
  protected:
    // Runs --models with the report on the models' study; its tables in tables_, its
    // trials in trials_, the document the report was given in document_.
    void SetUp() override {
        AnalyseTest::SetUp();
        models_study::write_study(dir_ + "/study", ANALYSE_FIXTURES);
        ASSERT_EQ(
            run({"--models", "--out", dir_ + "/out", "--report", dir_ + "/r.pdf", dir_ + "/study"}),
            0)
            << err_;
        ASSERT_EQ(report_calls.size(), 1u);
        document_ = report_calls[0];
        fits_ = tsv_rows(file_text(dir_ + "/out/models.tsv"));
        for (const Row &row : tsv_rows(file_text(dir_ + "/out/trials.tsv")))
            answers_[row.at("SUBJECT")].push_back(
                {std::stoi(row.at("STIM")), row.at("RESP") == "1", row.at("EVAL") == "COR"});
    }

    // The fitted values of `parameter` of `model` over the subjects with trials, in the
    // subjects' order, and whether each sits on a bound.
    std::vector<double> fitted(const std::string &model, const std::string &parameter,
                               std::vector<bool> &at_bound) const {
        std::vector<double> values;
        for (const Row &row : fits_)
            if (row.at("model") == model && row.at("trials") != "0") {
                values.push_back(std::stod(row.at(parameter)));
                at_bound.push_back(("," + row.at("at_bound") + ",").find("," + parameter + ",") !=
                                   std::string::npos);
            }
        return values;
    }

    report::Document document_;
    std::vector<Row> fits_;
    std::map<std::string, std::vector<by_hand::Answer>> answers_;
};

} // namespace

// Three figures, one a scale: learning rates and lapses as fitted, inverse temperatures
// and sensitivities as log10 of the fitted value, biases and weights as fitted; a column
// per model and parameter holding every fitted subject's value, those on a bound marked.
TEST_F(ModelsReportTest, EachDotFigureHoldsItsParametersFittedValuesOnItsScale) {
    const struct {
        const char *title, *axis;
        bool log10;
        std::vector<std::string> columns;
    } expected[] = {
        {"Learning rates and lapses over subjects",
         "Fitted value",
         false,
         {"rw alpha", "gng epsilon", "gng lapse", "rw_rp alpha_reward", "rw_rp alpha_punish",
          "rw_stick alpha"}},
        {"Inverse temperatures and sensitivities over subjects",
         "log10 of the fitted value",
         true,
         {"rw beta", "gng rho", "rw_rp beta", "rw_stick beta"}},
        {"Biases and perseveration weights over subjects",
         "Fitted value",
         false,
         {"gng bias", "rw_stick kappa"}},
    };
    for (size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(expected[f].title);
        const auto found = std::find_if(
            document_.dot_figures.begin(), document_.dot_figures.end(),
            [&](const DotFigure &figure) { return figure.title == expected[f].title; });
        ASSERT_NE(found, document_.dot_figures.end());
        const DotFigure &figure = *found;
        EXPECT_EQ(figure.axis, expected[f].axis);
        ASSERT_EQ(figure.columns.size(), expected[f].columns.size());
        for (size_t c = 0; c < figure.columns.size(); ++c) {
            const DotColumn &column = figure.columns[c];
            std::string name = column.name; // model and parameter, on two lines or one
            std::replace(name.begin(), name.end(), '\n', ' ');
            ASSERT_EQ(name, expected[f].columns[c]);
            const std::string model = name.substr(0, name.find(' '));
            const std::string parameter = name.substr(name.find(' ') + 1);
            std::vector<bool> at_bound;
            std::vector<double> values = fitted(model, parameter, at_bound);
            ASSERT_EQ(column.values.size(), 7u) << name; // Z07 has no trials
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_NEAR(column.values[i], expected[f].log10 ? std::log10(values[i]) : values[i],
                            1e-7 * std::max(1.0, std::fabs(values[i])))
                    << name << " subject " << i;
            EXPECT_EQ(column.at_bound, at_bound) << name;
        }
    }
}

// Each subject's learning curve carries its best model (by BIC, as models.tsv marks it)
// and that model's press probability on each trial before the trial's outcome is
// learned; a subject without trials carries none.
TEST_F(ModelsReportTest, EachCurveIsItsBestModelsPressProbabilityTrialByTrial) {
    ASSERT_EQ(document_.subjects.size(), models_study::SUBJECTS.size());
    for (const report::CurveData &curve : document_.subjects) {
        SCOPED_TRACE(curve.subject);
        const std::vector<by_hand::Answer> &answers = answers_[curve.subject];
        if (answers.empty()) {
            EXPECT_EQ(curve.model, "");
            EXPECT_TRUE(curve.predicted.empty());
            continue;
        }
        const Row *best = nullptr;
        for (const Row &row : fits_)
            if (row.at("subject") == curve.subject && row.at("best_by_bic") == "1")
                best = &row;
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(curve.model, best->at("model"));
        std::vector<double> p;
        for (const by_hand::Parameter &q : by_hand::model_named(curve.model).parameters)
            p.push_back(std::stod(best->at(q.name)));
        const std::vector<double> expected = by_hand::press_probabilities(curve.model, p, answers);
        ASSERT_EQ(curve.predicted.size(), answers.size());
        ASSERT_EQ(curve.trials.size(), answers.size());
        for (size_t t = 0; t < answers.size(); ++t)
            EXPECT_NEAR(curve.predicted[t], expected[t], 1e-6) << "trial " << t + 1;
    }
}
