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
#include <random>
#include <set>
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

// The columns an individual row leaves n/a: the group fit's own.
inline bool group_only_column(const std::string &column) {
    return column == "log_posterior" || column == "hessian_positive" ||
           (column.size() > 3 && column.compare(column.size() - 3, 3, "_se") == 0);
}

// Checks models.tsv and model_comparison.tsv in `dir`, and their sidecars, against
// `study`: each fitted model's individual row, the rows of a subject without trials, one
// best model per subject (its least BIC), and the comparison's sums over the subjects
// with trials. `group_rows`: the run had --group-fit, so each subject and model has a
// group row beside (expect_group_tables checks them).
inline void expect_model_tables(const std::string &dir, const std::vector<StudySubject> &study,
                                bool group_rows = false) {
    const std::vector<Row> rows = tsv_rows(file_text(dir + "/models.tsv"));
    ASSERT_EQ(rows.size(), study.size() * by_hand::shipped().size() * (group_rows ? 2 : 1));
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
            const Row &row =
                row_where(rows, {{"subject", id}, {"model", model.name}, {"fit", "individual"}});
            if (answers.empty()) {
                // not fitted: no figure, no flag
                for (const auto &[column, cell] : row) {
                    const bool count = column == "trials" || column == "starts" ||
                                       column == "starts_at_best" || column == "best_by_bic";
                    if (column != "subject" && column != "model" && column != "fit") {
                        EXPECT_EQ(cell, count                  ? "0"
                                        : column == "at_bound" ? "none"
                                                               : "n/a")
                            << id << " " << model.name << " " << column;
                    }
                }
                continue;
            }
            expect_fit_row(row, model, answers);
            for (const auto &[column, cell] : row)
                if (group_only_column(column)) {
                    EXPECT_EQ(cell, "n/a") << id << " " << model.name << " " << column;
                }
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
        EXPECT_EQ(row_where(rows, {{"subject", id}, {"model", least}, {"fit", "individual"}})
                      .at("best_by_bic"),
                  "1")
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
        if (!group_rows) {
            EXPECT_EQ(row.at("ibic"), "n/a");
            EXPECT_EQ(row.at("best_by_ibic"), "n/a");
        }
    }

    for (const char *table : {"models", "model_comparison"}) {
        const auto sidecar = nlohmann::json::parse(file_text(dir + "/" + table + ".json"));
        const auto cells = tsv_cells(file_text(dir + "/" + table + ".tsv"));
        for (const std::string &column : cells.at(0))
            EXPECT_TRUE(sidecar.contains(column)) << table << " " << column;
    }
}

// ---- the group fit ----

// Parameters `model.parameters` of a models.tsv row, in order.
inline std::vector<double> row_parameters(const Row &row, const by_hand::Model &model) {
    std::vector<double> p;
    for (const by_hand::Parameter &q : model.parameters)
        p.push_back(number(row.at(q.name)));
    return p;
}

// The subjects' log likelihood integrated over the prior (mean, sd) by plain sampling
// from it: the test's own estimate of what iBIC sums.
inline double integrated_by_sampling(const by_hand::Model &model, const std::vector<double> &mean,
                                     const std::vector<double> &sd,
                                     const std::vector<by_hand::Answer> &answers, int draws,
                                     unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> logs;
    double high = -INFINITY;
    for (int d = 0; d < draws; ++d) {
        std::vector<double> p;
        for (size_t i = 0; i < mean.size(); ++i)
            p.push_back(by_hand::from_fitting(model.parameters[i], mean[i] + sd[i] * normal(rng)));
        logs.push_back(-by_hand::negative_log_likelihood(model.name, p, answers));
        high = std::max(high, logs.back());
    }
    double sum = 0;
    for (double l : logs)
        sum += std::exp(l - high);
    return high + std::log(sum / draws);
}

