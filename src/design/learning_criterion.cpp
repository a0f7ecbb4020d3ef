// The learning criterion: the newest outcome shifted into criterion_history (newest
// first, the oldest dropping out) and the sum of the last N outcomes against K.
#include "design/learning_criterion.h"

#include "common/experiment_state.h"

// Shifts the newest outcome into the criterion history (entries 0 .. N-1, newest
// first, the oldest dropping out) and returns the sum of those N entries, counting
// -1 for each slot no trial of this phase has filled yet. A window N of 0 or less
// holds nothing: no entry is touched and the sum is 0.
static int enter_into_history(int correct) {
    const int n = experiment_config.criterion_window;
    if (n <= 0)
        return 0;
    int32_t *history = criterion_history.outcome;
    for (int i = n - 1; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = correct;
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += history[i];
    return sum;
}

bool criterion_reached(int phase_index, int trial_index, int correct) {
    int sum = 0;
    const bool not_counted = phase_index == experiment_config.extinction_phase &&
                             trial_index < EXTINCTION_TRIALS_NOT_COUNTED;
    if (!not_counted)
        sum = enter_into_history(correct);
    return sum >= experiment_config.criterion_correct;
}
