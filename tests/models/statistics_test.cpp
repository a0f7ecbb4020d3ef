// The figures drawn from fits, recomputed from what they are made of: each subject's best
// model is the one of least BIC, and a recovery's correlations and biases are Pearson's r
// and the mean difference of the recovered and true values on the compared scale (log
// for scale parameters), and the slope of recovered on true, worked out here again from
// its own truth and recovered values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analyse/models/models.h"
#include "support/models_by_hand.h"

using namespace models;

namespace {

// Parameter `i` of every row, on its compared scale.
std::vector<double> compared_column(const ParameterTraits &p,
                                    const std::vector<std::vector<double>> &rows, size_t i) {
    std::vector<double> values;
    for (const std::vector<double> &row : rows)
        values.push_back(p.log_scale ? std::log(row[i]) : row[i]);
    return values;
}

TEST(Selection, EachSubjectsBestModelHasTheLeastBic) {
    std::vector<std::vector<ModelTrial>> subjects;
    const ExperimentConfig design = design_config(1000, 2000, 160, 3, 8, 10);
    const std::vector<std::vector<double>> truths = {{0.3, 3}, {0.7, 10}, {0.5, 1.5}};
    for (size_t s = 0; s < truths.size(); ++s) {
        subjects.push_back(simulate_subject(ModelKind::rw, truths[s], design, 40 + s));
        subjects.push_back(simulate_subject(ModelKind::gng, {0.4, 4, 0.5, 0.05}, design, 50 + s));
    }
    FitOptions options;
    options.starts = 4;
    const std::vector<SubjectFits> fits = fit_subjects(subjects, shipped_models(), options);
    for (size_t s = 0; s < fits.size(); ++s) {
        size_t least = 0;
        for (size_t m = 1; m < fits[s].fits.size(); ++m)
            if (fits[s].fits[m].bic < fits[s].fits[least].bic)
                least = m;
        EXPECT_EQ(fits[s].best, static_cast<int>(least)) << "subject " << s;
    }
}

TEST(RecoveryFigures, AreRAndTheMeanDifferenceOnTheComparedScale) {
    RecoveryOptions options;
    options.kinds = {ModelKind::rw_stick};
    options.subjects = 12;
    options.seed = 5;
    options.fit.starts = 2;
    const RecoveryResult r = run_recovery(design_config(1000, 2000, 160, 3, 8, 10), options);
    ASSERT_EQ(r.models.size(), 1u);
    const ModelRecovery &m = r.models[0];
    const std::vector<ParameterTraits> &parameter_traits =
        model_traits(ModelKind::rw_stick).parameters;
    ASSERT_EQ(m.parameters.size(), parameter_traits.size());
    for (size_t i = 0; i < parameter_traits.size(); ++i) {
        SCOPED_TRACE(parameter_traits[i].name);
        const std::vector<double> truth = compared_column(parameter_traits[i], m.truth, i);
        const std::vector<double> fitted = compared_column(parameter_traits[i], m.recovered, i);
        EXPECT_NEAR(m.parameters[i].correlation, by_hand::pearson(truth, fitted), 1e-9);
        double difference = 0;
        for (size_t s = 0; s < truth.size(); ++s)
            difference += (fitted[s] - truth[s]) / truth.size();
        EXPECT_NEAR(m.parameters[i].bias, difference, 1e-9);
        // the slope of recovered on true: covariance over the truth's variance
        const double mt = by_hand::mean(truth), mf = by_hand::mean(fitted);
        double covariance = 0, variance = 0;
        for (size_t s = 0; s < truth.size(); ++s) {
            covariance += (truth[s] - mt) * (fitted[s] - mf);
            variance += (truth[s] - mt) * (truth[s] - mt);
        }
        EXPECT_NEAR(m.parameters[i].slope, covariance / variance, 1e-9);
        for (size_t j = 0; j < parameter_traits.size(); ++j) {
            if (j != i) {
                EXPECT_NEAR(
                    m.recovered_correlations[i][j],
                    by_hand::pearson(fitted, compared_column(parameter_traits[j], m.recovered, j)),
                    1e-9)
                    << parameter_traits[j].name;
            }
        }
    }
}

} // namespace
