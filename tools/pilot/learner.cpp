// The simulated participant's value learning, softmax choice and ex-Gaussian response
// times.
#include "learner.h"

#include <cmath>

namespace pilot {

Learner::Learner(LearnerParams params) : params_(params) {}

static bool is_picture(int picture) {
    return picture >= 0 && picture < PICTURE_COUNT;
}

double Learner::press_probability(int picture) const {
    if (!is_picture(picture))
        return 0.5;
    // softmax over {+v, -v} at temperature T is the logistic function of 2v / T
    const double z = 2.0 * values_[picture] / params_.temperature;
    return 1.0 / (1.0 + std::exp(-z));
}

bool Learner::choose(int picture, std::mt19937_64 &rng) const {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    return uniform(rng) < press_probability(picture);
}

void Learner::learn(int picture, bool responded, bool correct) {
    if (!is_picture(picture))
        return;
    const double outcome = correct ? 1.0 : -1.0;
    // what pressing would have earned: the outcome itself, or its opposite when the
    // participant withheld
    const double press_outcome = responded ? outcome : -outcome;
    values_[picture] += params_.learning_rate * (press_outcome - values_[picture]);
}

int draw_response_time(const ResponseTimeParams &params, std::mt19937_64 &rng) {
    std::normal_distribution<double> normal(params.mean_ms, params.sd_ms);
    double time = normal(rng);
    if (params.tau_ms > 0) {
        std::exponential_distribution<double> tail(1.0 / params.tau_ms);
        time += tail(rng);
    }
    if (time < params.floor_ms)
        time = params.floor_ms;
    return static_cast<int>(std::lround(time));
}

} // namespace pilot
