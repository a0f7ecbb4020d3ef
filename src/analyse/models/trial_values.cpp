// Each trial's model values: the learner run through a subject's trials, what it held
// before each answer and the prediction error each outcome brought, for model-based
// analyses of EEG and fMRI.
#include <cmath>
#include <limits>

#include "analyse/models/model_learner.h"

namespace models {

std::vector<TrialValues> trial_values(ModelKind kind, const double *parameters,
                                      const std::vector<ModelTrial> &trials) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool rw_family =
        kind == ModelKind::rw || kind == ModelKind::rw_rp || kind == ModelKind::rw_stick;
    ModelLearner learner(kind, parameters);
    std::vector<TrialValues> values;
    values.reserve(trials.size());
    for (const ModelTrial &t : trials) {
        TrialValues v;
        double log_press, log_withhold;
        learner.log_probabilities(t.stimulus, log_press, log_withhold);
        v.press_probability = std::exp(log_press);
        v.press_value = v.go_value = v.no_go_value = v.go_weight = v.prediction_error = nan;
        if (t.stimulus >= 0 && t.stimulus < PICTURE_COUNT) {
            if (rw_family) {
                v.press_value = learner.press_value(t.stimulus);
            } else {
                v.go_value = learner.go_value(t.stimulus);
                v.no_go_value = learner.no_go_value(t.stimulus);
                v.go_weight = learner.go_weight(t.stimulus);
            }
            v.prediction_error = learner.prediction_error(t.stimulus, t.responded, t.correct);
        }
        values.push_back(v);
        learner.learn(t.stimulus, t.responded, t.correct);
    }
    return values;
}

} // namespace models
