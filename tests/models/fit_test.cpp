// The fit: the minimiser on surfaces whose minimum is known (inside the box, on a bound,
// a deeper one of two valleys), its tie rule and its polish on surfaces made for them,
// the figures of a fit, a subject who gave one kind of
// answer, a subject without trials, the fits of many subjects the same to the last
// bit whatever the number of threads, and each subject's starts its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analyse/models/models.h"
#include "analyse/models/optimiser.h"

using namespace models;

namespace {

// x in [0, 1] searched linearly; y in [0.05, 100] searched on the log scale
const std::vector<ParameterTraits> BOX = {{"x", 0, 1, false, 0, 1},
                                          {"y", 0.05, 100, true, 0.05, 100}};

struct SurfaceCase {
    const char *name;
    std::function<double(const double *)> f;
    double x, y, value;          // the known minimum
    bool x_bound, y_bound;       // which of them lies on a bound
    bool every_start_reaches_it; // one valley only
};

void PrintTo(const SurfaceCase &c, std::ostream *out) {
    *out << c.name;
}

double square(double v) {
    return v * v;
}
double valley(double x, double at) {
    return std::exp(-square(x - at) / 0.002);
}

// clang-format off
const SurfaceCase SURFACES[] = {
    {"inside", [](const double *p) { return square(p[0] - 0.3) + square(std::log(p[1] / 2)) + 5; },
     0.3, 2, 5, false, false, true},
    {"x_above_its_upper_bound",
     [](const double *p) { return square(p[0] - 1.5) + square(std::log(p[1] / 2)); },
     1, 2, 0.25, true, false, true},
    {"y_below_its_lower_bound",
     [](const double *p) { return square(p[0] - 0.3) + square(std::log(p[1] / 0.01)); },
     0.3, 0.05, square(std::log(5.0)), false, true, true},
    // two valleys in x: the deeper at 0.8, a shallower at 0.2 that the middle start
    // does not leave
    {"deeper_of_two_valleys",
     [](const double *p) {
         return -valley(p[0], 0.2) - 2 * valley(p[0], 0.8) + square(std::log(p[1] / 2));
     },
     0.8, 2, -2, false, false, false},
};
// clang-format on

class Surface : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(Surface, FindsTheKnownMinimumAndFlagsBounds) {
    const SurfaceCase &c = GetParam();
    const BoxMinimum m = minimise_in_box(c.f, BOX, 12, 7);
    EXPECT_NEAR(m.x[0], c.x, 1e-5);
    EXPECT_NEAR(std::log(m.x[1]), std::log(c.y), 1e-5);
    EXPECT_NEAR(m.value, c.value, 1e-9);
    EXPECT_EQ(m.at_bound[0], c.x_bound);
    EXPECT_EQ(m.at_bound[1], c.y_bound);
    EXPECT_EQ(m.starts, 12);
    if (c.every_start_reaches_it)
        EXPECT_EQ(m.starts_at_best, 12);
    else
        EXPECT_LT(m.starts_at_best, 12);
    EXPECT_GE(m.starts_at_best, 1);
}

INSTANTIATE_TEST_SUITE_P(KnownMinima, Surface, ::testing::ValuesIn(SURFACES),
                         [](const auto &info) { return std::string(info.param.name); });

const std::vector<ParameterTraits> LINE = {{"x", 0, 1, false, 0, 1}};

// Two valleys with flat floors, both exactly 0: [0.45, 0.55] about the middle, where the
// first start lies, and [0.85, 0.95], which later starts reach as well. Ties go to the
// earlier start, so the middle's valley wins whatever the seed draws.
TEST(Minimiser, ATieGoesToTheEarlierStart) {
    const auto floors = [](const double *p) {
        const double x = p[0];
        const double to_a = x < 0.45 ? 0.45 - x : x > 0.55 ? x - 0.55 : 0;
        const double to_b = x < 0.85 ? 0.85 - x : x > 0.95 ? x - 0.95 : 0;
        return std::min(to_a, to_b) * std::min(to_a, to_b);
    };
    for (std::uint64_t seed : {1, 7, 11}) {
        const BoxMinimum m = minimise_in_box(floors, LINE, 12, seed);
        EXPECT_EQ(m.value, 0) << seed;
        EXPECT_GE(m.x[0], 0.45) << seed;
        EXPECT_LE(m.x[0], 0.55) << seed;
        EXPECT_EQ(m.starts_at_best, 12) << seed; // every start found a floor
    }
}

// A floor so flat (|x - 0.3|^4) that the starts' tolerance stops some 0.03 short of it;
// the polish of the best start takes it to within 0.001, and the value reported is the
// function's own at the point reported.
TEST(Minimiser, ThePolishReachesAMinimumTheStartsStopShortOf) {
    const auto quartic = [](const double *p) { return std::pow(std::fabs(p[0] - 0.3), 4); };
    const BoxMinimum m = minimise_in_box(quartic, LINE, 1, 1);
    EXPECT_NEAR(m.x[0], 0.3, 1e-3);
    EXPECT_EQ(m.value, quartic(m.x.data()));
    EXPECT_FALSE(m.at_bound[0]);
}

// A short stretch of the example design run by an rw learner.
std::vector<ModelTrial> simulated(ModelKind kind, std::vector<double> truth, std::uint64_t seed) {
    return simulate_subject(kind, truth, design_config(1000, 2000, 120, 3, 8, 10), seed);
}

TEST(Fit, FiguresFollowFromTheLikelihood) {
    const std::vector<ModelTrial> trials = simulated(ModelKind::rw, {0.4, 4}, 3);
    const ModelFit fit = fit_model(ModelKind::rw_stick, trials, FitOptions{}, 11);
    const double n = static_cast<double>(trials.size());
    EXPECT_EQ(fit.trials, static_cast<int>(trials.size()));
    EXPECT_DOUBLE_EQ(fit.nll,
                     negative_log_likelihood(ModelKind::rw_stick, fit.parameters.data(), trials));
    EXPECT_DOUBLE_EQ(fit.aic, 2 * fit.nll + 2 * 3);
    EXPECT_DOUBLE_EQ(fit.bic, 2 * fit.nll + 3 * std::log(n));
    EXPECT_DOUBLE_EQ(fit.likelihood_per_trial, std::exp(-fit.nll / n));
    EXPECT_EQ(fit.starts, 3 * STARTS_PER_PARAMETER);
}

// A subject who gave one kind of answer is fitted and flagged, never failed; every model
// holds a coin toss within its bounds, so a good fit is at least as likely as one.
TEST(Fit, OneKindOfAnswerIsFittedAndFlagged) {
    for (bool pressed : {false, true}) {
        std::vector<ModelTrial> trials;
        for (int i = 0; i < 40; ++i)
            trials.push_back({i / 10, i % 4, pressed, (i % 4 < 2) == pressed});
        const std::vector<SubjectFits> fits = fit_subjects({trials}, all_models(), FitOptions{});
        EXPECT_EQ(fits[0].answers,
                  pressed ? AnswerPattern::always_pressed : AnswerPattern::never_pressed);
        for (const ModelFit &fit : fits[0].fits) {
            SCOPED_TRACE(model_traits(fit.kind).name);
            EXPECT_TRUE(std::isfinite(fit.nll));
            EXPECT_LE(fit.nll, 40 * std::log(2.0) + 1e-6);
            for (double p : fit.parameters)
                EXPECT_TRUE(std::isfinite(p));
        }
        EXPECT_GE(fits[0].best, 0);
    }
}

TEST(Fit, NoTrialsGiveNotANumberAndNoBestModel) {
    const std::vector<SubjectFits> fits = fit_subjects({{}}, shipped_models(), FitOptions{});
    EXPECT_EQ(fits[0].best, -1);
    for (const ModelFit &fit : fits[0].fits) {
        EXPECT_TRUE(std::isnan(fit.nll));
        EXPECT_EQ(fit.trials, 0);
    }
}

// Every figure of every fit written out exactly (hexadecimal floating point).
std::string exact_text(const std::vector<SubjectFits> &fits) {
    std::string text;
    char buffer[64];
    auto put = [&](double v) {
        std::snprintf(buffer, sizeof buffer, "%a ", v);
        text += buffer;
    };
    for (const SubjectFits &subject : fits) {
        text += std::to_string(subject.best) + answer_pattern_text(subject.answers) + "\n";
        for (const ModelFit &fit : subject.fits) {
            for (double p : fit.parameters)
                put(p);
            for (bool b : fit.at_bound)
                text += b ? "B " : "- ";
            put(fit.nll);
            put(fit.bic);
            text += std::to_string(fit.starts_at_best) + "\n";
        }
    }
    return text;
}

TEST(Fit, ThreadCountChangesNoBit) {
    std::vector<std::vector<ModelTrial>> subjects;
    const std::vector<ModelKind> kinds = all_models();
    for (int i = 0; i < 10; ++i) {
        const ModelKind kind = kinds[i % kinds.size()];
        std::vector<double> truth;
        for (const ParameterTraits &p : model_traits(kind).parameters)
            truth.push_back((p.sim_lower + p.sim_upper) / 2);
        subjects.push_back(simulated(kind, truth, 100 + i));
    }
    FitOptions options;
    options.starts = 4;
    options.threads = 1;
    const std::string one = exact_text(fit_subjects(subjects, kinds, options));
    for (int threads : {2, 3, 16}) {
        options.threads = threads;
        EXPECT_EQ(exact_text(fit_subjects(subjects, kinds, options)), one) << threads << " threads";
    }
    options.seed = 2; // and the seed does reach the starts
    options.threads = 1;
    EXPECT_NE(exact_text(fit_subjects(subjects, kinds, options)), one);
}

// Each subject's starts are drawn from the run's seed and the subject's place in the
// study: the same trials at two places are searched from starts of their own (so the
// fits differ in their last bits), and a subject's fit is the same whatever the other
// subjects are.
TEST(Fit, EachSubjectsStartsComeFromItsPlaceInTheStudy) {
    const std::vector<ModelTrial> trials = simulated(ModelKind::gng, {0.5, 5, 0.3, 0.1}, 7);
    const std::vector<ModelTrial> other = simulated(ModelKind::rw, {0.3, 8}, 8);
    FitOptions options;
    options.starts = 4;
    options.threads = 1;
    const std::vector<ModelKind> kinds = {ModelKind::rw, ModelKind::gng};
    const std::vector<SubjectFits> twice = fit_subjects({trials, trials}, kinds, options);
    EXPECT_NE(exact_text({twice[0]}), exact_text({twice[1]}));
    const std::vector<SubjectFits> beside_another = fit_subjects({other, trials}, kinds, options);
    EXPECT_EQ(exact_text({beside_another[1]}), exact_text({twice[1]}));
}

} // namespace
