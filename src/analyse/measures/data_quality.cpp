// The data-quality flags: counts and medians over the subject's trials, how each phase
// and the run ended, told from the events file and its configuration where the subject
// has one (the data file alone shows only where the run stopped), and how the frames and
// the trigger codes went out, from the events file and its sidecar.
#include "analyse/measures/data_quality.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "analyse/measures/figure_data.h"
#include "common/refresh_limits.h"
#include "recording/phase_kind.h"

// NumReversals as the data show it, else as the events file's configuration gives it;
// empty when neither knows.
static std::optional<int> known_num_reversals(const AnalysedSubject &s) {
    // The data file's own value comes first, so a reached tEXT or EXT record decides the layout
    // even where the events file's configuration gives another NumReversals; the configuration
    // only fills in when the data stopped before such a record.
    if (s.subject.num_reversals)
        return s.subject.num_reversals;
    if (s.events.configuration)
        return s.events.configuration->num_reversals;
    return std::nullopt;
}

// `phase_index` counts from 0 for practice, one above a Trial's `phase`, which is why callers
// holding a `phase` pass `phase + 1`; with NumReversals still unknown the label can only be
// practice or a reversal phase.
std::string phase_shown(const AnalysedSubject &s, int phase_index) {
    return shown_phase_name(phase_row_label(phase_index, known_num_reversals(s)), phase_index);
}

// `part` of `whole` as a whole percentage.
static std::string percent(long part, long whole) {
    // `whole` must not be zero; the one caller checks the phase has trials first. %.0f gives whole
    // percents, so 1 of 3 reads "33 %".
    char text[16];
    snprintf(text, sizeof text, "%.0f %%", 100.0 * part / whole);
    return text;
}

// The median of the presses' response times; `count` set to the presses.
static double press_median(const Subject &subject, long &count) {
    // Only records with RESP exactly 1 count as presses, and `count` is set even when there are
    // none.
    std::vector<int> times;
    for (const Trial &t : subject.trials)
        if (t.responded == 1)
            times.push_back(t.response_time_ms);
    count = static_cast<long>(times.size());
    // With no presses the median returned is 0, not a real time, so callers must test `count`
    // before reading it, as the anticipation check does.
    return times.empty() ? 0 : median_of(std::move(times));
}

// Whether the phase loop's criterion (K correct among the last N, a slot no trial has
// filled counting -1; extinction's first three trials tested with a sum of 0) was met on
// the last of `correct` (the phase's outcomes in order).
static bool criterion_met_at_end(const std::vector<bool> &correct, const EventsConfiguration &c,
                                 bool extinction) {
    // A negative window is taken as 0, leaving an empty history whose sum is 0, so the criterion
    // then holds only when `criterion_correct` is 0 or below.
    const int n = std::max(0, c.criterion_window);
    // Unfilled slots start at -1, so early in a phase they pull the sum down. With window 3,
    // needing 2, outcomes correct, wrong, correct give sums -1, 0, then 2, and the criterion is
    // met only at the third trial.
    std::vector<int> history(static_cast<size_t>(n), -1); // newest first
    int sum = 0;
    for (size_t i = 0; i < correct.size(); ++i) {
        // The sum is reset for every trial so that after the loop it holds only the last trial's
        // window; an extinction trial among the first ones not counted leaves it at 0.
        sum = 0;
        if (extinction && static_cast<int>(i) < EXTINCTION_TRIALS_NOT_COUNTED)
            continue;
        if (n > 0) {
            // Dropping the oldest slot and putting the newest in front keeps the history exactly
            // `n` long.
            history.pop_back();
            history.insert(history.begin(), correct[i] ? 1 : 0);
        }
        for (int h : history)
            sum += h;
    }
    // A phase without trials never meets the criterion, whatever the configuration asks.
    return !correct.empty() && sum >= c.criterion_correct;
}

// The outcomes of phase `phase_index`'s trials, in order.
static std::vector<bool> phase_outcomes(const AnalysedSubject &s, int phase_index) {
    std::vector<bool> correct;
    // Trials are matched by `phase + 1`, the same numbering as `phase_index`.
    for (const Trial &t : s.subject.trials)
        if (t.phase + 1 == phase_index)
            correct.push_back(t.correct);
    return correct;
}

