// Simulated subjects on the program's own design: the trial lists with their role
// reversals and the learning criterion come from design/, the answers from a learner of
// one of the models, the roles, lists and answers all fixed by one seed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>

#include "analyse/models/model_learner.h"
#include "design/learning_criterion.h"
#include "design/phase_numbering.h"
#include "design/trial_list.h"

namespace models {

ExperimentConfig design_config(int trial_duration_1, int trial_duration_2, int max_trials,
                               int num_reversals, int criterion_correct, int criterion_window) {
    ExperimentConfig config{};
    config.trial_duration_1 = trial_duration_1;
    config.trial_duration_2 = trial_duration_2;
    config.max_trials = max_trials;
    config.num_reversals = num_reversals;
    config.criterion_correct = criterion_correct;
    config.criterion_window = criterion_window;
    derive_phase_numbering(config);
    return config;
}

// Deals the six pictures out to their role slots, as start-up does for a subject.
static void deal_roles(std::mt19937_64 &rng) {
    int order[STIMULUS_COUNT] = {0, 1, 2, 3, 4, 5};
    std::shuffle(order, order + STIMULUS_COUNT, rng);
    for (int slot = 0; slot < STIMULUS_COUNT; ++slot)
        stimulus_roles.slot[slot] = order[slot];
}

// Runs the phases of the design in experiment_config the way the phase loop does: a
// fresh list per phase, trials until the criterion is met, the trial limit over the run
// tested after the criterion (and before a phase's first trial).
static void run_design(ModelLearner &learner, std::mt19937_64 &rng,
                       std::vector<ModelTrial> &trials) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const ExperimentConfig &c = experiment_config;
    int total_trials = 0;
    for (int phase = 0; phase < c.phase_count; ++phase) {
        build_trial_list(phase);
        if (total_trials >= c.max_trials)
            return;
        for (int trial_index = 0;; ++trial_index) {
            const int picture = trial_list.stimulus[trial_index];
            double log_press, log_withhold;
            learner.log_probabilities(picture, log_press, log_withhold);
            const bool responded = uniform(rng) < std::exp(log_press);
            const bool correct = (responded ? 1 : 0) == trial_list.expected_response[trial_index];
            trials.push_back({phase, picture, responded, correct});
            learner.learn(picture, responded, correct);
            const bool met = criterion_reached(phase, trial_index, correct ? 1 : 0);
            if (++total_trials >= c.max_trials)
                return;
            if (met)
                break;
        }
    }
}

std::vector<ModelTrial> simulate_subject(ModelKind kind, const std::vector<double> &parameters,
                                         const ExperimentConfig &config, std::uint64_t seed) {
    const ExperimentConfig saved = experiment_config;
    experiment_config = config;
    std::mt19937_64 rng(seed);
    // the trial lists draw from rand, as in the program
    std::srand(static_cast<unsigned>(rng() >> 32));
    start_trial_lists();
    deal_roles(rng);

    ModelLearner learner(kind, parameters.data());
    std::vector<ModelTrial> trials;
    run_design(learner, rng, trials);
    experiment_config = saved;
    return trials;
}

} // namespace models
