// Building the report's document: the words, tables and figures of each section from
// the analysed subjects and the run. Every text is UTF-8 here: identifiers are read as
// ISO 8859-1 (as the program writes them), paths and messages as UTF-8 where they are.
#include "analyse/report/report_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "analyse/measures/data_quality.h"
#include "analyse/measures/figure_data.h"
#include "analyse/measures/response_windows.h"
#include "analyse/output/text_utf8.h"
#include "analyse/report/eeg_page.h"

using report::Block;
using report::BlockKind;
using report::Document;
using report::Table;

namespace {

// Subjects named in a list before "and N more".
constexpr size_t NAMED_UP_TO = 10;
// Trials since the phase began that the table of the aligned accuracy shows.
constexpr int ALIGNED_TABLE_TRIALS = 10;
// With more phases than this the subjects table gives trials to criterion in one column.
constexpr size_t PHASE_COLUMNS_UP_TO = 9;

// Written straight after "d" in the sensitivity headers and the subjects paragraph. It is kept as
// a separate constant because the headers are built by concatenation rather than as one literal.
const char PRIME[] = "\u2032";

// Whether `text` shows a phase label: PRC, REV, TEX or EXT as a word of its own.
bool shows_phase_labels(const std::string &text) {
    // The char is cast to unsigned char before std::isalnum, because ISO 8859-1 bytes above 127
    // would otherwise arrive as negative values, which isalnum does not accept.
    auto letter_or_digit = [](char c) { return std::isalnum(static_cast<unsigned char>(c)); };
    // Every occurrence of each label is checked, and the search resumes one past it. In "PREVIEW
    // REV 2" the embedded match at 1 is rejected ('P' before it) and the one at 8 is accepted.
    // "REVERSAL" and "REV1" never count, because a letter or digit touches the label.
    for (const char *label : {"PRC", "REV", "TEX", "EXT"})
        for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
            if ((at == 0 || !letter_or_digit(text[at - 1])) &&
                (at + 3 == text.size() || !letter_or_digit(text[at + 3])))
                return true;
    // Empty text, as on page breaks and bare figure blocks, always gives false here.
    return false;
}

// Adds blocks to a document, each marked where it shows phase labels.
struct Builder {
    // Table, figure and learning-curve blocks point into the document's lists by position. Blocks
    // and list entries therefore have to be pushed in step, in the order the sections are built.
    Document document;
    // Text blocks index no list, so their index stays 0. The level matters only to headings; every
    // other kind keeps the default 1.
    void add(BlockKind kind, const std::string &text = "", int level = 1) {
        document.blocks.push_back({kind, text, 0, level, shows_phase_labels(text)});
    }
    // A table is marked as showing phase labels when any header cell or body cell shows one. A
    // single labelled cell makes its whole table flagged.
    void add_table(Table table) {
        bool labels = false;
        for (const std::string &cell : table.header)
            labels = labels || shows_phase_labels(cell);
        for (const std::vector<std::string> &row : table.rows)
            for (const std::string &cell : row)
                labels = labels || shows_phase_labels(cell);
        // The block takes the table's position before the table is pushed. Block and table stay
        // paired only because the push follows; swapping the two lines would point every table
        // block one entry too far.
        document.blocks.push_back({BlockKind::table, "", document.tables.size(), 1, labels});
        document.tables.push_back(std::move(table));
    }
    // A figure: `index` into its kind's list; `labels`: it names phases.
    void add_figure(BlockKind kind, size_t index, bool labels) {
        // Figures carry no text to scan, so the caller says whether the figure names phases.
        document.blocks.push_back({kind, "", index, 1, labels});
    }
};

// The count is grouped by count_text, so 1 gives "1 trial" and 1200 gives "1,200 trials". Zero
// takes the plural form: "0 subjects".
std::string plural(long count, const char *one, const char *many) {
    return count_text(count) + " " + (count == 1 ? one : many);
}

// "A, B and 3 more" for the identifiers `ids`.
std::string named(const std::vector<std::string> &ids) {
    // An empty list gives an empty string, with no "and" part.
    std::string text;
    // At most NAMED_UP_TO identifiers are written, each converted from ISO 8859-1 to UTF-8 and
    // separated by ", ".
    for (size_t i = 0; i < ids.size() && i < NAMED_UP_TO; ++i)
        text += (i == 0 ? "" : ", ") + latin1_to_utf8(ids[i]);
    // With 13 identifiers the first ten are named, followed by " and 3 more". With exactly ten,
    // nothing is added.
    if (ids.size() > NAMED_UP_TO)
        text += " and " + count_text(static_cast<long>(ids.size() - NAMED_UP_TO)) + " more";
    return text;
}

// "2026-12-15 17:43:56 UTC" from the sidecar's "2026-12-15T17:43:56.123456Z".
std::string shown_time(const std::string &iso) {
    // Relies on the fixed ISO layout: the date is the first ten characters and the time the eight
    // starting at position 11. The fraction of a second and the zone letter are dropped.
    return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

// Numbers are written with std::to_string, without thousands separators. The whole text also
// serves as the key that groups subjects sharing a configuration in windows_seen, so equal
// configurations must give equal text.
std::string configuration_text(const EventsConfiguration &c) {
    return "TrialDuration1 " + std::to_string(c.trial_duration_1) + " ms, TrialDuration2 " +
           std::to_string(c.trial_duration_2) + " ms, MaxTrials " + std::to_string(c.max_trials) +
           ", NumReversals " + std::to_string(c.num_reversals) + ", Criteria " +
           std::to_string(c.criterion_correct) + " of " + std::to_string(c.criterion_window);
}

// ---- the study ----

void inputs_table(Builder &b, const StudyRun &run) {
    // The initialisers follow Table's field order: header, widths, numeric, wraps, rows. The data
    // column is six times as wide and wraps its long text, while the file count is right-aligned
    // and cut short instead.
    Table table{{"Data given", "Data files"}, {6, 1}, {false, true}, {true, false}, {}};
    for (const auto &[data, files] : run.inputs)
        table.rows.push_back({utf8_or_latin1(data), count_text(static_cast<long>(files))});
    b.add_table(std::move(table));
}

// Lists the subjects under each NumReversals and says where the value was found: the trial data,
// the events file, or nowhere.
void layouts_seen(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    // Kind 0 means the trial data state NumReversals, 1 means only the events file's configuration
    // does, and 2 means neither; kind 2 always uses 0 as its count. The map's ordering prints all
    // kind-0 lines first, each kind by rising NumReversals.
    std::map<std::pair<int, int>, std::vector<std::string>> layouts; // (kind, NumReversals)
    for (const AnalysedSubject &s : subjects) {
        // The subject's own stated value takes precedence over the events file, which is consulted
        // only when the data say nothing.
        if (s.subject.num_reversals)
            layouts[{0, *s.subject.num_reversals}].push_back(s.subject.id);
        else if (s.events.configuration)
            layouts[{1, s.events.configuration->num_reversals}].push_back(s.subject.id);
        else
            layouts[{2, 0}].push_back(s.subject.id);
    }
    b.add(BlockKind::heading, "Phase layouts", 2);
    for (const auto &[key, ids] : layouts) {
        // For kinds 0 and 1 the phase count is NumReversals + 4, clamped at zero, so NumReversals
        // 2 reads "NumReversals 2 (6 phases)".
        const auto [kind, n] = key;
        std::string what =
            kind == 2 ? "NumReversals not stated (no practice extinction or extinction reached, "
                        "no events file)"
                      : "NumReversals " + std::to_string(n) + " (" +
                            plural(std::max(0, n + 4), "phase", "phases") +
                            (kind == 1 ? "; from the events file, extinction not reached)" : ")");
        // This counts the subjects in the group; their identifiers are added only under the
        // condition below.
        std::string who = plural(static_cast<long>(ids.size()), "subject", "subjects");
        // For kind 0 the names are listed only when there are at most ten subjects. For kinds 1
        // and 2 they are always listed, though named() itself still stops at ten and appends "and
        // N more".
        b.add(BlockKind::item,
              what + ": " + who +
                  (ids.size() <= NAMED_UP_TO || kind != 0 ? " (" + named(ids) + ")" : ""));
    }
}

// "a window of 800 ms", or of DUR's whole seconds "a window of 1,000 to 1,999 ms".
std::string window_text(int ms) {
    // The milliseconds are grouped, so 1500 gives "a window of 1,500 ms".
    return "a window of " + count_text(ms) + " ms";
}
// A DUR in whole seconds stands for a thousand possible milliseconds, so DUR 1 gives "1,000 to
// 1,999 ms" and DUR 0 the open "under 1,000 ms". The bounds are computed in long.
std::string dur_window_text(int dur) {
    return dur == 0 ? "a window under 1,000 ms"
                    : "a window of " + count_text(dur * 1000L) + " to " +
                          count_text(dur * 1000L + 999) + " ms";
}

// The trials and subjects of each response window: in milliseconds where the subject's
// events file gives the configuration in force, else by DUR's whole seconds, and said
// which.
void windows_seen(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    // The subjects are held in a set, so a subject with many trials in one window is counted once
    // under that window.
    struct Seen {
        long trials = 0;
        std::set<std::string> subjects;
    };
    // by_ms is keyed by a window in milliseconds; by_dur by the trial's DUR in seconds, used for
    // subjects whose windows come from DUR.
    std::map<int, Seen> by_ms, by_dur;           // a window in ms; DUR without a configuration
    // Keyed by the configuration's pair of windows, for trials whose DUR and RT could not settle
    // which of the two applied.
    std::map<std::pair<int, int>, Seen> unknown; // the configured windows, when not told
    // Maps a configuration's text to the subjects whose events files give it.
    std::map<std::string, std::vector<std::string>> configurations;
    for (const AnalysedSubject &s : subjects) {
        // The windows are worked out once per subject; windows.ms runs parallel to the subject's
        // trials.
        const TrialWindows windows = trial_windows(s);
        for (size_t i = 0; i < s.subject.trials.size(); ++i) {
            // For a subject whose source is DUR, every trial goes under its own DUR. Otherwise a
            // trial with a known window goes under that window, and one without goes under the
            // configured pair. operator[] creates an empty Seen on first use.
            Seen &seen = windows.source == WindowSource::dur
                             ? by_dur[s.subject.trials[i].duration_s]
                         : windows.ms[i] ? by_ms[*windows.ms[i]]
                                         : unknown[{windows.window_1_ms, windows.window_2_ms}];
            ++seen.trials;
            seen.subjects.insert(s.subject.id);
        }
        if (s.events.configuration)
            configurations[configuration_text(*s.events.configuration)].push_back(s.subject.id);
    }
    // Gives, for example, "12 trials of 2 subjects".
    auto counts = [](const Seen &seen) {
        return plural(seen.trials, "trial", "trials") + " of " +
               plural(static_cast<long>(seen.subjects.size()), "subject", "subjects");
    };
    b.add(BlockKind::heading, "Response windows", 2);
    // The three kinds of window are listed in a fixed order (known milliseconds, undecided pairs,
    // then DUR-only), each kind in ascending key order.
    for (const auto &[ms, seen] : by_ms)
        b.add(BlockKind::item,
              window_text(ms) + " (the configuration in the events file): " + counts(seen));
    // pair.first is the configuration's first window and pair.second its second; only the first
    // gets the "a window of" wording.
    for (const auto &[pair, seen] : unknown)
        b.add(BlockKind::item, window_text(pair.first) + " or " + count_text(pair.second) +
                                   " ms (the configuration's two windows; the trial's DUR and RT "
                                   "fit both, or neither): " +
                                   counts(seen));
    // DUR is shown as the plain integer, and its range in grouped milliseconds.
    for (const auto &[dur, seen] : by_dur)
        b.add(BlockKind::item, "DUR " + std::to_string(dur) + ", " + dur_window_text(dur) +
                                   " (whole seconds only: no events file gives the "
                                   "configuration): " +
                                   counts(seen));
    // Reached only when no subject has any trial, including when there are no subjects at all.
    if (by_ms.empty() && unknown.empty() && by_dur.empty())
        b.add(BlockKind::item, "no trials");
    // Identical configurations are listed once with their subject count, in the map's text order.
    for (const auto &[text, ids] : configurations)
        b.add(BlockKind::item, "Configuration in the events files: " + text + ": " +
                                   plural(static_cast<long>(ids.size()), "subject", "subjects"));
}

// Gives the date range of the runs from the events files' first-frame times; the trial data
// themselves carry no dates.
void sessions_seen(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    std::vector<std::string> times;
    // Subjects without an events file, or with an empty first-frame time, add nothing to the
    // range.
    for (const AnalysedSubject &s : subjects)
        if (!s.events.first_frame_time.empty())
            times.push_back(s.events.first_frame_time);
    b.add(BlockKind::heading, "Sessions", 2);
    if (times.empty()) {
        b.add(BlockKind::paragraph, "The trial data files hold no dates, and no subject has an "
                                    "events file that gives one.");
        return;
    }
    // Timestamps of the same fixed ISO layout sort as text in time order, so front() and back()
    // are the earliest and latest runs.
    std::sort(times.begin(), times.end());
    // With one time the range collapses to "On ...". The sentence also says how many of the
    // subjects contributed a time, for example "3 of 5 subjects".
    b.add(BlockKind::paragraph,
          (times.size() == 1
               ? "On " + shown_time(times.front())
               : "From " + shown_time(times.front()) + " to " + shown_time(times.back())) +
              ": the first frames of the runs, from the events files of " +
              count_text(static_cast<long>(times.size())) + " of " +
              plural(static_cast<long>(subjects.size()), "subject", "subjects") + ".");
}

// Writes the report's opening: title, inputs, counts, left-out files, warnings, then the layouts,
// windows and sessions, in that order.
void study_section(Builder &b, const std::vector<AnalysedSubject> &subjects, const StudyRun &run,
                   bool subject_pages) {
    // The title comes from the document's title, which build_report sets before calling here.
    b.add(BlockKind::title, b.document.title);
    b.add(BlockKind::paragraph,
          "Written by torvex-analyse from the trial data files below (each <id>data.txt with "
          "the summary and the events file beside it). Every figure and table counts the "
          "subjects analysed.");
    b.add(BlockKind::heading, "The study");
    inputs_table(b, run);
    b.add(BlockKind::paragraph,
          plural(static_cast<long>(subjects.size()), "subject", "subjects") + " analysed, " +
              count_text(static_cast<long>(run.left_out_ids.size())) + " left out.");
    // SUBJECT_PAGES_UP_TO is the same limit build_report uses to decide subject_pages, so this
    // note appears exactly when the per-subject pages are dropped.
    if (!subject_pages)
        b.add(BlockKind::paragraph, "The pages of each subject are left out: the study has " +
                                        count_text(static_cast<long>(subjects.size())) +
                                        " subjects, more than " + count_text(SUBJECT_PAGES_UP_TO) +
                                        " (--report-all-subjects adds them).");
    // The heading appears only when something was left out; each reason is one list item.
    if (!run.left_out.empty()) {
        b.add(BlockKind::heading, "Left out", 2);
        for (const std::string &reason : run.left_out)
            b.add(BlockKind::item, utf8_or_latin1(reason));
    }
    // Warnings are gathered in subject order and shown as written, with no de-duplication.
    std::vector<std::string> warnings;
    for (const AnalysedSubject &s : subjects)
        warnings.insert(warnings.end(), s.subject.warnings.begin(), s.subject.warnings.end());
    // The heading appears only when at least one subject has a warning.
    if (!warnings.empty()) {
        b.add(BlockKind::heading, "Warnings (the subjects are analysed)", 2);
        for (const std::string &warning : warnings)
            b.add(BlockKind::item, utf8_or_latin1(warning));
    }
    // These three subsections close the study section in this order.
    layouts_seen(b, subjects);
    windows_seen(b, subjects);
    sessions_seen(b, subjects);
}

// ---- data quality ----

// Milliseconds to three places (microseconds).
std::string milliseconds_text(double ms) {
    // The value is formatted with three decimals, so 1.23456 gives "1.235". snprintf cuts anything
    // longer than the buffer instead of overrunning it.
    char text[32];
    // Three decimals of a millisecond are whole microseconds.
    snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// The EEG trigger codes of each subject whose events file has them: the port, its device
// and pulse, how many went out, failed, were cut short or went out late, and their delays
// after the onsets.
void trigger_table(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    // The header is built at run time from TRIGGER_LATE_AFTER_MS with %g. With a threshold of 5 it
    // would read "Late (> 5 ms)", held together by non-breaking spaces.
    char late[48];
    // no break inside the bracket (U+00A0 between its words)
    snprintf(late, sizeof late, "Late (>\u00a0%g\u00a0ms)", TRIGGER_LATE_AFTER_MS);
    // Ten columns; only Device wraps, while Subject and Port are cut short with "...".
    Table table{{"Subject", "Port", "Device", "Pulse (ms)", "Codes", "Failed", "Shortened", late,
                 "Delay median (ms)", "Delay largest (ms)"},
                {1.2, 0.9, 2, 0.9, 0.9, 0.9, 1.2, 1, 1.3, 1.3},
                {false, false, false, true, true, true, true, true, true, true},
                {false, false, true, false, false, false, false, false, false, false},
                {}};
    // Subjects are visited in their given order, so the table's rows follow it.
    for (const AnalysedSubject &s : subjects) {
        const EventsTriggers &t = s.events.triggers;
        // Subjects whose events file records no trigger codes get no row.
        if (!t.recorded)
            continue;
        // When trigger_delays gives nothing, the Late, median and largest columns all read "n/a".
        const std::optional<TriggerDelays> delays = trigger_delays(t);
        // Codes is the sum of sent, shortened, failed and logged codes. An empty device reads
        // "none" for the dry-run port "log" and "unknown" otherwise; an unknown pulse reads
        // "unknown".
        table.rows.push_back(
            {latin1_to_utf8(s.subject.id), t.port.empty() ? "unknown" : utf8_or_latin1(t.port),
             t.device.empty() ? (t.port == "log" ? "none" : "unknown") : utf8_or_latin1(t.device),
             t.pulse_ms ? count_text(*t.pulse_ms) : "unknown",
             count_text(t.sent + t.shortened + t.failed + t.logged), count_text(t.failed),
             count_text(t.shortened), delays ? count_text(static_cast<long>(delays->late)) : "n/a",
             delays ? milliseconds_text(delays->median_ms) : "n/a",
             delays ? milliseconds_text(delays->largest_ms) : "n/a"});
    }
    // Without a single row there is neither heading, paragraph nor table.
    if (table.rows.empty())
        return;
    // snprintf cuts the text at the buffer's end should the threshold format too long.
    char words[640];
    snprintf(words, sizeof words,
             "The subjects whose events files record EEG trigger codes: the port with its "
             "device and how long each code stayed on the lines (Pulse). A code's delay is its "
             "trigger_onset minus its row's onset: how long after its frame came on the display "
             "(or after the press) its byte was written; every code is meant to go out within "
             "%g ms, and a later one (Late) flags the subject above. Failed: the write failed and "
             "the EEG lacks the marker. Shortened: the next code came while it was still on the "
             "lines, so its pulse was cut short. Port log: a dry run, nothing was sent.",
             TRIGGER_LATE_AFTER_MS);
    b.add(BlockKind::heading, "EEG trigger codes", 2);
    b.add(BlockKind::paragraph, words);
    b.add_table(std::move(table));
}

// The section always starts on a new page, then states the thresholds that quality_flags applies.
void quality_section(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "Data quality");
    b.add(BlockKind::paragraph, quality_thresholds_text());
    // Only the reasons column wraps, so several flags can run to several lines.
    Table table{{"Subject", "Why it needs a look"}, {1, 5}, {false, false}, {false, true}, {}};
    for (const AnalysedSubject &s : subjects) {
        std::string why;
        // One subject's flags are joined with "; "; a subject with no flag keeps an empty string
        // and gets no row.
        for (const QualityFlag &flag : quality_flags(s))
            why += (why.empty() ? "" : "; ") + utf8_or_latin1(flag.text);
        if (!why.empty())
            table.rows.push_back({latin1_to_utf8(s.subject.id), why});
    }
    // Two flagged subjects out of 30 give "2 of 30 subjects need a look:"; one gives "needs".
    b.add(BlockKind::paragraph,
          table.rows.empty()
              ? "No subject needs a look."
              : count_text(static_cast<long>(table.rows.size())) + " of " +
                    plural(static_cast<long>(subjects.size()), "subject", "subjects") +
                    (table.rows.size() == 1 ? " needs" : " need") + " a look:");
    // The table is added only when it has rows; the paragraph above already says so when it has
    // none.
    if (!table.rows.empty())
        b.add_table(std::move(table));
    // The trigger table belongs to this section and is skipped on its own when no subject has
    // triggers.
    trigger_table(b, subjects);
}

// ---- the group ----

std::string proportion_text(double value) {
    // Two decimals, so 0.7461 gives "0.75".
    char text[16];
    snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// One Phase column and then one column per trial since the phase began, 1 to ALIGNED_TABLE_TRIALS.
void aligned_table(Builder &b, const std::vector<AlignedCurve> &curves) {
    Table table{{"Phase"}, {1.3}, {false}, {false}, {}};
    for (int t = 1; t <= ALIGNED_TABLE_TRIALS; ++t) {
        table.header.push_back("trial " + std::to_string(t));
        table.widths.push_back(1);
        table.numeric.push_back(true);
        table.wraps.push_back(true); // the count under the mean where both do not fit
    }
    for (const AlignedCurve &curve : curves) {
        std::vector<std::string> row{curve.name};
        // A cell reads, for example, "0.75 (12)": the mean accuracy and the subjects contributing.
        // A curve shorter than ten trials leaves its remaining cells empty.
        for (int t = 0; t < ALIGNED_TABLE_TRIALS; ++t)
            row.push_back(t < static_cast<int>(curve.points.size())
                              ? proportion_text(curve.points[t].mean) + " (" +
                                    count_text(curve.points[t].subjects) + ")"
                              : "");
        // Rows follow the order of the curves, which is the order aligned_accuracy returns.
        table.rows.push_back(std::move(row));
    }
    b.add_table(std::move(table));
}

// The group section fills the document's group lists and adds the blocks that point at them.
void group_section(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    Document &d = b.document;
    b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "The group");
    // The aligned block's index 0 is not used as a list position (the whole Document::aligned list
    // is one figure), but the list must be filled before rendering.
    d.aligned = aligned_accuracy(subjects);
    b.add(BlockKind::paragraph,
          "Accuracy by trial since each reversal (the REV phases after the first learning "
          "phase, where the two pictures swap roles), and in practice: the mean over the "
          "subjects that reached that trial of that phase, with its 95 % Wilson score "
          "interval; the panel below counts the subjects contributing.");
    // Group figures name phases, so each is flagged for the phase key at the page foot.
    b.add_figure(BlockKind::aligned, 0, true);
    b.add(BlockKind::paragraph, "The same, for the first " + std::to_string(ALIGNED_TABLE_TRIALS) +
                                    " trials: mean accuracy (subjects contributing).");
    aligned_table(b, d.aligned);
    // Document::phases feeds the trials-to-criterion figure added next.
    d.phases = group_phases(subjects);
    b.add_figure(BlockKind::trials_to_criterion, 0, true);
    // The two group dot figures take positions 0 and 1 because this section runs before
    // models_section. The parameter figures are placed later using dot_figures.size(), so they do
    // not collide.
    d.dot_figures.push_back(reversal_errors_figure(subjects));
    b.add_figure(BlockKind::dots, 0, true);
    b.add(BlockKind::paragraph,
          "Perseverative errors: wrong answers to a picture before the subject's first correct "
          "answer to it in the reversal phase; regressive: after it.");
    // The second dot figure, position 1, pairs with the block added next.
    d.dot_figures.push_back(go_times_figure(subjects));
    b.add_figure(BlockKind::dots, 1, true);
}

// ---- the subjects table ----

void subjects_section(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    // The column count is the highest phase number any subject reached. A subject that skipped a
    // phase still leaves a column for it.
    size_t phases = 0;
    for (const AnalysedSubject &s : subjects)
        for (const PhaseMeasures &p : s.measures.phases)
            phases = std::max(phases, static_cast<size_t>(p.phase_index + 1));
    // Up to nine phases get a column each. NumReversals 6, which gives ten phases, folds every
    // phase into one wrapping column.
    const bool phase_columns = phases <= PHASE_COLUMNS_UP_TO;
    // The wraps list starts empty and is filled once every column is known.
    Table table{{"Subject", "Trials", "Phases"}, {11, 4, 4}, {false, true, true}, {}, {}};
    if (phase_columns) {
        for (size_t p = 1; p <= phases; ++p) {
            table.header.push_back("Ph " + std::to_string(p));
            table.widths.push_back(3.2);
            table.numeric.push_back(true);
        }
    } else {
        table.header.push_back("Trials to criterion per phase");
        table.widths.push_back(16);
        table.numeric.push_back(false);
    }
    // Four error columns follow the trials-to-criterion column or columns.
    for (const char *name : {"COM", "OM", "PER", "REG"}) {
        table.header.push_back(name);
        table.widths.push_back(3.4);
        table.numeric.push_back(true);
    }
    // The d′, RT and Summary columns are appended last, in this order.
    table.header.insert(table.header.end(), {std::string("d") + PRIME, "RT", "Summary"});
    table.widths.insert(table.widths.end(), {4.6, 4.2, 5.4});
    table.numeric.insert(table.numeric.end(), {true, true, false});
    // No column wraps by default; the folded column is the one exception.
    table.wraps.assign(table.header.size(), false);
    // Position 3 is the folded column, right after Subject, Trials and Phases.
    if (!phase_columns)
        table.wraps[3] = true;
    // One row per analysed subject, in their given order.
    for (const AnalysedSubject &s : subjects) {
        const Tally &l = s.measures.learning;
        std::vector<std::string> row{latin1_to_utf8(s.subject.id),
                                     count_text(static_cast<long>(s.subject.trials.size())),
                                     std::to_string(s.measures.phases.size())};
        // Sized to the widest subject, so phases a subject never reached stay empty strings: blank
        // in their own columns, "-" in the folded one, as in "12 20 -".
        std::vector<std::string> ttc(phases);
        for (const PhaseMeasures &p : s.measures.phases)
            ttc[static_cast<size_t>(p.phase_index)] = std::to_string(p.tally.trials_to_criterion);
        // Either all phase cells go in as separate columns or one joined string does, matching the
        // header built above.
        if (phase_columns) {
            row.insert(row.end(), ttc.begin(), ttc.end());
        } else {
            std::string joined;
            for (size_t p = 0; p < ttc.size(); ++p)
                joined += (p == 0 ? "" : " ") + (ttc[p].empty() ? "-" : ttc[p]);
            row.push_back(joined);
        }
        // PER and REG read "n/a" for a subject without a reversal phase, since both count errors
        // made in one.
        row.insert(row.end(),
                   {std::to_string(l.commission_errors), std::to_string(l.omission_errors),
                    l.has_reversal_phase ? std::to_string(l.perseverative_errors) : "n/a",
                    l.has_reversal_phase ? std::to_string(l.regressive_errors) : "n/a",
                    d_prime_text(l), median_time_text(l),
                    summary_check_text(s.subject.summary_check)});
        table.rows.push_back(std::move(row));
    }
    // The subjects table always begins a page.
    b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "Subjects");
    b.add(BlockKind::paragraph,
          std::string("Every subject analysed. Ph k: trials to criterion in phase k (numbered as "
                      "the summary's rows: 1 practice, 2 the first learning phase, then the "
                      "reversal phases, practice extinction and extinction), empty where the "
                      "phase was not reached. Over the learning phases (practice and the "
                      "reversal phases together): COM commission and OM omission errors, PER "
                      "perseverative and REG regressive errors, d") +
              PRIME +
              ", RT the median response time (ms) of correct go trials. Summary: the summary "
              "file against the summary its data give.");
    b.add_table(std::move(table));
}

// ---- the learning models ----

// A fitted value to three significant digits, or n/a when it is not a number.
std::string fitted_text(double value, const char *format = "%.3g") {
    // NaN and infinite values both read "n/a".
    if (!std::isfinite(value))
        return "n/a";
    // The default %.3g keeps three significant digits: 0.42137 gives "0.421" and 1234.5 gives
    // "1.23e+03". Callers pass "%.1f" and similar for fixed decimals.
    char text[40];
    snprintf(text, sizeof text, format, value);
    return text;
}

// "alpha 0.42, beta 5.1" for the parameters of `fit`.
std::string parameters_text(const models::ModelFit &fit) {
    // The model's traits supply the names; fit.parameters is indexed in the same order.
    const std::vector<models::ParameterTraits> &parameter_traits =
        models::model_traits(fit.kind).parameters;
    std::string text;
    // A zero-parameter model gives an empty string.
    for (size_t p = 0; p < parameter_traits.size(); ++p)
        text += (p == 0 ? "" : ", ") + std::string(parameter_traits[p].name) + " " +
                fitted_text(fit.parameters[p]);
    return text;
}

// "beta, lapse" for the parameters of `fit` on a bound, or "none".
std::string bounds_text(const models::ModelFit &fit) {
    // at_bound runs parallel to the model's parameters, so position p names the same parameter in
    // the traits.
    std::string text;
    // Only flagged parameters are named, joined by ", ".
    for (size_t p = 0; p < fit.at_bound.size(); ++p)
        if (fit.at_bound[p])
            text += (text.empty() ? "" : ", ") +
                    std::string(models::model_traits(fit.kind).parameters[p].name);
    return text.empty() ? "none" : text;
}

void comparison_table(Builder &b, const StudyModels &m) {
    // With a group fit, a seventh column shows each model's iBIC.
    const models::StudyGroupFit *group = m.group ? &*m.group : nullptr;
    Table table{
        {"Model", "Parameters", "Subjects", "Summed BIC", "Best fitted", "Likelihood per trial"},
        {2.2, 5, 2, 2.6, 2.2, 2.8},
        {false, false, true, true, true, true},
        {false, true, false, false, false, false},
        {}};
    // Header, width, alignment and wrap are pushed together so the four lists stay the same
    // length.
    if (group) {
        table.header.push_back("iBIC");
        table.widths.push_back(2.6);
        table.numeric.push_back(true);
        table.wraps.push_back(false);
    }
    // Row i of the comparison is paired with group->fits[i] below, so both lists have to be in the
    // same model order.
    const std::vector<models::ModelComparison> comparison = models::compare_models(m.kinds, m.fits);
    for (size_t i = 0; i < comparison.size(); ++i) {
        const models::ModelComparison &c = comparison[i];
        const models::ModelTraits &traits = models::model_traits(c.kind);
        std::string names;
        for (const models::ParameterTraits &p : traits.parameters)
            names += (names.empty() ? "" : ", ") + std::string(p.name);
        // The Parameters column lists the names only and wraps; their values are on the subject
        // pages and in the parameter table.
        table.rows.push_back({traits.name, names, count_text(c.fitted),
                              fitted_text(c.summed_bic, "%.1f"), count_text(c.best),
                              fitted_text(c.mean_per_trial, "%.3f")});
        // The model whose index equals group->preferred is marked "(least)"; a negative preferred
        // marks none.
        if (group)
            table.rows.back().push_back(
                fitted_text(group->fits[i].ibic, "%.1f") +
                (group->preferred == static_cast<int>(i) ? " (least)" : ""));
    }
    b.add_table(std::move(table));
}

// The values of parameter `p` of model `m` (index into the fits) over the subjects
// fitted, and whether each sits on a bound.
std::vector<double> fitted_values(const StudyModels &study, size_t m, size_t p,
                                  std::vector<bool> &at_bound) {
    // values and at_bound are filled in step, one entry per subject with a best fit.
    std::vector<double> values;
    at_bound.clear();
    for (const models::SubjectFits &subject : study.fits) {
        // A subject with no best fit (best below zero) adds nothing, so the lists can be shorter
        // than the study's subjects.
        if (subject.best < 0)
            continue; // no trials
        // m indexes the subject's fits in the study's model order, and p that model's parameters.
        values.push_back(subject.fits[m].parameters[p]);
        at_bound.push_back(subject.fits[m].at_bound[p]);
    }
    return values;
}

// The group estimates (MAPs) of parameter `p` of model `m` over the subjects fitted.
std::vector<double> group_values(const StudyModels &study, size_t m, size_t p) {
    // Only subjects with trials contribute, so this can be shorter than the individual values
    // beside it.
    std::vector<double> values;
    // study.group has to be set; parameter_distributions calls this only when it is.
    for (const models::SubjectMap &map : study.group->fits[m].subjects)
        if (map.trials > 0)
            values.push_back(map.parameters[p]);
    return values;
}

// The three scales the parameters are shown on, each a figure of its own.
enum class ParameterScale { probability, log_scale, weight };
// Picks which of the three figures a parameter is drawn in.
ParameterScale scale_of(const models::ParameterTraits &p) {
    // The log-scale flag wins over the bounds.
    if (p.log_scale)
        return ParameterScale::log_scale;
    // Bounds inside [0, 1] make a probability. Anything reaching outside, such as -5 to 5, counts
    // as a weight.
    return p.lower >= 0 && p.upper <= 1 ? ParameterScale::probability : ParameterScale::weight;
}

//  scale                         title                                  value axis
const struct {
    // The entries are indexed by static_cast<size_t>(scale), so their order has to match the
    // ParameterScale enum.
    ParameterScale scale;
    const char *title;
    const char *axis;
} PARAMETER_FIGURES[] = {
    {ParameterScale::probability, "Learning rates and lapses over subjects", "Fitted value"},
    {ParameterScale::log_scale, "Inverse temperatures and sensitivities over subjects",
     "log10 of the fitted value"},
    {ParameterScale::weight, "Biases and perseveration weights over subjects", "Fitted value"},
};

// Each parameter of every model over the subjects: a table of medians and ranges, and
// the dot figures, one per scale.
void parameter_distributions(Builder &b, const StudyModels &study) {
    // One row per model and parameter, in the models' order. Only the two name columns are
    // left-aligned.
    Table table{{"Model", "Parameter", "Median", "Lowest", "Highest", "At a bound"},
                {2.2, 3, 2, 2, 2, 2},
                {false, false, true, true, true, true},
                std::vector<bool>(6, false),
                {}};
    // One figure per scale is built even if unused; empty ones are dropped at the end.
    std::vector<DotFigure> figures;
    const bool group = study.group.has_value();
    // The legend names are set only with a group fit, when each parameter gets a second column of
    // group estimates.
    for (const auto &f : PARAMETER_FIGURES)
        figures.push_back({f.title,
                           f.axis,
                           group ? std::vector<std::string>{"Individual fit", "Group fit"}
                                 : std::vector<std::string>{},
                           {},
                           "Model and parameter",
                           0.1});
    // Every parameter of every model produces one table row and one or two figure columns.
    for (size_t m = 0; m < study.kinds.size(); ++m) {
        const models::ModelTraits &traits = models::model_traits(study.kinds[m]);
        for (size_t p = 0; p < traits.parameters.size(); ++p) {
            std::vector<bool> at_bound;
            std::vector<double> values = fitted_values(study, m, p, at_bound);
            const bool any = !values.empty();
            // On an empty list both iterators are end(); they are dereferenced only when `any` is
            // true.
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            // The median, lowest and highest values read "n/a" when no subject was fitted. The
            // at-bound count is then 0.
            table.rows.push_back({traits.name, traits.parameters[p].name,
                                  any ? fitted_text(median_of(values)) : "n/a",
                                  any ? fitted_text(*low) : "n/a", any ? fitted_text(*high) : "n/a",
                                  count_text(std::count(at_bound.begin(), at_bound.end(), true))});
            // Chosen from the parameter's own traits, so one model's parameters can land in
            // different figures.
            const ParameterScale scale = scale_of(traits.parameters[p]);
            std::vector<double> estimates =
                group ? group_values(study, m, p) : std::vector<double>{};
            // The log10 is taken after the table row is written, so the table keeps natural values
            // and only the figure columns are on the log scale.
            if (scale == ParameterScale::log_scale)
                for (std::vector<double> *series : {&values, &estimates})
                    for (double &v : *series)
                        v = std::log10(v);
            // The model and parameter names are separated by a line break in the column's label.
            const std::string name = std::string(traits.name) + "\n" + traits.parameters[p].name;
            // Individual columns take 0 and carry their at-bound marks; the group column beside it
            // takes 1 and carries none.
            figures[static_cast<size_t>(scale)].columns.push_back({name, 0, values, at_bound});
            if (group)
                figures[static_cast<size_t>(scale)].columns.push_back(
                    {name + " (group)", 1, estimates, {}});
        }
    }
    // The table comes before the figures in the document's flow.
    b.add_table(std::move(table));
    for (DotFigure &figure : figures) {
        // A scale with no parameter, for example no log-scale parameter in any model, adds no
        // figure.
        if (figure.columns.empty())
            continue;
        // The block's index is the figure's position before the push, continuing after the group
        // section's two dot figures.
        b.add_figure(BlockKind::dots, b.document.dot_figures.size(), false);
        b.document.dot_figures.push_back(std::move(figure));
    }
}

// The median of `values`, or NaN when there are none.
double median_or_nan(std::vector<double> values) {
    // The empty case gives NaN, which fitted_text then shows as "n/a".
    return values.empty() ? std::nan("") : median_of(values);
}

// "rw settled in 7 iterations, gng ..." for the group fits of `group`.
std::string iterations_text(const models::StudyGroupFit &group) {
    // Gives, for example, "rw settled in 7 iterations; gng did not settle in 50 iterations (2
    // without standard errors)".
    std::string text;
    // Each model adds one clause in the group's model order; the note on Hessian failures appears
    // only when there were any.
    for (const models::GroupModelFit &fit : group.fits)
        text += (text.empty() ? "" : "; ") + std::string(models::model_traits(fit.kind).name) +
                (fit.converged ? " settled in " : " did not settle in ") +
                std::to_string(fit.iterations) + " iterations" +
                (fit.hessian_failures > 0
                     ? " (" + count_text(fit.hessian_failures) + " without standard errors)"
                     : "");
    return text;
}

// The group fit: each model's fitted prior per group and parameter, its median and 95 %
// range on the parameter's own scale, and the subjects' group estimates with their
// typical standard error; with groups, the evidence that they differ.
void group_fit_section(Builder &b, const StudyModels &study) {
    // study.group is dereferenced without a check; models_section calls this only when it is set.
    const models::StudyGroupFit &group = *study.group;
    // A level-2 heading inside the models section.
    b.add(BlockKind::heading, "The study as a whole", 2);
    b.add(BlockKind::paragraph,
          "Each model fitted to the study as a whole by expectation-maximisation: every "
          "subject's estimate is its most probable value under a prior fitted to its group "
          "(the MAP), so that a subject whose data say little is drawn towards the group and "
          "one whose data say much keeps its own. The integrated BIC (iBIC, beside the summed "
          "BIC above) compares the models with each one's spread over the subjects counted "
          "once; the least accounts for the study best. " +
              iterations_text(group) +
              ". Prior: its median and 95 % range on the parameter's own scale (a spread held "
              "at its floor is marked: the subjects do not differ in it by more than their "
              "data can tell); estimates: the median over subjects of their MAPs and of their "
              "standard errors.");
    Table table{{"Model", "Group", "Parameter", "Prior median", "Prior 95 % range", "Estimates",
                 "Median SE"},
                {2.2, 2.4, 3, 2.2, 3.8, 2.2, 2.2},
                {false, false, false, true, false, true, true},
                std::vector<bool>(7, false),
                {}};
    // The outer loop runs over the models, then groups, then parameters, so rows are grouped by
    // model.
    for (size_t m = 0; m < group.kinds.size(); ++m) {
        const models::GroupModelFit &fit = group.fits[m];
        const models::ModelTraits &traits = models::model_traits(fit.kind);
        // Without named groups the rows read "all", one prior for every subject.
        for (size_t g = 0; g < fit.priors.size(); ++g)
            for (size_t p = 0; p < traits.parameters.size(); ++p) {
                const models::ParameterTraits &q = traits.parameters[p];
                const models::GaussianPrior &prior = fit.priors[g];
                // Estimates and standard errors are collected per group for each parameter.
                std::vector<double> estimates, errors;
                // A subject counts for group g when there are no group assignments, or when its
                // own group is g. Subjects without trials are left out.
                for (size_t s = 0; s < fit.subjects.size(); ++s)
                    if (fit.subjects[s].trials > 0 &&
                        (group.group_of.empty() || group.group_of[s] == static_cast<int>(g))) {
                        estimates.push_back(fit.subjects[s].parameters[p]);
                        // A non-finite standard error is dropped while the estimate itself is
                        // kept, so the two medians can be over different counts.
                        if (std::isfinite(fit.subjects[s].se[p]))
                            errors.push_back(fit.subjects[s].se[p]);
                    }
                // The prior's mean and spread are on the scale prior_quantile turns back into the
                // parameter's own.
                const double mean = prior.mean[p], sd = prior.sd[p];
                // Quantiles at z = 0 and z = ±1.96 give the prior's median and its 95 % range.
                // "(floor)" marks a spread held at its floor.
                table.rows.push_back(
                    {traits.name, group.groups.empty() ? "all" : utf8_or_latin1(group.groups[g]),
                     q.name, fitted_text(models::prior_quantile(q, mean, sd, 0)),
                     fitted_text(models::prior_quantile(q, mean, sd, -1.959963984540054)) + " to " +
                         fitted_text(models::prior_quantile(q, mean, sd, 1.959963984540054)) +
                         (prior.at_floor[p] ? " (floor)" : ""),
                     fitted_text(median_or_nan(estimates)), fitted_text(median_or_nan(errors))});
            }
    }
    b.add_table(std::move(table));
    // The evidence table is written only when the study has named groups.
    if (group.groups.empty())
        return;
    // This paragraph only introduces the evidence table built next.
    b.add(BlockKind::paragraph,
          "Whether the groups differ: each model's iBIC with one prior for every subject "
          "against one prior per group; a difference above 0 favours a prior per group (the "
          "groups differ by more than one prior can account for), above 10 strongly.");
    // Five columns; the three iBIC figures are right-aligned.
    Table evidence{
        {"Model", "iBIC, one prior", "iBIC, a prior per group", "Difference", "Preferred"},
        {2.2, 3, 3.4, 2.4, 3},
        {false, true, true, true, false},
        std::vector<bool>(5, false),
        {}};
    // group.pooled[m] and group.fits[m] hold the same model for one prior and for a prior per
    // group.
    for (size_t m = 0; m < group.kinds.size(); ++m) {
        // A one-prior iBIC of 1200.0 against 1185.5 per group gives a difference of 14.5, so "a
        // prior per group" is preferred. An equal or lower value picks "one prior"; a non-finite
        // difference gives "n/a".
        const double one = group.pooled[m].ibic, per_group = group.fits[m].ibic;
        evidence.rows.push_back({models::model_traits(group.kinds[m]).name,
                                 fitted_text(one, "%.1f"), fitted_text(per_group, "%.1f"),
                                 fitted_text(one - per_group, "%.1f"),
                                 !std::isfinite(one - per_group) ? "n/a"
                                 : one > per_group               ? "a prior per group"
                                                                 : "one prior"});
    }
    b.add_table(std::move(evidence));
}

// The models section starts a page: comparison, parameter table and figures, then the group fit
// when present.
void models_section(Builder &b, const StudyModels &study) {
    b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "Learning models");
    b.add(BlockKind::paragraph,
          "Each learning model fitted to each subject by maximum likelihood (the trials in the "
          "order run, every phase, values carried over each reversal), and the models compared "
          "by BIC: the lower the summed BIC, the better a model accounts for the study; best "
          "fitted counts the subjects whose lowest BIC it has. Likelihood per trial: the "
          "geometric mean of the probability the model gave each answer, over the subjects. "
          "models.tsv and model_comparison.tsv hold every figure.");
    // The comparison comes first, as the paragraph above explains its columns.
    comparison_table(b, study);
    b.add(BlockKind::heading, "Parameters over subjects", 2);
    b.add(BlockKind::paragraph,
          "Every parameter of every model: its median, lowest and highest value over the "
          "subjects, and how many subjects' fits sit on one of its bounds (a fit at a bound "
          "is a warning: the data do not pin that parameter down). The figures show one mark "
          "per subject, a fit at a bound as a cross of its own; inverse temperatures and "
          "sensitivities on the log scale." +
              std::string(study.group ? " Beside each column of individual fits, the subjects' "
                                        "group estimates (the group fit below)."
                                      : ""));
    parameter_distributions(b, study);
    if (study.group)
        group_fit_section(b, study);
}