// Checks the group fit's tables in `dir` against `study` (each subject in group
// groups[id], or all without groups): each group row is the MAP of the log posterior
// under its group's prior in model_priors.tsv (the log posterior worked out here, no
// better one a step away along any parameter on the fitting scale), its standard errors
// from the Hessian worked out here by the delta method; each prior's median and range
// turned back, its subjects, and its mean and SD the EM's fixed point (the mean of the
// group's MAPs; the SD's square the mean of their squared distances plus their posterior
// variances) to the fit's tolerance; model_comparison.tsv's ibic against an integrated
// likelihood sampled here and its penalty, the least marked.
inline void expect_group_tables(const std::string &dir, const std::vector<StudySubject> &study,
                                const std::map<std::string, std::string> &groups = {}) {
    const std::vector<Row> rows = tsv_rows(file_text(dir + "/models.tsv"));
    const std::vector<Row> priors = tsv_rows(file_text(dir + "/model_priors.tsv"));
    const std::vector<Row> comparison = tsv_rows(file_text(dir + "/model_comparison.tsv"));
    std::set<std::string> group_names;
    for (const auto &[id, answers] : study)
        group_names.insert(groups.empty() ? "all" : groups.at(id));
    long trials = 0;
    for (const auto &[id, answers] : study)
        trials += static_cast<long>(answers.size());
    double least = INFINITY;
    std::string preferred;
    for (const by_hand::Model &model : by_hand::shipped()) {
        SCOPED_TRACE(model.name);
        const size_t k = model.parameters.size();
        std::map<std::string, std::vector<double>> mean, sd;
        std::map<std::string, std::vector<bool>> floored;
        for (const std::string &g : group_names)
            for (const by_hand::Parameter &q : model.parameters) {
                const Row &prior =
                    row_where(priors, {{"model", model.name}, {"group", g}, {"parameter", q.name}});
                mean[g].push_back(number(prior.at("mean")));
                sd[g].push_back(number(prior.at("sd")));
                floored[g].push_back(prior.at("at_floor") == "1");
                const double m = mean[g].back(), s = sd[g].back();
                expect_figure(prior.at("median"), by_hand::from_fitting(q, m), "median", 6);
                expect_figure(prior.at("low"), by_hand::from_fitting(q, m - 1.959964 * s), "low",
                              5);
                expect_figure(prior.at("high"), by_hand::from_fitting(q, m + 1.959964 * s), "high",
                              5);
                EXPECT_EQ(prior.at("scale"), q.log_scale                ? "log_logit"
                                             : by_hand::fitted_as_is(q) ? "raw"
                                                                        : "logit");
                EXPECT_EQ(prior.at("converged"), "1") << q.name;
            }
        // the group rows, and what the M-step sums over each group
        std::map<std::string, std::vector<double>> sum_phi, sum_square;
        std::map<std::string, std::vector<std::vector<double>>> phis, variances;
        std::map<std::string, long> fitted;
        double integrated = 0;
        for (const auto &[id, answers] : study) {
            const Row &row =
                row_where(rows, {{"subject", id}, {"model", model.name}, {"fit", "group"}});
            EXPECT_EQ(row.at("aic"), "n/a");
            EXPECT_EQ(row.at("bic"), "n/a");
            EXPECT_EQ(row.at("best_by_bic"), "n/a");
            if (answers.empty()) {
                EXPECT_EQ(row.at("log_posterior"), "n/a") << id;
                EXPECT_EQ(row.at("hessian_positive"), "n/a") << id;
                continue;
            }
            SCOPED_TRACE(id);
            const std::string g = groups.empty() ? "all" : groups.at(id);
            ++fitted[g];
            const std::vector<double> p = row_parameters(row, model);
            std::vector<double> phi;
            for (size_t i = 0; i < k; ++i)
                phi.push_back(by_hand::to_fitting(model.parameters[i], p[i]));
            const double lp = by_hand::log_posterior(model, phi, mean[g], sd[g], answers);
            EXPECT_NEAR(number(row.at("log_posterior")), lp, 1e-5);
            const double nll = by_hand::negative_log_likelihood(model.name, p, answers);
            EXPECT_NEAR(number(row.at("nll")), nll, 1e-5);
            EXPECT_NEAR(number(row.at("likelihood_per_trial")), std::exp(-nll / answers.size()),
                        1e-6);
            for (size_t i = 0; i < k; ++i)
                for (double step : {-1e-3, 1e-3}) {
                    std::vector<double> moved = phi;
                    moved[i] += step;
                    EXPECT_LE(by_hand::log_posterior(model, moved, mean[g], sd[g], answers),
                              lp + 1e-6)
                        << model.parameters[i].name << " moved by " << step;
                }
            const auto inverse =
                by_hand::inverse(by_hand::curvature(model, phi, mean[g], sd[g], answers));
            bool positive = !inverse.empty();
            for (size_t i = 0; positive && i < k; ++i)
                positive = inverse[i][i] > 0;
            EXPECT_EQ(row.at("hessian_positive"), positive ? "1" : "0");
            std::vector<double> v(k);
            for (size_t i = 0; i < k; ++i) {
                const by_hand::Parameter &q = model.parameters[i];
                const std::string se = row.at(std::string(q.name) + "_se");
                v[i] = positive ? inverse[i][i] : sd[g][i] * sd[g][i];
                if (!positive) {
                    EXPECT_EQ(se, "n/a") << q.name;
                    continue;
                }
                const double h = 1e-6;
                const double slope =
                    (by_hand::from_fitting(q, phi[i] + h) - by_hand::from_fitting(q, phi[i] - h)) /
                    (2 * h);
                const double expected = std::fabs(slope) * std::sqrt(inverse[i][i]);
                EXPECT_NEAR(number(se), expected, 2e-3 * expected + 1e-9) << q.name << "_se";
            }
            phis[g].push_back(phi);
            variances[g].push_back(v);
            integrated += integrated_by_sampling(model, mean[g], sd[g], answers, 20000, 7);
        }
        // each prior is where its group's MAPs and their variances put it
        for (const std::string &g : group_names) {
            SCOPED_TRACE("group " + g);
            for (size_t i = 0; i < k; ++i) {
                const Row &prior = row_where(
                    priors,
                    {{"model", model.name}, {"group", g}, {"parameter", model.parameters[i].name}});
                EXPECT_EQ(prior.at("subjects"), std::to_string(fitted[g]));
                double m = 0;
                for (const auto &phi : phis[g])
                    m += phi[i] / phis[g].size();
                double spread = 0;
                for (size_t s = 0; s < phis[g].size(); ++s)
                    spread += ((phis[g][s][i] - m) * (phis[g][s][i] - m) + variances[g][s][i]) /
                              phis[g].size();
                EXPECT_NEAR(mean[g][i], m, 0.05 * sd[g][i]) << model.parameters[i].name;
                if (floored[g][i]) {
                    EXPECT_NEAR(sd[g][i], 0.05, 1e-9);
                    EXPECT_LE(spread, 0.05 * 0.05 * 1.1) << model.parameters[i].name;
                } else {
                    EXPECT_NEAR(sd[g][i] * sd[g][i], spread, 0.1 * spread)
                        << model.parameters[i].name;
                }
            }
        }
        const double penalty = 2.0 * k * group_names.size() * std::log(double(trials));
        const Row &compared = row_where(comparison, {{"model", model.name}});
        const double ibic = number(compared.at("ibic"));
        EXPECT_NEAR(ibic, -2 * integrated + penalty, 1.5);
        if (ibic < least) {
            least = ibic;
            preferred = model.name;
        }
    }
    for (const by_hand::Model &model : by_hand::shipped())
        EXPECT_EQ(row_where(comparison, {{"model", model.name}}).at("best_by_ibic"),
                  model.name == preferred ? "1" : "0")
            << model.name;
    const auto sidecar = nlohmann::json::parse(file_text(dir + "/model_priors.json"));
    const auto cells = tsv_cells(file_text(dir + "/model_priors.tsv"));
    for (const std::string &column : cells.at(0))
        EXPECT_TRUE(sidecar.contains(column)) << column;
}

