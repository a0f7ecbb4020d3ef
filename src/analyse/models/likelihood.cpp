// The models' catalogue (names, parameters, bounds, recovery ranges), their learners'
// equations, and the likelihood of a subject's answers computed stably in log space.
#include <cmath>
#include <limits>

#include "analyse/models/model_learner.h"

namespace models {

namespace {

// clang-format off
// name            lower  upper  log_scale  sim_lower  sim_upper
const ParameterTraits ALPHA        {"alpha",          0.0,   1.0, false,  0.1,  0.9};
const ParameterTraits ALPHA_REWARD {"alpha_reward",   0.0,   1.0, false,  0.1,  0.9};
const ParameterTraits ALPHA_PUNISH {"alpha_punish",   0.0,   1.0, false,  0.1,  0.9};
// Scale parameters (beta, rho) are searched and drawn on the log scale, and their lower bound of
// 0.05 keeps that log finite.
const ParameterTraits BETA         {"beta",          0.05, 100.0, true,   1.0, 20.0};
const ParameterTraits EPSILON      {"epsilon",        0.0,   1.0, false,  0.1,  0.9};
const ParameterTraits RHO          {"rho",           0.05, 100.0, true,   1.0, 20.0};
const ParameterTraits GO_BIAS      {"bias",         -10.0,  10.0, false, -1.0,  1.0};
// At the upper bound of 1, log_keep_ is -infinity. log_add_exp still returns log(1/2), because the
// lapse term stays finite, so every answer gets probability one half.
const ParameterTraits LAPSE        {"lapse",          0.0,   1.0, false,  0.0,  0.2};
const ParameterTraits KAPPA        {"kappa",        -10.0,  10.0, false, -1.5,  1.5};
const ParameterTraits PAVLOVIAN    {"pi",           -10.0,  10.0, false, -1.0,  1.0};

// kind                name        parameters                                  shipped
const ModelTraits MODEL_TRAITS[MODEL_KIND_COUNT] = {
    {ModelKind::rw,       "rw",       {ALPHA, BETA},                              true},
    {ModelKind::gng,      "gng",      {EPSILON, RHO, GO_BIAS, LAPSE},             true},
    {ModelKind::rw_rp,    "rw_rp",    {ALPHA_REWARD, ALPHA_PUNISH, BETA},         true},
    {ModelKind::rw_stick, "rw_stick", {ALPHA, BETA, KAPPA},                       true},
    {ModelKind::gng_pav,  "gng_pav",  {EPSILON, RHO, GO_BIAS, LAPSE, PAVLOVIAN},  false},
};
// clang-format on

// log(1 / (1 + exp(-z))) without overflow for any finite z.
double log_sigmoid(double z) {
    // Each branch exponentiates only a non-positive number, so exp stays in (0, 1]. For example, z
    // = -800 yields about -800 instead of log(0).
    return z >= 0 ? -std::log1p(std::exp(-z)) : z - std::log1p(std::exp(z));
}

// log(exp(a) + exp(b)), either of them possibly -infinity.
double log_add_exp(double a, double b) {
    // Factoring out the larger term keeps the exponent at or below 0.
    const double high = std::max(a, b);
    // When both terms are -infinity, returning early avoids -inf minus -inf, which would give NaN.
    if (high == -std::numeric_limits<double>::infinity())
        return high;
    return high + std::log1p(std::exp(std::min(a, b) - high));
}

bool is_picture(int picture) {
    return picture >= 0 && picture < PICTURE_COUNT;
}

} // namespace

// This indexes the table by the enum's value, so MODEL_TRAITS must list the kinds in ModelKind
// order, as it does.
const ModelTraits &model_traits(ModelKind kind) {
    return MODEL_TRAITS[static_cast<int>(kind)];
}

// The kinds come out in table order, which is also ModelKind order.
std::vector<ModelKind> all_models() {
    std::vector<ModelKind> kinds;
    for (const ModelTraits &traits : MODEL_TRAITS)
        kinds.push_back(traits.kind);
    return kinds;
}

// The table's shipped flag excludes only gng_pav.
std::vector<ModelKind> shipped_models() {
    std::vector<ModelKind> kinds;
    for (const ModelTraits &traits : MODEL_TRAITS)
        if (traits.shipped)
            kinds.push_back(traits.kind);
    return kinds;
}

// The constructor reads as many entries from p as the model has parameters: 2 for rw, 3 for rw_rp
// and rw_stick, 4 for gng and 5 for gng_pav. Fields a model does not set keep their defaults, such
// as a lapse and pi of 0. The shared equations rely on those zeros. rw and rw_stick share one rate
// for both outcomes.
ModelLearner::ModelLearner(ModelKind kind, const double *p) : kind_(kind) {
    switch (kind) {
    case ModelKind::rw:
        rate_reward_ = rate_punish_ = p[0];
        scale_ = p[1];
        break;
    case ModelKind::rw_rp:
        rate_reward_ = p[0];
        rate_punish_ = p[1];
        scale_ = p[2];
        break;
    case ModelKind::rw_stick:
        rate_reward_ = rate_punish_ = p[0];
        scale_ = p[1];
        stickiness_ = p[2];
        break;
    case ModelKind::gng_pav:
        pavlovian_ = p[4];
        [[fallthrough]];
    case ModelKind::gng:
        rate_reward_ = rate_punish_ = p[0];
        scale_ = p[1];
        bias_ = p[2];
        lapse_ = p[3];
        break;
    }
    // With a lapse of 0, log_half_lapse_ is -infinity, but every use of it is guarded by lapse_ >
    // 0.
    log_keep_ = std::log1p(-lapse_);
    log_half_lapse_ = std::log(lapse_ / 2);
}

// rw_stick adds kappa times the picture's last answer (+1, -1, or 0 before any answer). gng uses W
// - Q(nogo).
double ModelLearner::press_log_odds(int s) const {
    switch (kind_) {
    case ModelKind::rw:
    case ModelKind::rw_rp:
        return scale_ * value_[s];
    case ModelKind::rw_stick:
        return scale_ * value_[s] + stickiness_ * last_answer_[s];
    case ModelKind::gng:
    case ModelKind::gng_pav:
        return go_weight(s) - no_go_[s];
    }
    return 0;
}

double ModelLearner::go_weight(int s) const {
    // gng's pavlovian_ is 0 and its V stays 0: adding them leaves every bit as it was
    return go_[s] + bias_ + pavlovian_ * state_[s];
}

// Example: an rw learner with v = 0.2 withholds and is correct. Pressing would have earned -1, so
// the error is -1 - 0.2 = -1.2.
double ModelLearner::prediction_error(int s, bool responded, bool correct) const {
    const double outcome = correct ? 1.0 : -1.0;
    switch (kind_) {
    case ModelKind::rw:
    case ModelKind::rw_rp:
    case ModelKind::rw_stick:
        // what pressing would have earned: the outcome, or its opposite after a withhold
        return (responded ? outcome : -outcome) - value_[s];
    case ModelKind::gng:
    case ModelKind::gng_pav:
        // only the action taken learns
        return scale_ * outcome - (responded ? go_[s] : no_go_[s]);
    }
    return 0;
}

// Each side comes from its own log_sigmoid instead of 1 minus the other, so both stay accurate
// near certainty. With a lapse of 0.2 and sigmoid(z) = 1, the press probability is 0.8 + 0.1 =
// 0.9.
void ModelLearner::log_probabilities(int s, double &log_press, double &log_withhold) const {
    const double z = is_picture(s) ? press_log_odds(s) : 0.0;
    log_press = log_sigmoid(z);
    log_withhold = log_sigmoid(-z);
    if (lapse_ > 0) {
        // p(press) = (1 - xi) sigmoid(z) + xi / 2, and the same for withholding
        log_press = log_add_exp(log_keep_ + log_press, log_half_lapse_);
        log_withhold = log_add_exp(log_keep_ + log_withhold, log_half_lapse_);
    }
}

// This is the single-answer form of log_probabilities, with the same z and the same lapse mixing.
// The likelihood uses it.
double ModelLearner::log_probability(int s, bool responded) const {
    const double z = is_picture(s) ? press_log_odds(s) : 0.0;
    const double log_p = log_sigmoid(responded ? z : -z);
    return lapse_ > 0 ? log_add_exp(log_keep_ + log_p, log_half_lapse_) : log_p;
}

// The learning rate is chosen by outcome. Example: rw with alpha 0.5 and v = 0, pressing
// correctly, gives v = 0 + 0.5 × (1 - 0) = 0.5.
void ModelLearner::learn(int s, bool responded, bool correct) {
    if (!is_picture(s))
        return;
    const double outcome = correct ? 1.0 : -1.0;
    const double rate = correct ? rate_reward_ : rate_punish_;
    switch (kind_) {
    case ModelKind::rw_stick:
        last_answer_[s] = responded ? 1.0 : -1.0;
        [[fallthrough]];
    case ModelKind::rw:
    case ModelKind::rw_rp:
        value_[s] += rate * prediction_error(s, responded, correct);
        break;
    case ModelKind::gng_pav:
        // V moves toward rho × r whatever the answer, and only then does the gng update run on the
        // action taken.
        state_[s] += rate * (scale_ * outcome - state_[s]);
        [[fallthrough]];
    case ModelKind::gng: {
        const double error = prediction_error(s, responded, correct);
        (responded ? go_[s] : no_go_[s]) += rate * error;
        break;
    }
    }
}

// Each answer is scored before its outcome is learned, so a trial is predicted only from the
// trials before it. phase is never read, so values carry across phases.
double negative_log_likelihood(ModelKind kind, const double *parameters,
                               const std::vector<ModelTrial> &trials) {
    ModelLearner learner(kind, parameters);
    double sum = 0;
    for (const ModelTrial &t : trials) {
        sum -= learner.log_probability(t.stimulus, t.responded);
        learner.learn(t.stimulus, t.responded, t.correct);
    }
    return sum;
}

// The probability is taken before learn, in the same order as in the likelihood, so p[t] depends
// only on trials before t.
std::vector<double> press_probabilities(ModelKind kind, const double *parameters,
                                        const std::vector<ModelTrial> &trials) {
    ModelLearner learner(kind, parameters);
    std::vector<double> p;
    p.reserve(trials.size());
    for (const ModelTrial &t : trials) {
        double log_press, log_withhold;
        learner.log_probabilities(t.stimulus, log_press, log_withhold);
        p.push_back(std::exp(log_press));
        learner.learn(t.stimulus, t.responded, t.correct);
    }
    return p;
}

// With no trials, neither flag is set and the result is mixed.
AnswerPattern answer_pattern(const std::vector<ModelTrial> &trials) {
    bool pressed = false, withheld = false;
    for (const ModelTrial &t : trials)
        (t.responded ? pressed : withheld) = true;
    if (pressed && !withheld)
        return AnswerPattern::always_pressed;
    if (withheld && !pressed)
        return AnswerPattern::never_pressed;
    return AnswerPattern::mixed;
}

// mixed maps to the empty string, so only the flagged patterns print a label.
const char *answer_pattern_text(AnswerPattern pattern) {
    switch (pattern) {
    case AnswerPattern::never_pressed:
        return "never_pressed";
    case AnswerPattern::always_pressed:
        return "always_pressed";
    case AnswerPattern::mixed:
        break;
    }
    return "";
}

} // namespace models
