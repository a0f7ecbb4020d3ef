// The models' likelihoods against short sequences worked by hand: one table of model,
// parameters, answers and outcomes, and the negative log-likelihood written out term by
// term (every term a log(1 + e^x) of the trial's log-odds). Also the press
// probabilities beside the likelihood, and finite values where a model is certain and
// wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analyse/models/models.h"

using namespace models;

namespace {

// -log sigmoid(z): one trial's term when the answer given had log-odds z.
double term(double z) {
    return std::log1p(std::exp(-z));
}
const double LN2 = std::log(2.0);

// Trials on picture 0 unless given: P pressed, W withheld; + correct, - wrong.
ModelTrial trial(const char *code, int picture = 0) {
    return {1, picture, code[0] == 'P', code[1] == '+'};
}

struct LikelihoodCase {
    const char *name;
    ModelKind kind;
    std::vector<double> parameters;
    std::vector<ModelTrial> trials;
    double nll; // worked by hand
};

void PrintTo(const LikelihoodCase &c, std::ostream *out) {
    *out << c.name;
}

// clang-format off
const LikelihoodCase CASES[] = {
    // rw, alpha 0.5, beta 2: v 0 -> 0.5 (press rewarded) -> -0.25 (press punished)
    {"rw_press_press_withhold", ModelKind::rw, {0.5, 2},
     {trial("P+"), trial("P-"), trial("W+")},
     LN2 + term(2 * 0.5) + term(-2 * -0.25)},
    // two pictures learn apart: picture 1's withholds teach it that pressing is wrong
    {"rw_two_pictures", ModelKind::rw, {0.5, 2},
     {trial("P+", 0), trial("W+", 1), trial("P+", 0), trial("W+", 1)},
     2 * LN2 + 2 * term(1)},
    // a subject who never pressed: v 0 -> -0.5 -> -0.75
    {"rw_never_pressed", ModelKind::rw, {0.5, 2},
     {trial("W+"), trial("W+"), trial("W+")},
     LN2 + term(1) + term(1.5)},
    // a certain learner answering against its value: finite, about beta
    {"rw_certain_and_wrong", ModelKind::rw, {1, 100},
     {trial("P+"), trial("W-")},
     LN2 + term(-100)},
    // rw_rp: reward rate 0.5, punishment rate 0.25: v 0.5, then 0.5 + 0.25 (-1 - 0.5)
    {"rw_rp_rates_apart", ModelKind::rw_rp, {0.5, 0.25, 2},
     {trial("P+"), trial("P-"), trial("W+")},
     LN2 + term(2 * 0.5) + term(-2 * 0.125)},
    // rw_stick, kappa 1: the last answer (a press) adds 1 to the log-odds of pressing
    {"rw_stick_repeats", ModelKind::rw_stick, {0.5, 2, 1},
     {trial("P+"), trial("P-"), trial("W+")},
     LN2 + term(1 + 1) + term(-(-0.5 + 1))},
    // rw_stick after a withhold: the last answer counts -1 against pressing, and the
    // withhold that was right teaches that pressing is wrong (v 0 -> -0.5)
    {"rw_stick_withhold_then_press", ModelKind::rw_stick, {0.5, 2, 1},
     {trial("W+"), trial("P+")},
     LN2 + term(2 * -0.5 - 1)},
    // gng, epsilon 0.5, rho 2, bias 0.5, no lapse: Q(go) 0 -> 1, then Q(nogo) 0 -> -1
    {"gng_go_and_nogo_learn_apart", ModelKind::gng, {0.5, 2, 0.5, 0},
     {trial("P+"), trial("W-"), trial("P+")},
     term(0.5) + term(-1.5) + term(2.5)},
    // a lapse of 1: every answer a coin toss, whatever was learned
    {"gng_lapse_one", ModelKind::gng, {0.5, 2, 0.5, 1},
     {trial("P+"), trial("W-"), trial("P+")},
     3 * LN2},
    // a lapse of 0.2: p = 0.8 sigmoid(z) + 0.1
    {"gng_lapse_fifth", ModelKind::gng, {0.5, 2, 0.5, 0.2},
     {trial("P+"), trial("W-")},
     -std::log(0.8 / (1 + std::exp(-0.5)) + 0.1) - std::log(0.8 / (1 + std::exp(1.5)) + 0.1)},
    // a subject who never pressed under gng: only Q(nogo) learns, -1 then -1.5
    {"gng_never_pressed", ModelKind::gng, {0.5, 2, 0, 0},
     {trial("W-"), trial("W-"), trial("W-")},
     LN2 + term(-1) + term(-1.5)},
    // gng_pav, pi 1: V 0 -> 1 -> 1.5 adds to the go weight
    {"gng_pav_value_adds_to_go", ModelKind::gng_pav, {0.5, 2, 0, 0, 1},
     {trial("P+"), trial("W+"), trial("P+")},
     LN2 + term(-(1 + 1)) + term(1 + 1.5 - 1)},
};
// clang-format on

class Likelihood : public ::testing::TestWithParam<LikelihoodCase> {};

TEST_P(Likelihood, MatchesTheHandWorkedValue) {
    const LikelihoodCase &c = GetParam();
    EXPECT_NEAR(negative_log_likelihood(c.kind, c.parameters.data(), c.trials), c.nll, 1e-12);
}

// The press probabilities are the same learner's: the likelihood is the sum of minus
// the log of each answer's probability. An answer whose probability rounds to 0 in
// double precision is one the hand-worked value calls all but impossible.
TEST_P(Likelihood, PressProbabilitiesGiveTheSameLikelihood) {
    const LikelihoodCase &c = GetParam();
    const std::vector<double> p = press_probabilities(c.kind, c.parameters.data(), c.trials);
    ASSERT_EQ(p.size(), c.trials.size());
    double nll = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const double answer = c.trials[i].responded ? p[i] : 1 - p[i];
        if (answer == 0) {
            EXPECT_GT(c.nll, -std::log(std::numeric_limits<double>::epsilon()));
            return;
        }
        nll -= std::log(answer);
    }
    EXPECT_NEAR(nll, c.nll, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(HandWorked, Likelihood, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// At every corner of every model's bounds a long run of answers against the model stays
// finite: no log(0), no overflow in the logistic.
TEST(LikelihoodBounds, FiniteAtEveryCornerOfTheBounds) {
    std::vector<ModelTrial> trials;
    for (int i = 0; i < 60; ++i)
        trials.push_back({1, i % 6, i % 3 != 0, i % 2 == 0});
    for (ModelKind kind : all_models()) {
        const ModelTraits &traits = model_traits(kind);
        const size_t k = traits.parameters.size();
        for (unsigned corner = 0; corner < (1u << k); ++corner) {
            std::vector<double> p;
            for (size_t i = 0; i < k; ++i)
                p.push_back(corner & (1u << i) ? traits.parameters[i].upper
                                               : traits.parameters[i].lower);
            const double nll = negative_log_likelihood(kind, p.data(), trials);
            EXPECT_TRUE(std::isfinite(nll)) << traits.name << " corner " << corner;
            EXPECT_GE(nll, 0) << traits.name << " corner " << corner;
        }
    }
}

TEST(AnswerPatterns, NeverAlwaysAndMixed) {
    EXPECT_EQ(answer_pattern({trial("W+"), trial("W-")}), AnswerPattern::never_pressed);
    EXPECT_EQ(answer_pattern({trial("P+"), trial("P-")}), AnswerPattern::always_pressed);
    EXPECT_EQ(answer_pattern({trial("P+"), trial("W-")}), AnswerPattern::mixed);
    EXPECT_STREQ(answer_pattern_text(AnswerPattern::never_pressed), "never_pressed");
}

} // namespace
