// Recovery on the program's design: seeded recovery of rw on a long design (its
// correlations and bias), each model's figures from its own fits of its own subjects,
// the fits at a bound and r's interval, the model-recovery confusion matrix (its diagonal
// dominating where the design is long enough to tell the models apart, a tie to the
// earlier model), the result unchanged by the number of threads, the progress told,
// the design check's verdicts from r's interval, and the recovery with the group fit.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "analyse/models/models.h"
#include "support/models_by_hand.h"

using namespace models;

namespace {

// NumReversals 8, Criteria 9 10, MaxTrials 400: the long design.
ExperimentConfig long_design() {
    return design_config(1000, 2000, 400, 8, 9, 10);
}

RecoveryOptions options(std::vector<ModelKind> kinds, int subjects, int starts) {
    RecoveryOptions o;
    o.kinds = std::move(kinds);
    o.subjects = subjects;
    o.seed = 3;
    o.fit.starts = starts;
    return o;
}

TEST(Recovery, RwComesBackOnTheLongDesign) {
    const RecoveryResult r = run_recovery(long_design(), options({ModelKind::rw}, 60, 3));
    ASSERT_EQ(r.models.size(), 1u);
    const ModelRecovery &rw = r.models[0];
    ASSERT_EQ(rw.parameters.size(), 2u);
    EXPECT_EQ(rw.parameters[0].name, "alpha");
    EXPECT_GE(rw.parameters[0].correlation, 0.85);
    EXPECT_LE(std::fabs(rw.parameters[0].bias), 0.05);
    EXPECT_TRUE(rw.parameters[1].log_scale);
    EXPECT_GE(rw.parameters[1].correlation, 0.75);
    EXPECT_LE(std::fabs(rw.parameters[1].bias), 0.5); // log beta
    EXPECT_EQ(rw.truth.size(), 60u);
    EXPECT_EQ(r.confusion[0][0], 1.0); // one model: every subject is its own
}

// Subjects of rw and gng, each fitted by both: most of each model's subjects are best
// fitted by their own model. (rw_stick and rw_rp subjects are mostly taken for rw on this
// design: a small perseveration weight or two close learning rates do not pay for their
// parameter under BIC.)
TEST(Recovery, ConfusionDiagonalDominates) {
    const std::vector<ModelKind> kinds = {ModelKind::rw, ModelKind::gng};
    const RecoveryResult r = run_recovery(long_design(), options(kinds, 24, 3));
    ASSERT_EQ(r.confusion.size(), kinds.size());
    for (size_t g = 0; g < kinds.size(); ++g) {
        double row = 0;
        for (size_t f = 0; f < kinds.size(); ++f) {
            row += r.confusion[g][f];
            if (f != g) {
                EXPECT_GT(r.confusion[g][g], r.confusion[g][f]) << g << " against " << f;
            }
        }
        EXPECT_NEAR(row, 1.0, 1e-9);
        EXPECT_GE(r.confusion[g][g], 0.7) << model_traits(kinds[g]).name;
    }
}

// With one start (the middle of the box, no seed) a fit depends on its subject's trials
// alone, so a model's recovery must be the same to the bit whether it runs alone or
// after another model: its truths, its own fits of its own subjects, their bounds.
TEST(Recovery, EachModelsFiguresComeFromItsOwnFitsOfItsOwnSubjects) {
    const ExperimentConfig design = design_config(1000, 2000, 120, 3, 8, 10);
    const RecoveryResult alone = run_recovery(design, options({ModelKind::rw}, 6, 1));
    const RecoveryResult beside =
        run_recovery(design, options({ModelKind::gng, ModelKind::rw}, 6, 1));
    ASSERT_EQ(beside.models.size(), 2u);
    const ModelRecovery &a = alone.models[0], &b = beside.models[1];
    EXPECT_EQ(b.kind, ModelKind::rw);
    EXPECT_EQ(a.truth, b.truth);
    EXPECT_EQ(a.recovered, b.recovered);
    EXPECT_EQ(a.recovered_at_bound, b.recovered_at_bound);
    for (size_t p = 0; p < a.parameters.size(); ++p)
        EXPECT_EQ(a.parameters[p].correlation, b.parameters[p].correlation);
    // and gng's rows hold gng's four parameters
    for (const std::vector<double> &recovered : beside.models[0].recovered)
        EXPECT_EQ(recovered.size(), 4u);
}

// On a short design rw's decisive learners often send beta to its upper bound: each
// subject's flag is its recovered value sitting within a millionth of its search
// interval of a bound, the count is the flags', and r's interval is Fisher's of r and n.
TEST(Recovery, BoundsAndIntervalsFollowTheRecoveredValues) {
    const RecoveryResult r =
        run_recovery(design_config(1000, 2000, 60, 1, 4, 5), options({ModelKind::rw}, 30, 2));
    const ModelRecovery &m = r.models[0];
    const by_hand::Model &model = by_hand::model_named("rw");
    int any = 0;
    for (size_t p = 0; p < model.parameters.size(); ++p) {
        SCOPED_TRACE(model.parameters[p].name);
        int count = 0;
        std::vector<double> truth, recovered;
        for (size_t s = 0; s < m.recovered.size(); ++s) {
            const double u = by_hand::search_position(model.parameters[p], m.recovered[s][p]);
            const bool on_bound = u <= 1e-6 || u >= 1 - 1e-6;
            EXPECT_EQ(m.recovered_at_bound[s][p], on_bound) << "subject " << s << " u " << u;
            count += on_bound ? 1 : 0;
            const bool log = model.parameters[p].log_scale;
            truth.push_back(log ? std::log(m.truth[s][p]) : m.truth[s][p]);
            recovered.push_back(log ? std::log(m.recovered[s][p]) : m.recovered[s][p]);
        }
        const ParameterRecovery &pr = m.parameters[p];
        EXPECT_EQ(pr.at_bound, count);
        any += count;
        EXPECT_EQ(pr.subjects, 30);
        const double rho = by_hand::pearson(truth, recovered);
        EXPECT_NEAR(pr.correlation, rho, 1e-12);
        EXPECT_NEAR(pr.r_low, by_hand::fisher_interval(rho, 30).first, 1e-12);
        EXPECT_NEAR(pr.r_high, by_hand::fisher_interval(rho, 30).second, 1e-12);
    }
    EXPECT_GT(any, 0) << "the design must send some fits to a bound";
}

// Two copies of rw: every subject is fitted equally well by both, and a tie goes to the
// earlier model, so each copy's subjects are all the first's.
TEST(Recovery, ConfusionCountsEachSubjectsBestFitWithTiesToTheEarlierModel) {
    const RecoveryResult r = run_recovery(design_config(1000, 2000, 80, 2, 6, 8),
                                          options({ModelKind::rw, ModelKind::rw}, 5, 2));
    EXPECT_EQ(r.confusion, (std::vector<std::vector<double>>{{1, 0}, {1, 0}}));
}

// The progress is told once per subject, in order, with the whole count: the
// simulations, then the fits (done on three threads).
TEST(Recovery, ProgressIsToldOfEverySubjectInOrder) {
    RecoveryOptions o = options({ModelKind::rw, ModelKind::rw_stick}, 5, 1);
    o.fit.threads = 3;
    std::vector<std::pair<size_t, size_t>> simulated, fitted;
    std::mutex lock;
    o.simulated = [&](size_t done, size_t total) { simulated.push_back({done, total}); };
    o.fit.progress = [&](size_t done, size_t total) {
        std::lock_guard<std::mutex> hold(lock);
        fitted.push_back({done, total});
    };
    run_recovery(design_config(1000, 2000, 60, 1, 4, 5), o);
    std::vector<std::pair<size_t, size_t>> expected;
    for (size_t i = 1; i <= 10; ++i)
        expected.push_back({i, 10});
    EXPECT_EQ(simulated, expected);
    EXPECT_EQ(fitted, expected);
}

TEST(Recovery, ThreadCountChangesNothing) {
    RecoveryOptions o = options({ModelKind::rw, ModelKind::gng}, 4, 2);
    o.fit.threads = 1;
    const RecoveryResult one = run_recovery(design_config(1000, 2000, 120, 3, 8, 10), o);
    o.fit.threads = 3;
    const RecoveryResult three = run_recovery(design_config(1000, 2000, 120, 3, 8, 10), o);
    for (size_t m = 0; m < one.models.size(); ++m) {
        EXPECT_EQ(one.models[m].recovered, three.models[m].recovered);
        EXPECT_EQ(one.models[m].truth, three.models[m].truth);
    }
    EXPECT_EQ(one.confusion, three.confusion);
}

// Fisher's z interval written out: tanh(atanh(r) -+ 1.959964 / sqrt(n - 3)).
CorrelationInterval fisher(double r, int n) {
    const double half = 1.959963984540054 / std::sqrt(n - 3.0);
    return {std::tanh(std::atanh(r) - half), std::tanh(std::atanh(r) + half)};
}

// r with its subjects: the interval by Fisher's z and the verdict its lower end earns. The
// first two are the lab's: r 0.86 of 20 subjects and r 0.69 of 100 both reach "weak" and
// no further (r alone called the first well identified, the second weak).
TEST(DesignCheck, TheVerdictIsWhatTheIntervalsLowerEndReaches) {
    const struct {
        double r;
        int n;
        const char *verdict;
    } cases[] = {
        {0.86, 20, "weak"},
        {0.69, 100, "weak"},
        {0.95, 100, "well identified"},
        {0.90, 100, "well identified"},
        {0.88, 100, "usable"},
        {0.99, 5, "well identified"},
        {0.60, 200, "weak"},
        {0.30, 1000, "not identifiable"},
        {-0.95, 100, "not identifiable"},
        {0.97, 4, "not identifiable"},
        {0.999, 4, "well identified"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " of " + std::to_string(c.n));
        const CorrelationInterval interval = correlation_interval(c.r, c.n);
        EXPECT_NEAR(interval.low, fisher(c.r, c.n).low, 1e-12);
        EXPECT_NEAR(interval.high, fisher(c.r, c.n).high, 1e-12);
        EXPECT_LT(interval.low, c.r);
        EXPECT_GT(interval.high, c.r);
        EXPECT_STREQ(verdict_for(interval.low, c.n), c.verdict);
    }
    // each threshold at its edge, and no interval (nor verdict) below four subjects
    const struct {
        double low;
        int n;
        const char *verdict;
    } edges[] = {
        {0.85, 50, "well identified"},
        {0.8499, 50, "usable"},
        {0.7, 50, "usable"},
        {0.6999, 50, "weak"},
        {0.5, 50, "weak"},
        {0.4999, 50, "not identifiable"},
        {NAN, 50, "not identifiable"},
        {0.99, 3, "too few subjects"},
        {0.99, 4, "well identified"},
    };
    for (const auto &e : edges)
        EXPECT_STREQ(verdict_for(e.low, e.n), e.verdict) << e.low << " of " << e.n;
    for (const auto &[r, n] : {std::pair{1.0, 2}, {-1.0, 3}, {NAN, 50}}) {
        EXPECT_TRUE(std::isnan(correlation_interval(r, n).low)) << r << " of " << n;
        EXPECT_TRUE(std::isnan(correlation_interval(r, n).high)) << r << " of " << n;
    }
    EXPECT_TRUE(verdict_is_estimable("usable"));
    EXPECT_FALSE(verdict_is_estimable("weak"));
}

// design_check carries each parameter's figures beside its verdict: the interval, the
// bias, the share of fits at a bound, the model's mean trials.
TEST(DesignCheck, EachVerdictCarriesTheFiguresBehindIt) {
    RecoveryResult r;
    ModelRecovery m;
    m.kind = ModelKind::rw_stick;
    m.mean_trials = 87.5;
    const double nan = std::nan("");
    //              name     log   subjects  r     r_low  r_high bias   at_bound
    m.parameters = {{"alpha", false, 40, 0.95, 0.91, 0.97, 0.01, 2},
                    {"beta", true, 40, 0.80, 0.65, 0.89, 0.4, 18},
                    {"kappa", false, 3, 1.0, nan, nan, -0.2, 0}};
    r.models.push_back(m);
    const std::vector<ParameterVerdict> verdicts = design_check(r);
    ASSERT_EQ(verdicts.size(), 3u);
    const struct {
        const char *parameter;
        bool log_scale;
        double bias, share;
        const char *verdict;
    } expected[] = {{"alpha", false, 0.01, 2 / 40.0, "well identified"},
                    {"beta", true, 0.4, 18 / 40.0, "weak"},
                    {"kappa", false, -0.2, 0, "too few subjects"}};
    for (size_t i = 0; i < verdicts.size(); ++i) {
        SCOPED_TRACE(expected[i].parameter);
        EXPECT_EQ(verdicts[i].model, "rw_stick");
        EXPECT_EQ(verdicts[i].parameter, expected[i].parameter);
        EXPECT_EQ(verdicts[i].log_scale, expected[i].log_scale);
        EXPECT_EQ(verdicts[i].subjects, m.parameters[i].subjects);
        EXPECT_EQ(verdicts[i].correlation, m.parameters[i].correlation);
        EXPECT_EQ(std::isnan(verdicts[i].r_low), std::isnan(m.parameters[i].r_low));
        if (!std::isnan(m.parameters[i].r_low)) {
            EXPECT_EQ(verdicts[i].r_low, m.parameters[i].r_low);
        }
        EXPECT_EQ(verdicts[i].bias, expected[i].bias);
        EXPECT_DOUBLE_EQ(verdicts[i].at_bound_share, expected[i].share);
        EXPECT_EQ(verdicts[i].mean_trials, 87.5);
        EXPECT_STREQ(verdicts[i].verdict, expected[i].verdict);
    }
}

} // namespace

