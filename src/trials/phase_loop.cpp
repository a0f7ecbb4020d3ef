// The phase loop: every phase in order, each run trial by trial until the learning
// criterion is met, the trial limit counted over the whole run, and F6 to cut a phase
// short (held at a trial's start) or to end the run (during a response window).
#include "trials/phase_loop.h"

#include <allegro.h>

#include "common/experiment_state.h"
#include "design/learning_criterion.h"
#include "design/trial_list.h"
#include "recording/events_file.h"
#include "recording/trial_log.h"
#include "trials/screens.h"
#include "trials/trial.h"

namespace {

// How a phase's trials came to an end.
enum class PhaseEnd {
    next_phase, // criterion met, or F6 held at a trial's start
    end_of_run, // trial limit reached, or F6 during a response window
};

} // namespace

// Phase start: the events file's rows from here on belong to the phase, a fresh trial
// list (which also resets the criterion history), the instruction screen again before
// phase 1, the wait screen before practice extinction, and an empty key buffer.
static void start_phase(int phase_index) {
    set_event_phase(phase_index - 1);
    build_trial_list(phase_index);
    if (phase_index == 1)
        show_instruction_screen();
    if (phase_index == experiment_config.practice_extinction_phase)
        show_wait_screen();
    clear_keybuf();
}

// Hands the completed trial on to the trial data file, then its rows to the events file.
static void record_trial(int phase_index, int trial_index, const TrialOutcome &outcome) {
    TrialRecord record{};
    record.phase_index = phase_index;
    record.trial_index = trial_index;
    record.stimulus = trial_list.stimulus[trial_index];
    record.response_window = trial_list.response_window[trial_index];
    record.responded = outcome.responded;
    record.correct = outcome.correct;
    record.score = score;
    record.response_time_ms = outcome.response_time_ms;
    append_trial_record(record);
    end_event_trial();
    append_event_rows();
}

// True, after showing "Maximum number of trials exceeded", once `total_trials` has
// reached max_trials.
static bool trial_limit_reached(int total_trials) {
    if (total_trials < experiment_config.max_trials)
        return false;
    allegro_message("%s", "Maximum number of trials exceeded");
    return true;
}

// Runs the trials of one phase until F6 is held at a trial's start, the criterion is
// met, F6 aborts a response window, or `total_trials` (counted over the whole run)
// reaches max_trials; the limit is tested after the criterion and wins over it. A limit
// of 0 or less is reached before the first trial, so no trial runs at all. Each trial's
// rows in the events file carry its number in the run (`total_trials` + 1).
static PhaseEnd run_phase_trials(int phase_index, int &total_trials) {
    int trial_index = 0;
    int criterion_met = 0;
    if (trial_limit_reached(total_trials))
        return PhaseEnd::end_of_run;
    for (;;) {
        if (key[KEY_F6])
            return PhaseEnd::next_phase;

        set_event_trial(total_trials + 1, trial_index + 1, trial_list.stimulus[trial_index]);
        const TrialOutcome outcome = run_trial(trial_index);
        if (outcome.aborted)
            return PhaseEnd::end_of_run;
        record_trial(phase_index, trial_index, outcome);

        if (criterion_reached(phase_index, trial_index, outcome.correct))
            criterion_met = 1;
        total_trials += 1;
        trial_index += 1;
        if (trial_limit_reached(total_trials))
            return PhaseEnd::end_of_run;
        if (criterion_met)
            return PhaseEnd::next_phase;
    }
}

// A phase count of 0 or less runs no phase; one of 1 to 3 runs the phases it has, each
// with the kind the numbering gives it.
void run_phases() {
    int total_trials = 0;
    for (int phase_index = 0; phase_index < experiment_config.phase_count; ++phase_index) {
        start_phase(phase_index);
        if (run_phase_trials(phase_index, total_trials) == PhaseEnd::end_of_run)
            return;
    }
}