// Checks model_groups.tsv in `dir`: per model the groups' priors as model_priors.tsv has
// them, the one prior for all with its median and range turned back, and the evidence:
// the iBIC per group is model_comparison.tsv's, the difference the one's minus it, the
// preference its sign.
inline void expect_groups_table(const std::string &dir, const std::vector<std::string> &groups,
                                size_t subjects) {
    const std::vector<Row> rows = tsv_rows(file_text(dir + "/model_groups.tsv"));
    const std::vector<Row> priors = tsv_rows(file_text(dir + "/model_priors.tsv"));
    const std::vector<Row> comparison = tsv_rows(file_text(dir + "/model_comparison.tsv"));
    size_t parameters = 0;
    for (const by_hand::Model &model : by_hand::shipped()) {
        SCOPED_TRACE(model.name);
        parameters += model.parameters.size();
        const std::string per_group = row_where(comparison, {{"model", model.name}}).at("ibic");
        for (const by_hand::Parameter &q : model.parameters) {
            const Row &all =
                row_where(rows, {{"model", model.name}, {"group", "all"}, {"parameter", q.name}});
            EXPECT_EQ(all.at("subjects"), std::to_string(subjects));
            const double m = number(all.at("mean")), s = number(all.at("sd"));
            expect_figure(all.at("median"), by_hand::from_fitting(q, m), "median", 6);
            expect_figure(all.at("high"), by_hand::from_fitting(q, m + 1.959964 * s), "high", 5);
            for (const std::string &g : groups) {
                const Row &row =
                    row_where(rows, {{"model", model.name}, {"group", g}, {"parameter", q.name}});
                const Row &prior =
                    row_where(priors, {{"model", model.name}, {"group", g}, {"parameter", q.name}});
                for (const char *column : {"subjects", "mean", "sd", "median", "low", "high"})
                    EXPECT_EQ(row.at(column), prior.at(column)) << g << " " << column;
            }
            for (const Row *row : {&all})
                for (const std::string &g : groups) {
                    const Row &other = row_where(
                        rows, {{"model", model.name}, {"group", g}, {"parameter", q.name}});
                    for (const char *column :
                         {"ibic_one_prior", "ibic_per_group", "ibic_difference", "preferred"})
                        EXPECT_EQ(other.at(column), row->at(column)) << column;
                }
            EXPECT_EQ(all.at("ibic_per_group"), per_group);
            const double difference = number(all.at("ibic_one_prior")) - number(per_group);
            expect_figure(all.at("ibic_difference"), difference, "ibic_difference", 6);
            EXPECT_EQ(all.at("preferred"), difference > 0 ? "per_group" : "one_prior");
        }
    }
    EXPECT_EQ(rows.size(), parameters * (groups.size() + 1));
}

