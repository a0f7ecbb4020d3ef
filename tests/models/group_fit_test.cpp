// The group fit by EM: the fitting scales and their delta-method slopes; EM on studies of
// Gaussian likelihoods whose answer is known in closed form (the prior converging to the
// marginal maximum likelihood, a variance held at its floor, the posterior SDs and the
// integrated likelihood), a subject whose Hessian is not positive definite, the
// iteration cap, subjects without trials, groups (one with a single subject); and on the
// real models: the iBIC's penalty per group fitted, its sampling under its seed, the
// searches' count of starts and the same bits on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyse/models/group_em.h"
#include "analyse/models/models.h"

using namespace models;

namespace {

// ---- the fitting scales ----

struct ScaleCase {
    const char *parameter; // a parameter of the shipped models
    ModelKind kind;
    FittingScale scale;
};

TEST(FittingScale, EachParameterTakesItsScaleAndRoundTrips) {
    const ScaleCase cases[] = {
        {"alpha", ModelKind::rw, FittingScale::logit},
        {"beta", ModelKind::rw, FittingScale::log_logit},
        {"epsilon", ModelKind::gng, FittingScale::logit},
        {"rho", ModelKind::gng, FittingScale::log_logit},
        {"bias", ModelKind::gng, FittingScale::raw},
        {"lapse", ModelKind::gng, FittingScale::logit},
        {"kappa", ModelKind::rw_stick, FittingScale::raw},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.parameter);
        const ParameterTraits *found = nullptr;
        for (const ParameterTraits &p : model_traits(c.kind).parameters)
            if (std::string(p.name) == c.parameter)
                found = &p;
        ASSERT_NE(found, nullptr);
        const ParameterTraits &p = *found;
        EXPECT_EQ(fitting_scale(p), c.scale);
        for (double phi : {-6.0, -1.3, 0.0, 0.4, 2.5, 6.0}) {
            const double x = from_fitting(p, phi);
            if (c.scale != FittingScale::raw) { // a bounded scale never leaves the bounds
                EXPECT_GT(x, p.lower);
                EXPECT_LT(x, p.upper);
            }
            EXPECT_NEAR(to_fitting(p, x), phi, 1e-9);
            const double h = 1e-6;
            const double numeric = (from_fitting(p, phi + h) - from_fitting(p, phi - h)) / (2 * h);
            EXPECT_NEAR(natural_slope(p, phi), numeric, 1e-6 * std::max(1.0, std::fabs(numeric)));
        }
        // the bounds themselves come out finite, far out on the scale
        if (c.scale != FittingScale::raw) {
            EXPECT_NEAR(to_fitting(p, p.lower), -LOGIT_LIMIT, 1e-9);
            EXPECT_NEAR(to_fitting(p, p.upper), LOGIT_LIMIT, 1e-9);
        }
    }
    // a rate whose bounds are not 0 and 1 is placed between them: their middle is 0
    const ParameterTraits between = {"r", 0.2, 0.7, false, 0.3, 0.6};
    EXPECT_NEAR(to_fitting(between, 0.45), 0, 1e-12);
    for (double phi : {-4.0, 0.7, 3.0})
        EXPECT_NEAR(to_fitting(between, from_fitting(between, phi)), phi, 1e-9);
    // the middle of a scale parameter's log interval is the middle of its fitting scale
    const ParameterTraits &beta = model_traits(ModelKind::rw).parameters[1];
    EXPECT_NEAR(from_fitting(beta, 0), std::sqrt(beta.lower * beta.upper), 1e-12);
    EXPECT_NEAR(prior_quantile(beta, 0.5, 2, 1.96), from_fitting(beta, 0.5 + 1.96 * 2), 1e-12);
}

// ---- EM on Gaussian likelihoods ----

// A bias-like parameter (fitted as it is) and a rate (fitted on the logit scale).
const ParameterTraits RAW = {"b", -10, 10, false, -1, 1};
const ParameterTraits RATE = {"a", 0, 1, false, 0.1, 0.9};

double logit(double u) {
    return std::log(u / (1 - u));
}

