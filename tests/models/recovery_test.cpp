// Recovery on the program's design: seeded recovery of rw on a long design (its
// correlations and bias), the model-recovery confusion matrix's diagonal dominating
// where the design is long enough to tell the models apart, the result unchanged by the
// number of threads, the design check's verdicts, and the recovery with the group fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analyse/models/models.h"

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

TEST(DesignCheck, VerdictPerParameterByItsCorrelation) {
    struct Case {
        double r;
        const char *verdict;
    };
    for (const Case c : {Case{0.95, "well identified"}, Case{0.85, "well identified"},
                         Case{0.84, "usable"}, Case{0.7, "usable"}, Case{0.6, "weak"},
                         Case{0.2, "not identifiable"}, Case{NAN, "not identifiable"}})
        EXPECT_STREQ(verdict_for(c.r), c.verdict) << c.r;

    RecoveryResult r;
    ModelRecovery m;
    m.kind = ModelKind::rw_stick;
    m.parameters = {
        {"alpha", false, 0.9, 0, 0}, {"beta", true, 0.75, 0, 0}, {"kappa", false, 0.3, 0, 0}};
    r.models.push_back(m);
    const std::vector<ParameterVerdict> verdicts = design_check(r);
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_EQ(verdicts[1].model, "rw_stick");
    EXPECT_EQ(verdicts[1].parameter, "beta");
    EXPECT_STREQ(verdicts[2].verdict, "not identifiable");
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
            EXPECT_GT(r.group_slope[g][p], 0.0);
            EXPECT_LT(r.group_slope[g][p], 1.0);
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
