// Each trial's model values against a few trials worked by hand from the equations: rw's
// v and prediction error r' - v, gng's Q(go), Q(nogo), go weight and prediction error
// rho r - Q of the action taken (with a lapse and with gng_pav's Pavlovian term), the
// other family's values left empty, and the press probability the likelihood uses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analyse/models/models.h"

using namespace models;

namespace {

double logistic(double z) {
    return 1 / (1 + std::exp(-z));
}

// Trials on picture 0 unless given: P pressed, W withheld; + correct, - wrong.
ModelTrial trial(const char *code, int picture = 0) {
    return {1, picture, code[0] == 'P', code[1] == '+'};
}

// What one trial should hold: NaN where the model has no such value.
struct Expected {
    double press_probability, press_value, go_value, no_go_value, go_weight, prediction_error;
};

struct TrialValuesCase {
    const char *name;
    ModelKind kind;
    std::vector<double> parameters;
    std::vector<ModelTrial> trials;
    std::vector<Expected> expected; // worked by hand
};

void PrintTo(const TrialValuesCase &c, std::ostream *out) {
    *out << c.name;
}

const double N = NAN;

// clang-format off
const TrialValuesCase CASES[] = {
    // rw, alpha 0.5, beta 2. v: 0 -> 0.5 (press rewarded: r' 1) -> -0.25 (press punished:
    // r' -1) -> withhold rewarded: pressing would have been punished, r' -1
    {"rw_press_press_withhold", ModelKind::rw, {0.5, 2},
     {trial("P+"), trial("P-"), trial("W+")},
     {{0.5, 0, N, N, N, 1},
      {logistic(1), 0.5, N, N, N, -1.5},
      {logistic(-0.5), -0.25, N, N, N, -0.75}}},
    // rw_rp learns 0.5 after a correct trial, 0.25 after a wrong one: v 0.5, then
    // 0.5 + 0.25 (-1 - 0.5) = 0.125; two pictures keep their own values
    {"rw_rp_rates_and_pictures", ModelKind::rw_rp, {0.5, 0.25, 2},
     {trial("P+"), trial("W+", 3), trial("P-"), trial("P+")},
     {{0.5, 0, N, N, N, 1},
      {0.5, 0, N, N, N, -1},
      {logistic(1), 0.5, N, N, N, -1.5},
      {logistic(0.25), 0.125, N, N, N, 0.875}}},
    // rw_stick: kappa 1 adds the last answer to the log-odds, v is rw's
    {"rw_stick_last_answer", ModelKind::rw_stick, {0.5, 2, 1},
     {trial("P+"), trial("P-")},
     {{0.5, 0, N, N, N, 1},
      {logistic(2 * 0.5 + 1), 0.5, N, N, N, -1.5}}},
    // gng, epsilon 0.5, rho 2, bias 0.5, no lapse: a rewarded press moves Q(go) 0 -> 1
    // (error 2 - 0), a punished withhold Q(nogo) 0 -> -1 (error -2 - 0), then a rewarded
    // press Q(go) 1 -> 1.5 (error 2 - 1). W = Q(go) + 0.5; p = sigmoid(W - Q(nogo)).
    {"gng_go_and_nogo", ModelKind::gng, {0.5, 2, 0.5, 0},
     {trial("P+"), trial("W-"), trial("P+")},
     {{logistic(0.5), N, 0, 0, 0.5, 2},
      {logistic(1.5), N, 1, 0, 1.5, -2},
      {logistic(2.5), N, 1, -1, 1.5, 1}}},
    // a lapse of 0.2: p = 0.8 sigmoid(W - Q(nogo)) + 0.1; the values learn as without it
    {"gng_lapse", ModelKind::gng, {0.5, 2, 0.5, 0.2},
     {trial("P+"), trial("P+")},
     {{0.8 * logistic(0.5) + 0.1, N, 0, 0, 0.5, 2},
      {0.8 * logistic(1.5) + 0.1, N, 1, 0, 1.5, 1}}},
    // gng_pav, pi 1: V learns on every trial (0 -> 1 after the rewarded press) and joins
    // the go weight: W = Q(go) + b + pi V = 1 + 0.5 + 1
    {"gng_pav_go_weight", ModelKind::gng_pav, {0.5, 2, 0.5, 0, 1},
     {trial("P+"), trial("W+")},
     {{logistic(0.5), N, 0, 0, 0.5, 2},
      {logistic(2.5), N, 1, 0, 2.5, 2}}},
    // a picture outside 0..5: a coin toss, no values, and nothing learned
    {"unknown_picture", ModelKind::rw, {0.5, 2},
     {trial("P+", 9), trial("P+")},
     {{0.5, N, N, N, N, N},
      {0.5, 0, N, N, N, 1}}},
};
// clang-format on

void expect_value(double actual, double expected, const char *what) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " " << actual;
    else
        EXPECT_NEAR(actual, expected, 1e-12) << what;
}

class TrialValuesByHand : public ::testing::TestWithParam<TrialValuesCase> {};

TEST_P(TrialValuesByHand, MatchTheEquations) {
    const TrialValuesCase &c = GetParam();
    const std::vector<TrialValues> values = trial_values(c.kind, c.parameters.data(), c.trials);
    ASSERT_EQ(values.size(), c.expected.size());
    const std::vector<double> p = press_probabilities(c.kind, c.parameters.data(), c.trials);
    for (size_t t = 0; t < values.size(); ++t) {
        SCOPED_TRACE("trial " + std::to_string(t));
        const TrialValues &v = values[t];
        const Expected &e = c.expected[t];
        expect_value(v.press_probability, e.press_probability, "p(press)");
        expect_value(v.press_value, e.press_value, "v");
        expect_value(v.go_value, e.go_value, "Q(go)");
        expect_value(v.no_go_value, e.no_go_value, "Q(nogo)");
        expect_value(v.go_weight, e.go_weight, "W");
        expect_value(v.prediction_error, e.prediction_error, "prediction error");
        EXPECT_EQ(v.press_probability, p[t]) << "the likelihood's own probability";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TrialValuesByHand, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
