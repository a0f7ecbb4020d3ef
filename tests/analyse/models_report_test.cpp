// What the report is given to draw of the learning models (the report's document, the
// drawing stood in for), checked against the tables the same run writes: each dot
// figure's values are the fitted values of its model and parameter, on its scale, and
// each subject's curve is its best model's press probability trial by trial, worked out
// again from the model's equations (support/models_by_hand.h) on the subject's trials;
// with the group fit, each group's estimates beside its prior and each subject's own
// estimates on its page.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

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

namespace {

// --models --group-fit --groups on the models' study: what the report is given of the
// group fit, against the tables the same run writes.
class GroupReportTest : public AnalyseTest {
  protected:
    void SetUp() override {
        AnalyseTest::SetUp();
        models_study::write_study(dir_ + "/study", ANALYSE_FIXTURES);
        std::string groups = "subject\tgroup\n";
        for (size_t i = 0; i < models_study::SUBJECTS.size(); ++i) {
            group_of_[models_study::SUBJECTS[i]] = i % 2 ? "patient" : "control";
            groups +=
                models_study::SUBJECTS[i] + "\t" + group_of_[models_study::SUBJECTS[i]] + "\n";
        }
        models_study::put(dir_ + "/groups.tsv", groups);
        ASSERT_EQ(run({"--models", "--group-fit", "--groups", dir_ + "/groups.tsv", "--out",
                       dir_ + "/out", "--report", dir_ + "/r.pdf", dir_ + "/study"}),
                  0)
            << err_;
        ASSERT_EQ(report_calls.size(), 1u);
        document_ = report_calls[0];
        fits_ = tsv_rows(file_text(dir_ + "/out/models.tsv"));
    }

    // The table of the document whose header starts with `first`.
    const report::Table *table_headed(const std::string &first, const std::string &second) const {
        for (const report::Table &t : document_.tables)
            if (t.header.size() > 1 && t.header[0] == first && t.header[1] == second)
                return &t;
        return nullptr;
    }

    // The group rows of models.tsv for `model` of the subjects with trials (of `group`
    // alone, unless it is empty).
    std::vector<const Row *> group_rows(const std::string &model,
                                        const std::string &group = "") const {
        std::vector<const Row *> rows;
        for (const Row &row : fits_)
            if (row.at("model") == model && row.at("fit") == "group" && row.at("trials") != "0" &&
                (group.empty() || group_of_.at(row.at("subject")) == group))
                rows.push_back(&row);
        return rows;
    }

    report::Document document_;
    std::vector<Row> fits_;
    std::map<std::string, std::string> group_of_; // subject: its group
};

// Expects `shown` (a figure of the report, "n/a" for none) to be the median of `values`
// to its three significant digits.
void expect_median(const std::string &shown, std::vector<double> values) {
    if (values.empty()) {
        EXPECT_EQ(shown, "n/a");
        return;
    }
    const double median = by_hand::median(values);
    EXPECT_NEAR(std::stod(shown), median, 0.005 * std::fabs(median) + 1e-12) << shown;
}

} // namespace

