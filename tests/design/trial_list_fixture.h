// Test fixture for the trial lists: sets up a configuration and stimulus roles, builds
// phases the way the phase loop does (each once, in order), and puts the module's role
// parity back to its program-start value after every case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/experiment_state.h"
#include "design/trial_list.h"

constexpr int32_t WINDOW_1 = 1500; // trial_duration_1 of the test configuration, ms
constexpr int32_t WINDOW_2 = 700;  // trial_duration_2 of the test configuration, ms

class TrialListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        configure(/*max_trials=*/40, /*num_reversals=*/3, /*criterion_window=*/10);
        // A role assignment where no slot holds its own number, so a slot mix-up shows.
        const int32_t roles[STIMULUS_COUNT] = {3, 5, 0, 4, 1, 2};
        for (int s = 0; s < STIMULUS_COUNT; ++s)
            stimulus_roles.slot[s] = roles[s];
    }

    void TearDown() override { start_new_run(); }

    // The parity back at its program-start value, so the next run (or the next case)
    // sees a fresh program.
    void start_new_run() { start_trial_lists(); }

    void configure(int32_t max_trials, int32_t num_reversals, int32_t criterion_window) {
        experiment_config = ExperimentConfig{};
        experiment_config.trial_duration_1 = WINDOW_1;
        experiment_config.trial_duration_2 = WINDOW_2;
        experiment_config.max_trials = max_trials;
        experiment_config.num_reversals = num_reversals;
        experiment_config.criterion_correct = criterion_window;
        experiment_config.criterion_window = criterion_window;
        experiment_config.phase_count = num_reversals + 4;
        experiment_config.practice_extinction_phase = num_reversals + 2;
        experiment_config.extinction_phase = num_reversals + 3;
    }

    void build(int phase_index) { build_trial_list(phase_index); }

    // Entries a build of the current configuration writes: whole blocks of four that
    // cover every trial up to max_trials.
    static int written_entries() { return (experiment_config.max_trials + 3) / 4 * 4; }
};