// Subjects whose likelihood on the fitting scale is a Gaussian of width `s` around y:
// exp(-(phi - y)^2 / 2 s^2). Under a prior N(mu, sd^2) the marginal of y is N(mu, sd^2 +
// s^2), so the prior EM should find is mu = mean y, sd^2 = var y - s^2 (or the floor).
EmProblem gaussian_study(const ParameterTraits &p, const std::vector<double> &y, double s) {
    EmProblem problem;
    problem.parameters = {p};
    problem.starts = 3;
    const bool raw = fitting_scale(p) == FittingScale::raw;
    for (size_t i = 0; i < y.size(); ++i) {
        SubjectLikelihood subject;
        const double centre = y[i];
        subject.nll = [raw, centre, s](const double *x) {
            const double d = (raw ? x[0] : logit(x[0])) - centre;
            return d * d / (2 * s * s);
        };
        subject.trials = 10;
        subject.seed = i + 1;
        problem.subjects.push_back(subject);
    }
    return problem;
}

GroupFitOptions tight() {
    GroupFitOptions o;
    o.prior_tolerance = 1e-7;
    o.log_posterior_tolerance = 1e-7;
    o.max_iterations = 500;
    o.fit.threads = 1;
    return o;
}

double mean(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / v.size();
}
double population_variance(const std::vector<double> &v) {
    const double m = mean(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return sum / v.size();
}

TEST(EmGaussian, PriorConvergesToTheMarginalMaximumLikelihood) {
    const std::vector<double> y = {-1.2, -0.4, 0.3, 0.9, 1.4};
    const double s = 0.5;
    const double sd = std::sqrt(population_variance(y) - s * s);
    for (const ParameterTraits &p : {RAW, RATE}) {
        SCOPED_TRACE(p.name);
        const EmResult r = run_em(gaussian_study(p, y, s), tight());
        ASSERT_TRUE(r.converged);
        EXPECT_LT(r.iterations, 100);
        EXPECT_NEAR(r.priors[0].mean[0], mean(y), 1e-5);
        EXPECT_NEAR(r.priors[0].sd[0], sd, 1e-5);
        EXPECT_FALSE(r.priors[0].at_floor[0]);
        EXPECT_EQ(r.priors[0].subjects, 5);
        EXPECT_EQ(r.hessian_failures, 0);
        // each MAP is the Gaussian posterior's mean, its SD the posterior's
        const double shrink = sd * sd / (sd * sd + s * s);
        const double posterior_sd = 1 / std::sqrt(1 / (s * s) + 1 / (sd * sd));
        for (size_t i = 0; i < y.size(); ++i) {
            const SubjectMap &m = r.subjects[i];
            EXPECT_NEAR(m.fitting[0], mean(y) + shrink * (y[i] - mean(y)), 1e-5);
            EXPECT_NEAR(m.fitting_sd[0], posterior_sd, 1e-5);
            EXPECT_NEAR(m.se[0], natural_slope(p, m.fitting[0]) * posterior_sd, 1e-7);
            EXPECT_NEAR(m.parameters[0], from_fitting(p, m.fitting[0]), 1e-12);
        }
    }
}

TEST(EmGaussian, IntegratedLikelihoodIsTheClosedForm) {
    const std::vector<double> y = {-1.2, -0.4, 0.3, 0.9, 1.4};
    const double s = 0.5;
    const EmProblem problem = gaussian_study(RATE, y, s);
    const EmResult r = run_em(problem, tight());
    const double mu = r.priors[0].mean[0], var = r.priors[0].sd[0] * r.priors[0].sd[0] + s * s;
    const std::vector<double> evidence =
        integrated_log_likelihoods(problem, r.priors, r.subjects, 4000, 7, 1);
    for (size_t i = 0; i < y.size(); ++i) {
        // the likelihood lacks N(y; phi, s^2)'s constant: sqrt(2 pi) s
        const double exact = std::log(std::sqrt(2 * M_PI) * s) - 0.5 * std::log(2 * M_PI * var) -
                             (y[i] - mu) * (y[i] - mu) / (2 * var);
        EXPECT_NEAR(evidence[i], exact, 0.01) << i;
    }
}

TEST(EmGaussian, VarianceHeldAtItsFloorAndReported) {
    // the subjects differ less than each one's own uncertainty: the marginal maximum
    // likelihood puts the prior's variance at 0
    const std::vector<double> y = {-0.1, 0.0, 0.1};
    GroupFitOptions o = tight();
    const EmResult r = run_em(gaussian_study(RAW, y, 0.5), o);
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.priors[0].sd[0], o.sd_floor);
    EXPECT_TRUE(r.priors[0].at_floor[0]);
    EXPECT_NEAR(r.priors[0].mean[0], 0.0, 1e-6);
}