// The learning models on subject `i`'s page: its best model, and every model's fit.
void subject_models(Builder &b, const StudyModels &study, size_t i) {
    // i is the subject's position in the analysed subjects, which study.fits follows.
    const models::SubjectFits &subject = study.fits[i];
    // A subject without a best fit gets the one sentence and no table.
    if (subject.best < 0) {
        b.add(BlockKind::paragraph, "Learning models: no trials to fit.");
        return;
    }
    // best indexes the subject's fits; it is known to be at least 0 here.
    const models::ModelFit &best = subject.fits[static_cast<size_t>(subject.best)];
    // The extra sentence is added only when this text is non-empty. The wording itself is chosen
    // from the pattern, as "never pressed" or "always pressed".
    const char *answers = models::answer_pattern_text(subject.answers);
    b.add(BlockKind::paragraph,
          std::string("Best learning model by BIC: ") + models::model_traits(best.kind).name +
              " (" + parameters_text(best) +
              "); its press probability on each trial is drawn over "
              "the learning curve." +
              (*answers ? std::string(" The subject ") +
                              (subject.answers == models::AnswerPattern::never_pressed
                                   ? "never pressed"
                                   : "always pressed") +
                              ": the learning rate cannot be told from the temperature."
                        : ""));
    Table table{{"Model", "Parameters", "-log L", "BIC", "At a bound"},
                {2.2, 8, 2, 2, 3},
                {false, false, true, true, false},
                {false, true, false, false, true},
                {}};
    // Every model's fit is listed, with "(best)" beside the lowest-BIC one.
    for (size_t m = 0; m < subject.fits.size(); ++m) {
        const models::ModelFit &fit = subject.fits[m];
        table.rows.push_back({std::string(models::model_traits(fit.kind).name) +
                                  (static_cast<int>(m) == subject.best ? " (best)" : ""),
                              parameters_text(fit), fitted_text(fit.nll, "%.2f"),
                              fitted_text(fit.bic, "%.2f"), bounds_text(fit)});
    }
    b.add_table(std::move(table));
    // The group estimate needs both a group fit and a preferred model; a negative preferred skips
    // it.
    if (!study.group || study.group->preferred < 0)
        return;
    const models::GroupModelFit &fit =
        study.group->fits[static_cast<size_t>(study.group->preferred)];
    // The same position i indexes the subjects of the group fit.
    const models::SubjectMap &map = fit.subjects[i];
    const models::ModelTraits &traits = models::model_traits(fit.kind);
    std::string text;
    for (size_t p = 0; p < traits.parameters.size(); ++p)
        text += (p == 0 ? "" : ", ") + std::string(traits.parameters[p].name) + " " +
                fitted_text(map.parameters[p]) + " \u00b1 " + fitted_text(map.se[p]);
    b.add(BlockKind::paragraph, std::string("Group estimate under ") + traits.name +
                                    ", the study's model of least iBIC (MAP \u00b1 standard "
                                    "error): " +
                                    text + ".");
}