// Every dot column of individual fits has its group column beside it, holding the
// subjects' MAPs as models.tsv's group rows give them; the comparison gains iBIC as
// model_comparison.tsv has it; the group table gives each prior's median and range as
// model_priors.tsv; the evidence table each model's two iBICs as model_groups.tsv.
TEST_F(GroupReportTest, GroupEstimatesPriorsAndIbicAsTheTablesHaveThem) {
    int figures = 0;
    for (const DotFigure &figure : document_.dot_figures) {
        if (figure.columns_axis != "Model and parameter")
            continue; // not a models figure
        ++figures;
        SCOPED_TRACE(figure.title);
        ASSERT_EQ(figure.series, (std::vector<std::string>{"Individual fit", "Group fit"}));
        ASSERT_EQ(figure.columns.size() % 2, 0u);
        for (size_t c = 0; c < figure.columns.size(); c += 2) {
            const DotColumn &group = figure.columns[c + 1];
            EXPECT_EQ(group.name, figure.columns[c].name + " (group)");
            EXPECT_EQ(group.series, 1);
            std::string name = figure.columns[c].name;
            const std::string model = name.substr(0, name.find('\n'));
            const std::string parameter = name.substr(name.find('\n') + 1);
            std::vector<double> expected;
            for (const Row &row : fits_)
                if (row.at("model") == model && row.at("fit") == "group" && row.at("trials") != "0")
                    expected.push_back(std::stod(row.at(parameter)));
            ASSERT_EQ(group.values.size(), expected.size()) << name;
            const bool log10 = figure.axis.find("log10") != std::string::npos;
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(group.values[i], log10 ? std::log10(expected[i]) : expected[i],
                            1e-6 * std::max(1.0, std::fabs(expected[i])))
                    << name << " subject " << i;
        }
    }
    EXPECT_EQ(figures, 3);

    const report::Table *comparison = table_headed("Model", "Parameters");
    ASSERT_NE(comparison, nullptr);
    ASSERT_EQ(comparison->header.back(), "iBIC");
    const auto compared = tsv_rows(file_text(dir_ + "/out/model_comparison.tsv"));
    for (const auto &row : comparison->rows) {
        const Row &table_row = *std::find_if(compared.begin(), compared.end(),
                                             [&](const Row &r) { return r.at("model") == row[0]; });
        EXPECT_NEAR(std::stod(row.back()), std::stod(table_row.at("ibic")), 0.051) << row[0];
        EXPECT_EQ(row.back().find("(least)") != std::string::npos,
                  table_row.at("best_by_ibic") == "1")
            << row[0];
    }

    const report::Table *priors = table_headed("Model", "Group");
    ASSERT_NE(priors, nullptr);
    const auto prior_rows = tsv_rows(file_text(dir_ + "/out/model_priors.tsv"));
    ASSERT_EQ(priors->rows.size(), prior_rows.size());
    for (size_t r = 0; r < prior_rows.size(); ++r) {
        const Row &row = prior_rows[r];
        const std::vector<std::string> &shown = priors->rows[r];
        SCOPED_TRACE(row.at("model") + " " + row.at("group") + " " + row.at("parameter"));
        EXPECT_EQ(shown[0], row.at("model"));
        EXPECT_EQ(shown[1], row.at("group"));
        EXPECT_EQ(shown[2], row.at("parameter"));
        const double median = std::stod(row.at("median"));
        EXPECT_NEAR(std::stod(shown[3]), median, 0.005 * std::fabs(median) + 1e-12);
        EXPECT_NEAR(std::stod(shown[4]), std::stod(row.at("low")),
                    0.005 * std::fabs(std::stod(row.at("low"))) + 1e-12);
        EXPECT_EQ(shown[4].find("(floor)") != std::string::npos, row.at("at_floor") == "1");
        // the estimates and their standard errors of the group's own subjects
        std::vector<double> estimates, errors;
        for (const Row *fit : group_rows(row.at("model"), row.at("group"))) {
            estimates.push_back(std::stod(fit->at(row.at("parameter"))));
            if (fit->at(row.at("parameter") + "_se") != "n/a")
                errors.push_back(std::stod(fit->at(row.at("parameter") + "_se")));
        }
        ASSERT_FALSE(estimates.empty());
        expect_median(shown[5], estimates);
        expect_median(shown[6], errors);
    }

    const report::Table *evidence = table_headed("Model", "iBIC, one prior");
    ASSERT_NE(evidence, nullptr);
    const auto group_rows = tsv_rows(file_text(dir_ + "/out/model_groups.tsv"));
    for (const auto &row : evidence->rows) {
        const Row &table_row = *std::find_if(group_rows.begin(), group_rows.end(),
                                             [&](const Row &r) { return r.at("model") == row[0]; });
        EXPECT_NEAR(std::stod(row[1]), std::stod(table_row.at("ibic_one_prior")), 0.051);
        EXPECT_NEAR(std::stod(row[2]), std::stod(table_row.at("ibic_per_group")), 0.051);
        EXPECT_EQ(row[4],
                  table_row.at("preferred") == "per_group" ? "a prior per group" : "one prior");
    }
}

// Each subject's page gives its own group estimates (MAP and standard error, as its
// group row of models.tsv has them) under the model of least iBIC.
TEST_F(GroupReportTest, EachSubjectsPageGivesItsOwnGroupEstimates) {
    std::string preferred;
    for (const Row &row : tsv_rows(file_text(dir_ + "/out/model_comparison.tsv")))
        if (row.at("best_by_ibic") == "1")
            preferred = row.at("model");
    ASSERT_FALSE(preferred.empty());
    const std::string lead = "Group estimate under " + preferred +
                             ", the study's model of least iBIC (MAP \u00b1 standard error): ";
    std::map<std::string, std::string> said; // subject: its paragraph's estimates
    std::string subject;
    for (const report::Block &block : document_.blocks)
        if (block.kind == report::BlockKind::heading && block.text.rfind("Subject ", 0) == 0)
            subject = block.text.substr(8);
        else if (block.kind == report::BlockKind::paragraph &&
                 block.text.rfind("Group estimate under ", 0) == 0) {
            ASSERT_EQ(block.text.rfind(lead, 0), 0u) << block.text;
            said[subject] = block.text.substr(lead.size());
        }
    const std::vector<const Row *> rows = group_rows(preferred);
    ASSERT_EQ(said.size(), rows.size());
    for (const Row *row : rows) {
        SCOPED_TRACE(row->at("subject"));
        std::istringstream estimates(said.at(row->at("subject")));
        for (const by_hand::Parameter &p : by_hand::model_named(preferred).parameters) {
            std::string name, plus_minus, value, error;
            estimates >> name >> value >> plus_minus >> error;
            EXPECT_EQ(name, p.name);
            EXPECT_EQ(plus_minus, "\u00b1");
            const double map = std::stod(row->at(p.name));
            EXPECT_NEAR(std::stod(value), map, 0.005 * std::fabs(map) + 1e-12) << p.name;
            const std::string se = row->at(std::string(p.name) + "_se");
            if (se == "n/a")
                EXPECT_EQ(error.substr(0, 3), "n/a");
            else
                EXPECT_NEAR(std::stod(error), std::stod(se), 0.005 * std::stod(se)) << p.name;
        }
    }
}
