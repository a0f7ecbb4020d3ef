// One subject's learner under a model: the values it holds per picture, its log
// probabilities of pressing and withholding, and what it learns from a trial. The one
// place the models' equations stand; the likelihood and the simulation both run it.
#pragma once

#include <array>

#include "analyse/models/models.h"

namespace models {

constexpr int PICTURE_COUNT = STIMULUS_COUNT;

class ModelLearner {
  public:
    // `parameters` in natural units, in the order of the model's parameter table.
    ModelLearner(ModelKind kind, const double *parameters);

    // Log probabilities of pressing and of withholding for `picture` now; both finite
    // (below 0) for parameters within the bounds. A picture outside 0..5 is a coin toss.
    void log_probabilities(int picture, double &log_press, double &log_withhold) const;
    // The log probability of the answer given, `responded` or not, for `picture` now.
    double log_probability(int picture, bool responded) const;
    // Learns from one trial: the answer given and its outcome (+1 correct, -1 wrong).
    // A picture outside 0..5 is ignored.
    void learn(int picture, bool responded, bool correct);

    // What the learner holds for `picture` (0..5) now, before the next answer to it.
    // The rw family's v: what pressing is expected to earn.
    double press_value(int picture) const { return value_[picture]; }
    // gng's Q(go) and Q(nogo).
    double go_value(int picture) const { return go_[picture]; }
    double no_go_value(int picture) const { return no_go_[picture]; }
    // gng's go weight W = Q(go) + b (+ pi V for gng_pav); p(press) follows W - Q(nogo).
    double go_weight(int picture) const;
    // The prediction error a trial's outcome brings to what learns from it: the rw
    // family's r' - v (r' what pressing earned or would have earned); gng's rho r - Q
    // of the action taken.
    double prediction_error(int picture, bool responded, bool correct) const;

  private:
    // The log-odds of pressing before any lapse.
    double press_log_odds(int picture) const;

    ModelKind kind_;
    double rate_reward_ = 0;    // learning rate after a correct trial
    double rate_punish_ = 0;    // learning rate after a wrong trial
    double scale_ = 1;          // rw's beta, gng's rho
    double bias_ = 0;           // gng's go bias
    double lapse_ = 0;          // gng's lapse xi, 0..1
    double stickiness_ = 0;     // rw_stick's kappa
    double pavlovian_ = 0;      // gng_pav's pi
    double log_keep_ = 0;       // log(1 - lapse)
    double log_half_lapse_ = 0; // log(lapse / 2)
    // rw family: what pressing earns; gng: Q(go) and Q(nogo); gng_pav: V per picture.
    std::array<double, PICTURE_COUNT> value_{}, go_{}, no_go_{}, state_{};
    // rw_stick: +1 when the last answer to the picture was a press, -1 a withhold, 0 none.
    std::array<double, PICTURE_COUNT> last_answer_{};
};

} // namespace models