// ---- one page per subject ----

Table phases_table(const AnalysedSubject &s) {
    // Twelve columns, all cut short rather than wrapped.
    Table table{{"Phase", "Trials", "TTC", "COM", "OM", "PER", "REG", "Hit rate", "FA rate",
                 std::string("d") + PRIME, "c", "RT"},
                {6, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 3.6},
                {false, true, true, true, true, true, true, true, true, true, true, true},
                std::vector<bool>(12, false),
                {}};
    // One row from a tally. PER and REG read "n/a" without a reversal phase, as in the subjects
    // table.
    auto add_row = [&](const std::string &name, long trials, const Tally &t) {
        table.rows.push_back(
            {name, std::to_string(trials), std::to_string(t.trials_to_criterion),
             std::to_string(t.commission_errors), std::to_string(t.omission_errors),
             t.has_reversal_phase ? std::to_string(t.perseverative_errors) : "n/a",
             t.has_reversal_phase ? std::to_string(t.regressive_errors) : "n/a", hit_rate_text(t),
             false_alarm_rate_text(t), d_prime_text(t), criterion_c_text(t), median_time_text(t)});
    };
    // Phase rows are numbered phase_index + 1, matching the subjects table's "Ph k", and named by
    // phase_shown.
    for (const PhaseMeasures &p : s.measures.phases)
        add_row(std::to_string(p.phase_index + 1) + " " + phase_shown(s, p.phase_index),
                p.tally.trials, p.tally);
    // A last row totals the learning phases.
    add_row("learning phases", s.measures.learning.trials, s.measures.learning);
    return table;
}