// The recovery with the group fit on the long design: rw's and gng's subjects fitted as
// studies by both models. The group estimates are shrunk towards the group (slopes on
// the truth below 1) while following the truth, and iBIC names each study's own model.
TEST(GroupRecovery, ShrinksTowardsTheGroupAndIbicNamesTheTrueModel) {
    GroupRecoveryOptions o;
    o.recovery = options({ModelKind::rw, ModelKind::gng}, 20, 3);
    o.group.ibic_samples = 500;
    const GroupRecoveryResult r = run_group_recovery(long_design(), o);
    ASSERT_EQ(r.group.size(), 2u);
    ASSERT_EQ(r.fits.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(model_traits(r.group[g].kind).name);
        ASSERT_EQ(r.fits[g].size(), 2u);
        EXPECT_EQ(r.fits[g][0].kind, ModelKind::rw);
        EXPECT_EQ(r.fits[g][1].kind, ModelKind::gng);
        EXPECT_EQ(r.fits[g][g].subjects.size(), 20u);
        EXPECT_TRUE(r.fits[g][g].converged);
        // the individual side is the recovery's own
        EXPECT_EQ(r.individual.models[g].recovered.size(), 20u);
        EXPECT_EQ(r.group[g].truth, r.individual.models[g].truth);
        for (size_t p = 0; p < r.group[g].parameters.size(); ++p) {
            SCOPED_TRACE(r.group[g].parameters[p].name);
            EXPECT_GT(r.group[g].parameters[p].slope, 0.0);
            EXPECT_LT(r.group[g].parameters[p].slope, 1.0);
        }
        EXPECT_EQ(r.confusion[g][g], 1.0);
        EXPECT_EQ(r.confusion[g][1 - g], 0.0);
    }
    // rw's alpha and log beta come back from the MAPs
    EXPECT_GE(r.group[0].parameters[0].correlation, 0.85);
    EXPECT_GE(r.group[0].parameters[1].correlation, 0.75);
    // each group estimate is its subject's MAP under the study's fitted prior
    EXPECT_EQ(r.group[0].recovered[4], r.fits[0][0].subjects[4].parameters);
}

TEST(GroupRecovery, LeastSquaresSlope) {
    EXPECT_NEAR(least_squares_slope({1, 2, 3, 4}, {3, 5, 7, 9}), 2.0, 1e-12);
    EXPECT_NEAR(least_squares_slope({0, 1, 2}, {1, 0, 2}), 0.5, 1e-12);
    EXPECT_TRUE(std::isnan(least_squares_slope({2, 2, 2}, {1, 2, 3})));
    EXPECT_TRUE(std::isnan(least_squares_slope({1}, {1})));
}