TEST(EmGaussian, IterationCapStopsUnconverged) {
    GroupFitOptions o = tight();
    o.max_iterations = 2;
    const EmResult r = run_em(gaussian_study(RAW, {-1.2, -0.4, 0.3, 0.9, 1.4}, 0.5), o);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 2);
    EXPECT_TRUE(std::isfinite(r.priors[0].sd[0]));
}

// A subject whose likelihood rises towards both bounds faster than the prior falls: its
// MAP sits on a bound where the posterior curves the wrong way.
TEST(EmGaussian, SubjectWithoutPositiveHessianIsFlaggedAndCountsWithThePriorsVariance) {
    const ParameterTraits bounded = {"b", -1, 1, false, -1, 1};
    EmProblem problem = gaussian_study(bounded, {-0.8, -0.3, 0.3, 0.8}, 0.2);
    SubjectLikelihood odd;
    odd.nll = [](const double *x) { return -20 * x[0] * x[0]; };
    odd.trials = 10;
    odd.seed = 99;
    problem.subjects.push_back(odd);
    const EmResult r = run_em(problem, tight());
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.hessian_failures, 1);
    const SubjectMap &flagged = r.subjects[4];
    EXPECT_FALSE(flagged.hessian_positive);
    EXPECT_TRUE(flagged.at_bound[0]);
    EXPECT_NEAR(std::fabs(flagged.parameters[0]), 1.0, 1e-6);
    EXPECT_TRUE(std::isnan(flagged.se[0]));
    EXPECT_TRUE(std::isnan(flagged.fitting_sd[0]));
    // at the fixed point: variance = mean of (d^2 + v), the flagged subject's v the prior's
    const double sd = r.priors[0].sd[0];
    double sum = 0;
    for (const SubjectMap &m : r.subjects) {
        const double d = m.fitting[0] - r.priors[0].mean[0];
        sum += d * d + (m.hessian_positive ? m.fitting_sd[0] * m.fitting_sd[0] : sd * sd);
        if (&m != &flagged) {
            EXPECT_TRUE(m.hessian_positive);
            EXPECT_TRUE(std::isfinite(m.se[0]));
        }
    }
    EXPECT_NEAR(sd * sd, sum / 5, 1e-6);
}

TEST(EmGaussian, SubjectWithoutTrialsIsLeftOut) {
    const std::vector<double> y = {-1.2, -0.4, 0.3, 0.9, 1.4};
    EmProblem with_empty = gaussian_study(RAW, y, 0.5);
    SubjectLikelihood empty;
    empty.nll = [](const double *) { return 1e300; }; // never to be called
    with_empty.subjects.insert(with_empty.subjects.begin() + 2, empty);
    const EmResult r = run_em(with_empty, tight());
    const EmResult alone = run_em(gaussian_study(RAW, y, 0.5), tight());
    EXPECT_NEAR(r.priors[0].mean[0], alone.priors[0].mean[0], 1e-9);
    EXPECT_NEAR(r.priors[0].sd[0], alone.priors[0].sd[0], 1e-9);
    EXPECT_EQ(r.priors[0].subjects, 5);
    EXPECT_TRUE(std::isnan(r.subjects[2].parameters[0]));
    EXPECT_TRUE(std::isnan(r.subjects[2].log_posterior));
    EXPECT_TRUE(
        std::isnan(integrated_log_likelihoods(with_empty, r.priors, r.subjects, 10, 1, 1)[2]));
}

