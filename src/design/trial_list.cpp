// Trial lists: which pictures are go and no-go in each phase, the blocks of four trials
// drawn for the phase at its start, and the reset of the criterion history that goes
// with every new phase. Owns role_parity.
#include "design/trial_list.h"

#include <cstdlib>

#include "common/experiment_state.h"

// 0 at program start; flipped by every build, so it is 1 while phases 0, 2, 4, ... are
// built and 0 for phases 1, 3, 5, ... (each phase is built once, in order).
static int role_parity = 0;

constexpr int BLOCK_SIZE = 4;

// The four trial codes of a block: which picture (go or no-go) and which window.
struct TrialCode {
    bool go_picture;    // true: the phase's go picture; false: its no-go picture
    bool second_window; // true: trial_duration_2; false: trial_duration_1
};
static const TrialCode TRIAL_CODES[BLOCK_SIZE] = {
    // go_picture  second_window
    {true, false},  // code 0: go, trial_duration_1
    {false, false}, // code 1: no-go, trial_duration_1
    {true, true},   // code 2: go, trial_duration_2
    {false, true},  // code 3: no-go, trial_duration_2
};

struct PhasePictures {
    int go;    // stimulus number shown on go trials
    int no_go; // stimulus number shown on no-go trials
};

// The go and no-go pictures of `phase_index`: the reversal pair by parity, overridden by
// the practice pair for phase 0 and by the extinction pair for both extinction phases.
static PhasePictures phase_pictures(int phase_index) {
    PhasePictures pictures;
    if (role_parity == 0)
        pictures = {stimulus_roles.slot[2], stimulus_roles.slot[3]};
    else
        pictures = {stimulus_roles.slot[3], stimulus_roles.slot[2]};
    if (phase_index == 0)
        pictures = {stimulus_roles.slot[0], stimulus_roles.slot[1]};
    if (phase_index == experiment_config.extinction_phase ||
        phase_index == experiment_config.practice_extinction_phase)
        pictures = {stimulus_roles.slot[4], stimulus_roles.slot[5]};
    return pictures;
}

static void reset_criterion_history() {
    for (int i = 0; i < experiment_config.criterion_window; ++i)
        criterion_history.outcome[i] = -1;
}

// Draws the code for position `position` of a block with rand() % 4, drawing again while
// the code is already used. In practice extinction positions 0 and 1 take codes 0 and 1
// whatever was drawn; the draw is still made so it uses up one value of the generator.
static int draw_code(int position, bool practice_extinction, const bool used[BLOCK_SIZE]) {
    int code;
    do {
        code = rand() % BLOCK_SIZE;
        if (practice_extinction && position < 2)
            code = position;
    } while (used[code]);
    return code;
}

static void fill_entry(int entry, int code, const PhasePictures &pictures, bool extinction) {
    const TrialCode &trial = TRIAL_CODES[code];
    trial_list.response_window[entry] = trial.second_window ? experiment_config.trial_duration_2
                                                            : experiment_config.trial_duration_1;
    trial_list.stimulus[entry] = trial.go_picture ? pictures.go : pictures.no_go;
    trial_list.expected_response[entry] = (trial.go_picture && !extinction) ? 1 : 0;
}

void start_trial_lists() {
    role_parity = 0;
}

void build_trial_list(int phase_index) {
    role_parity = 1 - role_parity;
    reset_criterion_history();
    const PhasePictures pictures = phase_pictures(phase_index);
    const bool practice_extinction = phase_index == experiment_config.practice_extinction_phase;
    const bool extinction = phase_index == experiment_config.extinction_phase;

    // Enough blocks to cover every trial the run can reach: a last, partial block is
    // built whole rather than leaving the trials past max_trials / 4 blocks unwritten.
    const int block_count = (experiment_config.max_trials + BLOCK_SIZE - 1) / BLOCK_SIZE;
    int entry = 0;
    for (int block = 0; block < block_count; ++block) {
        bool used[BLOCK_SIZE] = {};
        for (int position = 0; position < BLOCK_SIZE; ++position) {
            const int code = draw_code(position, practice_extinction, used);
            used[code] = true;
            fill_entry(entry, code, pictures, extinction);
            ++entry;
        }
    }
}
