// Recovery on the program's design: seeded recovery of rw on a long design (its
// correlations and bias), the model-recovery confusion matrix's diagonal dominating
// where the design is long enough to tell the models apart, the result unchanged by the
// number of threads, and the design check's verdicts.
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