TEST(EmGaussian, EachGroupHasItsOwnPriorAndASingleSubjectsCollapses) {
    const std::vector<double> first = {-1.2, -0.4, 0.3, 0.9, 1.4}, second = {3.0};
    EmProblem problem = gaussian_study(RAW, first, 0.5);
    EmProblem other = gaussian_study(RAW, second, 0.5);
    other.subjects[0].group = 1;
    problem.subjects.push_back(other.subjects[0]);
    problem.groups = 2;
    const EmResult r = run_em(problem, tight());
    ASSERT_TRUE(r.converged);
    ASSERT_EQ(r.priors.size(), 2u);
    EXPECT_NEAR(r.priors[0].mean[0], mean(first), 1e-5);
    EXPECT_NEAR(r.priors[0].sd[0], std::sqrt(population_variance(first) - 0.25), 1e-5);
    // one subject cannot show a spread: its group's variance collapses onto the floor
    EXPECT_NEAR(r.priors[1].mean[0], 3.0, 1e-4);
    EXPECT_TRUE(r.priors[1].at_floor[0]);
    EXPECT_EQ(r.priors[1].subjects, 1);
}

// ---- the real models ----

std::vector<std::vector<ModelTrial>> simulated_study(int count) {
    const ExperimentConfig design = design_config(1000, 2000, 120, 3, 8, 10);
    std::vector<std::vector<ModelTrial>> subjects;
    for (int i = 0; i < count; ++i) {
        const double alpha = 0.2 + 0.6 * (i % 5) / 4.0, beta = 2 + 2 * (i % 4);
        subjects.push_back(simulate_subject(ModelKind::rw, {alpha, beta}, design, 40 + i));
    }
    return subjects;
}

GroupFitOptions quick() {
    GroupFitOptions o;
    o.fit.starts = 3;
    o.ibic_samples = 200;
    return o;
}

TEST(GroupFit, GroupsAreCheckedAgainstTheSubjects) {
    const std::vector<std::vector<ModelTrial>> subjects = simulated_study(3);
    EXPECT_THROW(fit_group(ModelKind::rw, subjects, {0, 1}, 2, quick()), std::invalid_argument);
    EXPECT_THROW(fit_group(ModelKind::rw, subjects, {0, 2, 1}, 2, quick()), std::invalid_argument);
    EXPECT_THROW(fit_group(ModelKind::rw, subjects, {0, -1, 1}, 2, quick()), std::invalid_argument);
}

TEST(GroupFit, IbicPenalisesEachGroupsPrior) {
    const std::vector<std::vector<ModelTrial>> subjects = simulated_study(6);
    const GroupModelFit pooled = fit_group(ModelKind::rw, subjects, {}, 1, quick());
    const GroupModelFit grouped =
        fit_group(ModelKind::rw, subjects, {0, 0, 0, 1, 1, 1}, 2, quick());
    ASSERT_TRUE(pooled.converged);
    EXPECT_EQ(pooled.fitted, 6);
    long trials = 0;
    for (const auto &s : subjects)
        trials += static_cast<long>(s.size());
    EXPECT_EQ(pooled.trials, trials);
    // 2 x (mean and SD of two parameters) per group
    EXPECT_NEAR(pooled.ibic, -2 * pooled.integrated_log_likelihood + 4 * std::log(double(trials)),
                1e-9);
    EXPECT_NEAR(grouped.ibic, -2 * grouped.integrated_log_likelihood + 8 * std::log(double(trials)),
                1e-9);
    double summed = 0;
    for (const SubjectMap &m : grouped.subjects)
        summed += m.log_evidence;
    EXPECT_NEAR(summed, grouped.integrated_log_likelihood, 1e-9);
    // a group whose subjects have no trials has no prior fitted to them: no penalty
    std::vector<std::vector<ModelTrial>> second_empty = subjects;
    long first_trials = 0;
    for (size_t i = 0; i < 3; ++i) {
        first_trials += static_cast<long>(subjects[i].size());
        second_empty[i + 3].clear();
    }
    const GroupModelFit one_group =
        fit_group(ModelKind::rw, second_empty, {0, 0, 0, 1, 1, 1}, 2, quick());
    EXPECT_EQ(one_group.priors[1].subjects, 0);
    EXPECT_NEAR(one_group.ibic,
                -2 * one_group.integrated_log_likelihood + 4 * std::log(double(first_trials)),
                1e-9);
}

