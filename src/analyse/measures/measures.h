// The measures of reversal-learning and go/no-go studies computed from a subject's
// trials: what each trial was (expected response, error type, perseverative or
// regressive), and per phase and over the learning phases the summary's tallies and
// the signal-detection measures.
#pragma once

#include <string>
#include <vector>

#include "analyse/input/subject_data.h"

enum class ErrorType { none, commission, omission };
enum class ReversalError { none, perseverative, regressive };

// What the analysis adds to one trial.
struct TrialMeaning {
    int phase_index;              // PHASE + 1
    int trial_in_phase;           // from 1
    int expected_response;        // 1 go, 0 no-go: RESP when correct, the other when not
    ErrorType error_type;         // the trial's own: a wrong press or a wrong withholding
    ReversalError reversal_error; // in reversal phases only (REV after the first)
};

// Counts over a set of trials, the phase's or the learning phases' together.
struct Tally {
    long trials = 0;
    long trials_to_criterion = 0; // the summary's TTC (summed over phases)
    long commission_errors = 0;   // by the summary's rules
    long omission_errors = 0;     // by the summary's rules
    long perseverative_errors = 0;
    long regressive_errors = 0;
    bool has_reversal_phase = false; // perseverative/regressive defined
    long go_trials = 0;
    long hits = 0; // go trials with a press
    long no_go_trials = 0;
    long false_alarms = 0;                // no-go trials with a press
    std::vector<int> correct_go_times_ms; // RT of hits
};

// One phase reached by a subject.
struct PhaseMeasures {
    int phase_index; // the summary's row number is phase_index + 1
    const char *label;
    Tally tally;
};

// A subject's measures: the trials' meaning, each phase reached, the learning phases
// (practice and reversal phases) together, and the summary's early reversals.
struct SubjectMeasures {
    std::vector<TrialMeaning> trials;
    std::vector<PhaseMeasures> phases;
    Tally learning;
    long reversals_within_30 = 0;
};

SubjectMeasures measure_subject(const Subject &subject);

// The text of a measure as the tables write it: rates, d', c and medians with four
// decimals (medians with at most one), "n/a" where the measure is not defined.
std::string hit_rate_text(const Tally &tally);
std::string false_alarm_rate_text(const Tally &tally);
std::string d_prime_text(const Tally &tally);
std::string criterion_c_text(const Tally &tally);
std::string median_time_text(const Tally &tally);

// The inverse of the standard normal distribution function, for 0 < p < 1.
double normal_quantile(double p);

const char *error_type_text(ErrorType type);
const char *reversal_error_text(ReversalError error);