// Checks model_trials.tsv in `dir`: per subject, model and fit (`fits`) one row per
// trial, in the order run, with the press probability, values and prediction error the
// models' equations give with that row's estimates in models.tsv.
inline void expect_model_trials(const std::string &dir, const std::vector<StudySubject> &study,
                                const std::vector<std::string> &fits) {
    const std::vector<Row> fitted = tsv_rows(file_text(dir + "/models.tsv"));
    const std::vector<Row> rows = tsv_rows(file_text(dir + "/model_trials.tsv"));
    size_t expected_rows = 0;
    std::map<std::string, std::vector<const Row *>> by_key;
    for (const Row &row : rows)
        by_key[row.at("subject") + " " + row.at("model") + " " + row.at("fit")].push_back(&row);
    for (const auto &[id, answers] : study)
        for (const by_hand::Model &model : by_hand::shipped())
            for (const std::string &fit : fits) {
                SCOPED_TRACE(id + " " + model.name + " " + fit);
                const std::vector<const Row *> &own = by_key[id + " " + model.name + " " + fit];
                ASSERT_EQ(own.size(), answers.size());
                expected_rows += answers.size();
                if (answers.empty())
                    continue;
                const Row &estimates =
                    row_where(fitted, {{"subject", id}, {"model", model.name}, {"fit", fit}});
                const std::vector<by_hand::Values> values =
                    by_hand::values(model.name, row_parameters(estimates, model), answers);
                for (size_t t = 0; t < answers.size(); ++t) {
                    const Row &row = *own[t];
                    EXPECT_EQ(row.at("trial"), std::to_string(t + 1));
                    EXPECT_EQ(row.at("stim"), std::to_string(answers[t].picture));
                    const struct {
                        const char *column;
                        double value;
                    } cells[] = {{"p_press", values[t].press},
                                 {"v", values[t].v},
                                 {"q_go", values[t].q_go},
                                 {"q_nogo", values[t].q_nogo},
                                 {"w", values[t].w},
                                 {"prediction_error", values[t].prediction_error}};
                    for (const auto &cell : cells) {
                        if (std::isnan(cell.value)) {
                            EXPECT_EQ(row.at(cell.column), "n/a") << cell.column << " trial " << t;
                        } else {
                            EXPECT_NEAR(number(row.at(cell.column)), cell.value,
                                        1e-6 * std::max(1.0, std::fabs(cell.value)))
                                << cell.column << " trial " << t + 1;
                        }
                    }
                }
            }
    EXPECT_EQ(rows.size(), expected_rows);
}

// Checks the recovery's tables in `dir` against each other and the rules they follow:
// r_low and r_high are Fisher's interval of r over the subjects (n/a below 4 or without
// r), the verdict is the level the lower end reaches (the group fit's columns too, where
// the run had --group-fit), the share at a bound is the count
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
        if (row.at("group_r") != "n/a") { // --group-fit: its interval and verdict by the rule
            const auto [low, high] = by_hand::fisher_interval(number(row.at("group_r")), n);
            expect_figure(row.at("group_r_low"), low, "group_r_low", 6);
            expect_figure(row.at("group_r_high"), high, "group_r_high", 6);
            const double written = number(row.at("group_r_low"));
            EXPECT_EQ(row.at("group_verdict"), written >= 0.85  ? "well identified"
                                               : written >= 0.7 ? "usable"
                                               : written >= 0.5 ? "weak"
                                                                : "not identifiable");
        }
        expect_figure(row.at("at_bound_share"), std::stod(row.at("at_bound")) / n, "at_bound_share",
                      4);
        if (!design_check)
            continue;
        const Row &check =
            row_where(checks, {{"model", row.at("model")}, {"parameter", row.at("parameter")}});
        for (const char *column :
             {"scale", "r", "r_low", "r_high", "bias", "at_bound_share", "subjects", "verdict",
              "slope", "group_r", "group_r_low", "group_r_high", "group_bias", "group_slope",
              "group_verdict"})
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
