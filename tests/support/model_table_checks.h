// The independent check of the models' tables, shared by their unit tests and the
// end-to-end test: every cell of models.tsv and model_comparison.tsv worked out again
// from each subject's answers with the models' equations written out apart from the code
// (models_by_hand.h), and the recovery's tables checked against each other and against
// r's interval and the verdict rule worked out here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/file_text.h"
#include "support/models_by_hand.h"

namespace table_checks {

using Row = std::map<std::string, std::string>;

// The one row of `rows` whose cells hold each of `key`'s values under its names.
inline const Row &row_where(const std::vector<Row> &rows, const Row &key) {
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

inline double number(const std::string &cell) {
    EXPECT_NE(cell, "n/a");
    return std::strtod(cell.c_str(), nullptr);
}

// Expects `cell` to be `value` as the tables print it, to `digits` significant digits.
inline void expect_figure(const std::string &cell, double value, const std::string &what,
                          int digits = 8) {
    EXPECT_NEAR(number(cell), value, std::pow(10.0, 1 - digits) * std::max(1.0, std::fabs(value)))
        << what;
}

// Checks the row of one model fitted to one subject with trials against those trials:
// the parameters where the model has them and n/a elsewhere, the likelihood at them and
// no better one beside them, the criteria from it, the starts, the bounds, the answers.
inline void expect_fit_row(const Row &row, const by_hand::Model &model,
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

// A subject of a study and its answers in the order it ran them (none: no trials).
using StudySubject = std::pair<std::string, std::vector<by_hand::Answer>>;

// Checks models.tsv and model_comparison.tsv in `dir`, and their sidecars, against
// `study`: each fitted model's row, the rows of a subject without trials, one best model
// per subject (its least BIC), and the comparison's sums over the subjects with trials.
inline void expect_model_tables(const std::string &dir, const std::vector<StudySubject> &study) {
    const std::vector<Row> rows = tsv_rows(file_text(dir + "/models.tsv"));
    ASSERT_EQ(rows.size(), study.size() * by_hand::shipped().size());
    struct Sums {
        long subjects = 0, best = 0;
        double bic = 0, per_trial = 0;
    };
    std::map<std::string, Sums> sums;
    long fitted = 0;
    for (const auto &[id, answers] : study) {
        std::string least;
        double least_bic = INFINITY;
        int best = 0;
        fitted += answers.empty() ? 0 : 1;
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

    const std::vector<Row> comparison = tsv_rows(file_text(dir + "/model_comparison.tsv"));
    ASSERT_EQ(comparison.size(), by_hand::shipped().size());
    for (const by_hand::Model &model : by_hand::shipped()) {
        SCOPED_TRACE(model.name);
        const Row &row = row_where(comparison, {{"model", model.name}});
        const Sums &s = sums[model.name];
        EXPECT_EQ(row.at("parameters"), std::to_string(model.parameters.size()));
        EXPECT_EQ(row.at("subjects"), std::to_string(fitted)); // those with trials
        EXPECT_NEAR(number(row.at("summed_bic")), s.bic, 1e-5);
        EXPECT_EQ(row.at("subjects_best"), std::to_string(s.best));
        EXPECT_NEAR(number(row.at("mean_likelihood_per_trial")), s.per_trial / s.subjects, 1e-6);
    }

    for (const char *table : {"models", "model_comparison"}) {
        const auto sidecar = nlohmann::json::parse(file_text(dir + "/" + table + ".json"));
        const auto cells = tsv_cells(file_text(dir + "/" + table + ".tsv"));
        for (const std::string &column : cells.at(0))
            EXPECT_TRUE(sidecar.contains(column)) << table << " " << column;
    }
}

// Checks the recovery's tables in `dir` against each other and the rules they follow:
// r_low and r_high are Fisher's interval of r over the subjects (n/a below 4 or without
// r), the verdict is the level the lower end reaches, the share at a bound is the count
// over the subjects; design_check.tsv (where `design_check`) repeats recovery.tsv's
// figures; each model's confusion shares sum to 1; every ordered pair of a model's
// parameters has its correlation.
inline void expect_recovery_tables_agree(const std::string &dir, bool design_check) {
    const std::vector<Row> rows = tsv_rows(file_text(dir + "/recovery.tsv"));
    const std::vector<Row> checks =
        design_check ? tsv_rows(file_text(dir + "/design_check.tsv")) : std::vector<Row>{};
    const std::vector<Row> pairs = tsv_rows(file_text(dir + "/recovery_correlations.tsv"));
    ASSERT_FALSE(rows.empty());
    if (design_check) {
        EXPECT_EQ(checks.size(), rows.size());
    }
    std::map<std::string, std::vector<std::string>> parameters;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.at("model") + " " + row.at("parameter"));
        parameters[row.at("model")].push_back(row.at("parameter"));
        const int n = std::stoi(row.at("subjects"));
        std::string verdict = "too few subjects";
        if (n < 4 || row.at("r") == "n/a") {
            EXPECT_EQ(row.at("r_low"), "n/a");
            EXPECT_EQ(row.at("r_high"), "n/a");
            if (n >= 4)
                verdict = "not identifiable";
        } else {
            const double r = number(row.at("r"));
            const auto [low, high] = by_hand::fisher_interval(r, n);
            expect_figure(row.at("r_low"), low, "r_low", 6);
            expect_figure(row.at("r_high"), high, "r_high", 6);
            const double written = number(row.at("r_low"));
            verdict = written >= 0.85  ? "well identified"
                      : written >= 0.7 ? "usable"
                      : written >= 0.5 ? "weak"
                                       : "not identifiable";
        }
        EXPECT_EQ(row.at("verdict"), verdict);
        expect_figure(row.at("at_bound_share"), std::stod(row.at("at_bound")) / n, "at_bound_share",
                      4);
        if (!design_check)
            continue;
        const Row &check =
            row_where(checks, {{"model", row.at("model")}, {"parameter", row.at("parameter")}});
        for (const char *column :
             {"scale", "r", "r_low", "r_high", "bias", "at_bound_share", "subjects", "verdict"})
            EXPECT_EQ(check.at(column), row.at(column)) << column;
    }
    for (const auto &[model, names] : parameters)
        for (const std::string &a : names)
            for (const std::string &b : names)
                if (a != b)
                    row_where(pairs, {{"model", model}, {"parameter", a}, {"other", b}});
    std::map<std::string, double> sums;
    for (const Row &row : tsv_rows(file_text(dir + "/recovery_confusion.tsv")))
        sums[row.at("simulated_by")] += number(row.at("share"));
    EXPECT_EQ(sums.size(), parameters.size());
    for (const auto &[model, sum] : sums)
        EXPECT_NEAR(sum, 1, 1e-3) << model;
}

} // namespace table_checks
