// The data-quality flags of a subject: the reasons a lab would take a second look
// before keeping the subject (a summary that differs or is missing, no presses or only
// presses, anticipations, a phase or the run ended by F6 or the trial limit rather than
// the criterion, no learning in practice, a file cut short), each with its words.
#pragma once

#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"

// Thresholds of the flags, stated on the report's page and in the README.
// A median response time of the presses below this suggests anticipation.
constexpr double ANTICIPATION_BELOW_MS = 150;
// Practice accuracy at or below this is no learning: chance for a go/no-go choice.
constexpr double CHANCE_ACCURACY = 0.5;

enum class FlagKind {
    summary_differs,    // the summary file is not the one its data give
    summary_missing,    // no summary file beside the data
    no_trials,          // the data file holds no record
    never_pressed,      // no press on any trial
    always_pressed,     // a press on every trial
    anticipation,       // median response time of the presses below the threshold
    phase_ended_by_f6,  // F6 held at a trial's start cut a phase short (events file)
    run_ended_by_f6,    // F6 in a response window ended the run (events file)
    trial_limit,        // the run ended at MaxTrials before its last phase ended
    run_stopped,        // the run ended before its end without F6 or the limit (events)
    run_ended_early,    // no events file: the run ended before the last phase, why unknown
    practice_at_chance, // practice accuracy at chance or below
    data_cut_short,     // the data file's last line was cut short
    events_left_out,    // the events file beside the data could not be used
};

struct QualityFlag {
    FlagKind kind;
    std::string text; // why, in words, with the figures behind it
};

// Every flag of `s`, in the order of FlagKind; none for a subject that needs no look.
std::vector<QualityFlag> quality_flags(const AnalysedSubject &s);

// The words a report uses for the thresholds and what each flag means.
std::string quality_thresholds_text();

// The name of phase `phase_index` of `s` as the report shows it ("PRC", "REV 2", ...).
std::string phase_shown(const AnalysedSubject &s, int phase_index);