// The page of subject `s`, its learning curve subjects[`curve`] (and, with `study`, its
// fits study->fits[`curve`]); a page of its own but for the first, which follows the
// section's heading.
void subject_page(Builder &b, const AnalysedSubject &s, size_t curve, const StudyModels *study) {
    // No break before the first subject: build_report has just started a page with the section
    // heading.
    if (curve > 0)
        b.add(BlockKind::page_break);
    // A level-2 heading per subject.
    b.add(BlockKind::heading, "Subject " + latin1_to_utf8(s.subject.id), 2);
    std::string layout = s.subject.num_reversals
                             ? "NumReversals " + std::to_string(*s.subject.num_reversals)
                             : "NumReversals not stated by the data";
    // The summary's state is one of three phrases; any value other than agrees or differs reads
    // "is missing".
    b.add(BlockKind::paragraph,
          plural(static_cast<long>(s.subject.trials.size()), "trial", "trials") + " in " +
              plural(static_cast<long>(s.measures.phases.size()), "phase", "phases") + " (" +
              layout + "); the summary " +
              (s.subject.summary_check == SummaryCheck::agrees    ? "agrees with its data"
               : s.subject.summary_check == SummaryCheck::differs ? "differs from its data"
                                                                  : "is missing") +
              "; reversals within 30 trials, as its summary counts them: " +
              count_text(s.measures.reversals_within_30) +
              " (every change of phase among the first 31 trials after the first learning "
              "phase, into practice extinction and extinction too). " +
              utf8_or_latin1(s.subject.data_path));
    // An events file that was found but rejected shows its problem; when it was simply absent, the
    // text reads "No events file.".
    if (s.events.present)
        b.add(BlockKind::paragraph,
              "Events file: the run's first frame " +
                  (s.events.first_frame_time.empty()
                       ? std::string("at an unknown time")
                       : "at " + shown_time(s.events.first_frame_time)) +
                  (s.events.configuration ? "; " + configuration_text(*s.events.configuration)
                                          : std::string("; no configuration")) +
                  ".");
    else
        b.add(BlockKind::paragraph,
              s.events_problem.empty()
                  ? "No events file."
                  : "Events file left out: " + utf8_or_latin1(s.events_problem));
    // The figure's index is `curve`, pointing at the CurveData that build_report pushed just
    // before this call.
    b.add_figure(BlockKind::learning_curve, curve, true);
    // With models fitted, the model text and table sit between the curve and the phase table.
    if (study)
        subject_models(b, *study, curve);
    b.add_table(phases_table(s));
    // Flags are computed again here; the data-quality section calls quality_flags separately.
    std::vector<QualityFlag> flags = quality_flags(s);
    if (flags.empty())
        b.add(BlockKind::paragraph, "No data-quality flag.");
    for (const QualityFlag &flag : flags)
        b.add(BlockKind::item, "Needs a look: " + utf8_or_latin1(flag.text));
}

} // namespace

