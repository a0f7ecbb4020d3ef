// The data-quality flags of a subject: the reasons a lab would take a second look
// before keeping the subject (a summary that differs or is missing, no presses or only
// presses, anticipations, a phase or the run ended by F6 or the trial limit rather than
// the criterion, no learning in practice, a file cut short, EEG trigger codes that failed
// to go out or went out late, frames that missed their refresh, a session run at the
// normal priority, on an irregular refresh, under a compositor or without X Present), each
// with its words, and the trigger codes' delays after their onsets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyse/measures/analysed_subject.h"

// Thresholds of the flags, stated on the report's page and in the README.
// A median response time of the presses below this suggests anticipation.
constexpr double ANTICIPATION_BELOW_MS = 150;
// Practice accuracy at or below this is no learning: chance for a go/no-go choice.
constexpr double CHANCE_ACCURACY = 0.5;
// A trigger code written more than this after its frame's onset (or its press) is late:
// its marker lags the event in the EEG.
constexpr double TRIGGER_LATE_AFTER_MS = 1.0;
// This many frames that missed their refresh, or more, flag the session.
constexpr long MISSED_FRAMES_FLAGGED = 1;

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
    triggers_failed,    // trigger codes whose write failed: the EEG lacks those markers
    triggers_late,      // trigger codes written later than TRIGGER_LATE_AFTER_MS
    frames_missed,      // frames that came on a later refresh than asked for
    priority_normal,    // the run's scheduling priority was not raised
    refresh_irregular,  // the start-up check found the refresh irregular
    composited,         // a compositing manager owned the screen
    without_present,    // frames not shown through X Present: onsets from XSync
};

struct QualityFlag {
    FlagKind kind;
    std::string text; // why, in words, with the figures behind it
};

// Every flag of `s`, in the order of FlagKind; none for a subject that needs no look.
std::vector<QualityFlag> quality_flags(const AnalysedSubject &s);

// How long after their rows' onsets a run's trigger codes were written (trigger_onset -
// onset), over every code written or logged.
struct TriggerDelays {
    size_t codes = 0; // codes with a trigger_onset
    double median_ms = 0;
    double largest_ms = 0;
    size_t late = 0; // codes written more than TRIGGER_LATE_AFTER_MS after their onsets
};

// The delays of `triggers`; empty where no code has a trigger_onset (no trigger columns,
// none due, or every write failed).
std::optional<TriggerDelays> trigger_delays(const EventsTriggers &triggers);

// The words a report uses for the thresholds and what each flag means.
std::string quality_thresholds_text();

// The name of phase `phase_index` of `s` as the report shows it ("PRC", "REV 2", ...).
std::string phase_shown(const AnalysedSubject &s, int phase_index);