// How the run ended, from the events file: F6 in a phase or a response window, the
// trial limit, or a stop before the last phase ended.
static void run_end_flags_from_events(const AnalysedSubject &s, std::vector<QualityFlag> &flags) {
    const SubjectEvents &e = s.events;
    const std::vector<Trial> &trials = s.subject.trials;
    // Every phase F6 cut short gets its own flag; the list holds Trial-style phase values, hence
    // the +1.
    for (int phase : e.phases_cut_by_f6)
        flags.push_back({FlagKind::phase_ended_by_f6,
                         "phase " + phase_shown(s, phase + 1) +
                             " ended by F6 held at a trial's start, not by the criterion"});
    if (e.trial_ended_by_f6 > 0) {
        // `trial_ended_by_f6` counts events-file trials from 1, so it is shifted by one to index
        // them; this flag explains the end of the run, so the checks below are skipped.
        int phase = e.trials[static_cast<size_t>(e.trial_ended_by_f6) - 1].phase;
        flags.push_back({FlagKind::run_ended_by_f6,
                         "the run ended by F6 in the response window of trial " +
                             std::to_string(e.trial_ended_by_f6) + " (phase " +
                             phase_shown(s, phase + 1) + "; that trial has no record)"});
        return;
    }
    const std::optional<int> layout = known_num_reversals(s);
    // An empty run gives phase 0 here, but it raises no flag further down.
    const int last_phase = trials.empty() ? 0 : trials.back().phase + 1;
    // The limit counts only when MaxTrials is positive and the records number exactly that many.
    const bool at_limit = e.configuration && e.configuration->max_trials > 0 &&
                          static_cast<long>(trials.size()) == e.configuration->max_trials;
    // With the layout unknown, extinction is -1, which matches no phase, so the run cannot count
    // as finished from its last phase.
    const int extinction = layout ? phase_layout(*layout).extinction_phase : -1;
    // F6 cutting the extinction phase short ends the run at its last phase, so it counts as
    // finished; its own flag was already added above.
    bool finished = !e.phases_cut_by_f6.empty() && e.phases_cut_by_f6.back() + 1 == extinction;
    // A run whose last record is in extinction is finished when there is no configuration to test
    // against, or when the criterion held at its last trial.
    if (!trials.empty() && last_phase == extinction)
        finished = finished || !e.configuration ||
                   criterion_met_at_end(phase_outcomes(s, last_phase), *e.configuration, true);
    if (finished || trials.empty())
        return;
    const std::string where = phase_shown(s, last_phase);
    // The trial limit is told apart from a plain stop only when a configuration is there; without
    // one a single wording covers both.
    if (at_limit)
        flags.push_back({FlagKind::trial_limit, "the run ended at the trial limit (MaxTrials " +
                                                    std::to_string(e.configuration->max_trials) +
                                                    ") in phase " + where +
                                                    " before it met its criterion"});
    else if (e.configuration)
        flags.push_back(
            {FlagKind::run_stopped,
             "the run stopped in phase " + where +
                 " before it met its criterion, neither by F6 nor at the trial limit (" +
                 std::to_string(trials.size()) + " of " +
                 std::to_string(e.configuration->max_trials) +
                 " trials): a crash or a power loss?"});
    else
        flags.push_back({FlagKind::run_stopped,
                         "the run stopped in phase " + where +
                             " before its last phase ended, not by F6 (the events file gives no "
                             "configuration to tell the trial limit from a stop)"});
}

// How the run ended, from the data file alone: only whether it reached extinction.
static void run_end_flags_from_data(const AnalysedSubject &s, std::vector<QualityFlag> &flags) {
    const std::vector<Trial> &trials = s.subject.trials;
    // An empty data file is flagged as having no trial elsewhere, so no end-of-run flag is added
    // here.
    if (trials.empty())
        return;
    const int last_phase = trials.back().phase + 1;
    // Only a label starting with 'E' (EXT) counts as the last phase; with NumReversals unknown the
    // label is PRC or REV, so such a run is always flagged.
    if (phase_row_label(last_phase, s.subject.num_reversals)[0] == 'E')
        return;
    flags.push_back({FlagKind::run_ended_early, "the run ended in phase " +
                                                    phase_shown(s, last_phase) +
                                                    " before the last phase (no events file to "
                                                    "tell the trial limit, F6 or a stop)"});
}