// Groups the digits in threes with commas, e.g. 1234567 gives "1,234,567" and -1234 gives
// "-1,234".
std::string count_text(long count) {
    // The sign is dropped here and put back in front of the grouped digits at the end.
    std::string digits = std::to_string(count < 0 ? -count : count), text;
    // The loop copies each digit and decides before it whether a comma is due.
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits left, including i, are a multiple of three.
        // For "1234", i = 1 leaves 3, giving "1,234"; for "123" none is added.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    // The minus is prefixed to the grouped digits, so -1000 gives "-1,000".
    return (count < 0 ? "-" : "") + text;
}

// Builds the whole report from the sections in a fixed order. That order sets both the PDF's flow
// and the positions in the dot-figure list.
Document build_report(const std::vector<AnalysedSubject> &subjects, const StudyRun &run) {
    Builder b;
    b.document.title = "torvex study report";
    b.document.created = run.created;
    // Per-subject pages appear when the run asks for all of them or when the study has at most
    // SUBJECT_PAGES_UP_TO subjects.
    const bool subject_pages = run.all_subject_pages || subjects.size() <= SUBJECT_PAGES_UP_TO;
    study_section(b, subjects, run, subject_pages);
    quality_section(b, subjects);
    group_section(b, subjects);
    subjects_section(b, subjects);
    // study stays null when no models were fitted, and is passed on as such to the subject pages.
    const StudyModels *study = run.models ? &*run.models : nullptr;
    if (study)
        models_section(b, *study);
    if (run.eeg)
        add_eeg_section(b.document, *run.eeg, subjects);
    // An empty study gets no per-subject section, not even its heading.
    if (subject_pages && !subjects.empty()) {
        b.add(BlockKind::page_break);
        b.add(BlockKind::heading, "One page per subject");
        for (size_t i = 0; i < subjects.size(); ++i) {
            // The curve starts with no model name and no predictions, so none is drawn unless a
            // fit exists.
            report::CurveData curve{subjects[i].subject.id, plot_trials(subjects[i]), "", {}};
            // fits[i] and predicted[i] both follow the subjects' positions. A subject without a
            // best fit keeps a plain curve.
            if (study && study->fits[i].best >= 0) {
                const models::SubjectFits &fits = study->fits[i];
                curve.model = models::model_traits(fits.fits[fits.best].kind).name;
                curve.predicted = study->predicted[i];
            }
            // The curve is pushed before subject_page, whose figure block refers to it at position
            // i.
            b.document.subjects.push_back(std::move(curve));
            subject_page(b, subjects[i], i, study);
        }
    }
    // The title and creation time set above travel with the blocks in the returned document.
    return b.document;
}