// Unless told how many, each subject's first search starts from as many points as the
// individual fit's: five per parameter of the model.
TEST(GroupFit, SearchesStartFromTheIndividualFitsCountOfStarts) {
    const std::vector<std::vector<ModelTrial>> subjects = simulated_study(3);
    GroupFitOptions options = quick();
    options.fit.starts = 0;
    for (ModelKind kind : {ModelKind::rw, ModelKind::gng}) {
        SCOPED_TRACE(model_traits(kind).name);
        const GroupModelFit fit = fit_group(kind, subjects, {}, 1, options);
        const int individual = fit_model(kind, subjects[0], FitOptions{}, 1).starts;
        EXPECT_EQ(individual,
                  STARTS_PER_PARAMETER * static_cast<int>(model_traits(kind).parameters.size()));
        for (const SubjectMap &m : fit.subjects)
            EXPECT_EQ(m.starts, individual);
    }
}

TEST(GroupFit, IbicRepeatsUnderItsSeedAndSettlesWithSamples) {
    const std::vector<std::vector<ModelTrial>> subjects = simulated_study(8);
    GroupModelFit fit = fit_group(ModelKind::rw, subjects, {}, 1, quick());
    const double once = integrated_bic(fit, subjects, {}, 2000, 5, 1);
    EXPECT_EQ(integrated_bic(fit, subjects, {}, 2000, 5, 3), once);
    double low = once, high = once, few_low = 1e300, few_high = -1e300;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const double v = integrated_bic(fit, subjects, {}, 2000, seed, 0);
        low = std::min(low, v);
        high = std::max(high, v);
        const double few = integrated_bic(fit, subjects, {}, 20, seed, 0);
        few_low = std::min(few_low, few);
        few_high = std::max(few_high, few);
    }
    EXPECT_GT(high, low); // the seed does reach the draws
    EXPECT_LT(high - low, 1.0);
    EXPECT_GT(few_high - few_low, high - low);
}

// Every figure of a group fit written out exactly (hexadecimal floating point).
std::string exact_text(const GroupModelFit &fit) {
    std::string text;
    char buffer[64];
    auto put = [&](double v) {
        std::snprintf(buffer, sizeof buffer, "%a ", v);
        text += buffer;
    };
    for (const GaussianPrior &p : fit.priors) {
        for (size_t i = 0; i < p.mean.size(); ++i) {
            put(p.mean[i]);
            put(p.sd[i]);
            text += p.at_floor[i] ? "F " : "- ";
        }
        text += "\n";
    }
    for (const SubjectMap &m : fit.subjects) {
        for (size_t i = 0; i < m.parameters.size(); ++i) {
            put(m.parameters[i]);
            put(m.se[i]);
        }
        put(m.log_posterior);
        put(m.log_evidence);
        text += m.hessian_positive ? "+\n" : "!\n";
    }
    put(fit.ibic);
    text += std::to_string(fit.iterations) + (fit.converged ? " converged" : "");
    return text;
}

TEST(GroupFit, ThreadCountChangesNoBit) {
    std::vector<std::vector<ModelTrial>> subjects = simulated_study(7);
    subjects.insert(subjects.begin() + 3, std::vector<ModelTrial>{}); // one without trials
    const std::vector<int> group = {0, 1, 0, 1, 0, 1, 0, 1};
    GroupFitOptions options = quick();
    for (ModelKind kind : {ModelKind::rw, ModelKind::gng}) {
        SCOPED_TRACE(model_traits(kind).name);
        options.fit.threads = 1;
        const std::string one = exact_text(fit_group(kind, subjects, group, 2, options));
        for (int threads : {2, 16}) {
            options.fit.threads = threads;
            EXPECT_EQ(exact_text(fit_group(kind, subjects, group, 2, options)), one)
                << threads << " threads";
        }
    }
}

} // namespace