// `count` of `noun` ("frame"), with an s where it is not one.
static std::string counted(long count, const std::string &noun) {
    // Zero and counts above one take the plural: 0 gives "0 frames", 1 gives "1 frame".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The trigger codes that failed, and those written late.
static void trigger_flags(const EventsTriggers &triggers, std::vector<QualityFlag> &flags) {
    if (triggers.failed > 0) {
        // The total counts codes sent, shortened, failed and only logged, so the message gives the
        // failed share of every code that came due.
        const long codes = triggers.sent + triggers.shortened + triggers.failed + triggers.logged;
        flags.push_back({FlagKind::triggers_failed,
                         std::to_string(triggers.failed) + " of " + std::to_string(codes) +
                             " EEG trigger codes failed to go out (the first on the " +
                             triggers.first_failed_event + " row at " +
                             triggers.first_failed_onset + " s): the EEG lacks those markers"});
    }
    const std::optional<TriggerDelays> delays = trigger_delays(triggers);
    // Lateness is looked at only when some code has a trigger_onset.
    if (delays && delays->late > 0) {
        char text[240];
        snprintf(text, sizeof text,
                 "%zu of %zu EEG trigger codes went out later than %g ms after their onsets (the "
                 "largest %.3f ms after): those markers lag their events in the EEG",
                 delays->late, delays->codes, TRIGGER_LATE_AFTER_MS, delays->largest_ms);
        flags.push_back({FlagKind::triggers_late, text});
    }
}

// How the frames came on the display: missed refreshes, the priority, the start-up
// refresh check, a compositor, onsets without Present; only what the events file and its
// sidecar say.
static void display_flags(const EventsDisplay &d, std::vector<QualityFlag> &flags) {
    // The threshold is 1, so a single missed frame raises the flag.
    if (d.missed >= MISSED_FRAMES_FLAGGED)
        flags.push_back({FlagKind::frames_missed,
                         std::to_string(d.missed) + " of " + counted(d.frames, "frame") +
                             " missed their refresh (came on a later one than asked for), " +
                             (d.missed_pictures == 0 ? std::string("none of them a picture")
                              : d.missed_pictures == 1
                                  ? std::string("1 of them a picture")
                                  : std::to_string(d.missed_pictures) + " of them pictures")});
    // A prefix test: any priority text that begins with "normal" counts as not raised.
    if (d.scheduling_priority.rfind("normal", 0) == 0)
        flags.push_back({FlagKind::priority_normal,
                         "the run's scheduling priority was not raised (\"" +
                             d.scheduling_priority +
                             "\"): a busy machine can hold up its frames and its reading of keys"});
    if (d.refresh_regular == false) {
        char measured[80] = "";
        // The measured interval and SD are quoted only when both are known; otherwise the message
        // gives only the limits.
        if (d.refresh_interval_ms && d.refresh_sd_ms)
            snprintf(measured, sizeof measured, "%.3f ms, SD %.3f ms; ", *d.refresh_interval_ms,
                     *d.refresh_sd_ms);
        char text[320];
        snprintf(text, sizeof text,
                 "the start-up check found the refresh irregular (%san SD above %g ms or an "
                 "interval more than %.0f %% off is irregular): variable refresh or a virtual "
                 "display?",
                 measured, REFRESH_IRREGULAR_SD_MS, REFRESH_IRREGULAR_SHARE * 100);
        flags.push_back({FlagKind::refresh_irregular, text});
    }
    if (d.composited == true)
        flags.push_back({FlagKind::composited,
                         "a compositing manager owned the screen: the onsets are when it took each "
                         "frame, not when the monitor showed it"});
    // Either a sidecar that says Present was not used or any frame timed by XSync raises the flag;
    // the wording then quotes whichever of the two applies, the XSync count first.
    if (d.present_used == false || d.xsync_frames > 0)
        flags.push_back(
            {FlagKind::without_present,
             "frames were shown without X Present (" +
                 (d.xsync_frames > 0 ? std::to_string(d.xsync_frames) + " of " +
                                           counted(d.frames, "frame") + " with onsets from XSync"
                                     : std::string("the sidecar's PresentUsed is false")) +
                 "): the onsets are when the X server took each frame, not the monitor's "
                 "refresh"});
}

// The flags are appended in FlagKind's order, which the header promises to callers.
std::vector<QualityFlag> quality_flags(const AnalysedSubject &s) {
    std::vector<QualityFlag> flags;
    const Subject &subject = s.subject;
    if (subject.summary_check == SummaryCheck::differs)
        flags.push_back(
            {FlagKind::summary_differs, "its summary file differs from the summary its data give"});
    if (subject.summary_check == SummaryCheck::missing)
        flags.push_back({FlagKind::summary_missing,
                         "no summary file beside the data (the program writes it when a run "
                         "ends; was it copied?)"});
    const long trials = static_cast<long>(subject.trials.size());
    long presses = 0;
    const double median = press_median(subject, presses);
    // These are exclusive: a file without trials gets only no_trials, and the never/always tests
    // run only when there are trials.
    if (trials == 0)
        flags.push_back({FlagKind::no_trials, "the data file holds no trial"});
    else if (presses == 0)
        flags.push_back({FlagKind::never_pressed, "never pressed: no press on any of " +
                                                      std::to_string(trials) + " trials"});
    else if (presses == trials)
        flags.push_back({FlagKind::always_pressed, "pressed on every trial (" +
                                                       std::to_string(trials) + " of " +
                                                       std::to_string(trials) + ")"});
    // `presses > 0` keeps the 0 that press_median returns for no presses from reading as an
    // anticipation.
    if (presses > 0 && median < ANTICIPATION_BELOW_MS) {
        char text[160];
        snprintf(text, sizeof text,
                 "median response time of its presses %g ms, below %.0f ms: anticipation?", median,
                 ANTICIPATION_BELOW_MS);
        flags.push_back({FlagKind::anticipation, text});
    }
    // With an events file present, the reason the run ended comes from its F6, limit and
    // configuration data; without one, only the data file's last phase is used.
    if (s.events.present)
        run_end_flags_from_events(s, flags);
    else
        run_end_flags_from_data(s, flags);
    for (const PhaseMeasures &phase : s.measures.phases) {
        const Tally &t = phase.tally;
        // Correct practice trials are the trials less both error kinds: 10 trials with 3
        // commission and 2 omission errors leave 5, and 5 ≤ 0.5 × 10 flags "50 %".
        if (phase.label[0] == 'P' && t.trials > 0 &&
            t.trials - t.commission_errors - t.omission_errors <= CHANCE_ACCURACY * t.trials) {
            long correct = t.trials - t.commission_errors - t.omission_errors;
            flags.push_back({FlagKind::practice_at_chance,
                             "no learning in practice: " + std::to_string(correct) + " of " +
                                 std::to_string(t.trials) + " correct (" +
                                 percent(correct, t.trials) + "), at chance or below"});
        }
    }
    if (subject.last_line_cut)
        flags.push_back(
            {FlagKind::data_cut_short, "the data file's last line was cut short (a power loss?)"});
    if (!s.events_problem.empty())
        flags.push_back(
            {FlagKind::events_left_out, "its events file was left out: " + s.events_problem});
    // The trigger and display flags are always looked at; they add nothing when the events data
    // hold no such problems.
    trigger_flags(s.events.triggers, flags);
    display_flags(s.events.display, flags);
    return flags;
}

std::optional<TriggerDelays> trigger_delays(const EventsTriggers &triggers) {
    // Returning early keeps max_element and the median off an empty list.
    if (triggers.delays_ms.empty())
        return std::nullopt;
    TriggerDelays delays;
    delays.codes = triggers.delays_ms.size();
    delays.median_ms = median_of(triggers.delays_ms);
    delays.largest_ms = *std::max_element(triggers.delays_ms.begin(), triggers.delays_ms.end());
    // The test is strictly greater than the threshold, so a code exactly 1 ms after its onset is
    // not late.
    delays.late =
        static_cast<size_t>(std::count_if(triggers.delays_ms.begin(), triggers.delays_ms.end(),
                                          [](double ms) { return ms > TRIGGER_LATE_AFTER_MS; }));
    return delays;
}

std::string quality_thresholds_text() {
    char text[2400];
    // The arguments follow the order of the format's fields, and MISSED_FRAMES_FLAGGED, a long,
    // needs the %ld, so a threshold change here stays in step with the constants the flags
    // themselves use.
    snprintf(text, sizeof text,
             "A subject is listed when any of these holds: its summary file differs from the "
             "summary its data give, or is missing; it has no trial, pressed on no trial, or "
             "on every trial; the median response time of its presses is below %.0f ms "
             "(anticipation); F6 ended a phase (held at a trial's start) or the run (in a "
             "response window), or the run ended at the trial limit (MaxTrials) or stopped "
             "before its last phase ended, rather than every phase ending by the criterion "
             "(told by the events file and its sidecar's configuration; without an events "
             "file the data show only a run that ended before its last phase, not why, and "
             "not a phase F6 cut short); its practice accuracy is %.0f %% or below (chance); "
             "its data file's last line was cut short; its events file was left out; an EEG "
             "trigger code failed to go out (the events file's trigger column says failed) or "
             "went out more than %g ms after its onset; and, from the events file and its "
             "sidecar: %ld or more frames missed their refresh (came on a later one than asked "
             "for), the run's scheduling priority was not raised, the start-up check found the "
             "refresh irregular (an interval SD above %g ms, or an interval more than %.0f %% "
             "off the mean), a compositing manager owned the screen, or frames were shown "
             "without X Present (onsets from XSync). A subject without any of these is not "
             "listed.",
             ANTICIPATION_BELOW_MS, CHANCE_ACCURACY * 100, TRIGGER_LATE_AFTER_MS,
             MISSED_FRAMES_FLAGGED, REFRESH_IRREGULAR_SD_MS, REFRESH_IRREGULAR_SHARE * 100);
    return text;
}
