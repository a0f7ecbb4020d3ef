// The simulated participant's decisions: a value per picture learned from each trial's
// outcome, a softmax choice between pressing and withholding, and response times drawn
// from an ex-Gaussian distribution.
#pragma once

#include <array>
#include <random>

namespace pilot {

constexpr int PICTURE_COUNT = 6;

// How the participant decides on each trial.
enum class ResponsePolicy {
    learner,        // softmax over the learned values
    always_respond, // presses on every trial
    never_respond,  // withholds on every trial
};

struct LearnerParams {
    double learning_rate = 0.7; // share of the prediction error taken into the value, 0..1
    double temperature = 0.25;  // softmax temperature; lower is more decisive, above 0
};

// One value per picture: the expected outcome of pressing (+1 rewarded, -1 punished).
// Withholding is worth the opposite, because on every trial exactly one of the two
// actions is correct. All values start at 0, so the first choice is a coin toss.
class Learner {
  public:
    explicit Learner(LearnerParams params = {});

    // Probability of pressing for `picture` (0..5): softmax of +value and -value.
    double press_probability(int picture) const;
    // Draws the choice for `picture`: true to press.
    bool choose(int picture, std::mt19937_64 &rng) const;
    // Learns from one trial: whether the participant pressed and whether that was
    // correct. A picture outside 0..5 is ignored.
    void learn(int picture, bool responded, bool correct);
    double value(int picture) const { return values_[picture]; }

  private:
    LearnerParams params_;
    std::array<double, PICTURE_COUNT> values_{};
};

// Response time distribution: a normal part (mean, sd) plus an exponential tail (tau),
// all in milliseconds; draws below `floor_ms` are raised to it.
struct ResponseTimeParams {
    double mean_ms = 420;
    double sd_ms = 50;
    double tau_ms = 100;
    double floor_ms = 150;
};

// Draws one response time in whole milliseconds.
int draw_response_time(const ResponseTimeParams &params, std::mt19937_64 &rng);

} // namespace pilot
