// Building the report's document: the words, tables and figures of each section from
// the analysed subjects and the run. Every text is UTF-8 here: identifiers are read as
// ISO 8859-1 (as the program writes them), paths and messages as UTF-8 where they are.
#include "analyse/report/report_model.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "analyse/measures/data_quality.h"
#include "analyse/measures/figure_data.h"
#include "analyse/output/text_utf8.h"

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

const char PRIME[] = "\u2032";

// Adds blocks to a document.
struct Builder {
    Document document;
    void add(BlockKind kind, const std::string &text = "", int level = 1) {
        document.blocks.push_back({kind, text, 0, level});
    }
    void add_table(Table table) {
        document.blocks.push_back({BlockKind::table, "", document.tables.size(), 1});
        document.tables.push_back(std::move(table));
    }
};

std::string plural(long count, const char *one, const char *many) {
    return count_text(count) + " " + (count == 1 ? one : many);
}

// "A, B and 3 more" for the identifiers `ids`.
std::string named(const std::vector<std::string> &ids) {
    std::string text;
    for (size_t i = 0; i < ids.size() && i < NAMED_UP_TO; ++i)
        text += (i == 0 ? "" : ", ") + latin1_to_utf8(ids[i]);
    if (ids.size() > NAMED_UP_TO)
        text += " and " + count_text(static_cast<long>(ids.size() - NAMED_UP_TO)) + " more";
    return text;
}

// "2026-12-15 17:43:56 UTC" from the sidecar's "2026-12-15T17:43:56.123456Z".
std::string shown_time(const std::string &iso) {
    return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

std::string configuration_text(const EventsConfiguration &c) {
    return "TrialDuration1 " + std::to_string(c.trial_duration_1) + " ms, TrialDuration2 " +
           std::to_string(c.trial_duration_2) + " ms, MaxTrials " + std::to_string(c.max_trials) +
           ", NumReversals " + std::to_string(c.num_reversals) + ", Criteria " +
           std::to_string(c.criterion_correct) + " of " + std::to_string(c.criterion_window);
}

// ---- the study ----

void inputs_table(Builder &b, const StudyRun &run) {
    Table table{{"Data given", "Data files"}, {6, 1}, {false, true}, {true, false}, {}};
    for (const auto &[data, files] : run.inputs)
        table.rows.push_back({utf8_or_latin1(data), count_text(static_cast<long>(files))});
    b.add_table(std::move(table));
}

void layouts_seen(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    std::map<std::pair<int, int>, std::vector<std::string>> layouts; // (kind, NumReversals)
    for (const AnalysedSubject &s : subjects) {
        if (s.subject.num_reversals)
            layouts[{0, *s.subject.num_reversals}].push_back(s.subject.id);
        else if (s.events.configuration)
            layouts[{1, s.events.configuration->num_reversals}].push_back(s.subject.id);
        else
            layouts[{2, 0}].push_back(s.subject.id);
    }
    b.add(BlockKind::heading, "Phase layouts", 2);
    for (const auto &[key, ids] : layouts) {
        const auto [kind, n] = key;
        std::string what =
            kind == 2 ? "NumReversals not stated (no practice extinction or extinction reached, "
                        "no events file)"
                      : "NumReversals " + std::to_string(n) + " (" +
                            plural(std::max(0, n + 4), "phase", "phases") +
                            (kind == 1 ? "; from the events file, extinction not reached)" : ")");
        std::string who = plural(static_cast<long>(ids.size()), "subject", "subjects");
        b.add(BlockKind::item,
              what + ": " + who +
                  (ids.size() <= NAMED_UP_TO || kind != 0 ? " (" + named(ids) + ")" : ""));
    }
}

void windows_seen(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    std::map<int, std::pair<long, std::set<std::string>>> windows; // DUR: trials, subjects
    std::map<std::string, std::vector<std::string>> configurations;
    for (const AnalysedSubject &s : subjects) {
        for (const Trial &t : s.subject.trials) {
            ++windows[t.duration_s].first;
            windows[t.duration_s].second.insert(s.subject.id);
        }
        if (s.events.configuration)
            configurations[configuration_text(*s.events.configuration)].push_back(s.subject.id);
    }
    b.add(BlockKind::heading, "Response windows", 2);
    for (const auto &[dur, seen] : windows) {
        std::string range =
            dur == 0 ? "under 1,000 ms"
                     : count_text(dur * 1000L) + " to " + count_text(dur * 1000L + 999) + " ms";
        b.add(BlockKind::item,
              "DUR " + std::to_string(dur) + " (a window of " + range +
                  "): " + plural(seen.first, "trial", "trials") + " of " +
                  plural(static_cast<long>(seen.second.size()), "subject", "subjects"));
    }
    if (windows.empty())
        b.add(BlockKind::item, "no trials");
    for (const auto &[text, ids] : configurations)
        b.add(BlockKind::item, "Configuration in the events files: " + text + ": " +
                                   plural(static_cast<long>(ids.size()), "subject", "subjects"));
}

void sessions_seen(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    std::vector<std::string> times;
    for (const AnalysedSubject &s : subjects)
        if (!s.events.first_frame_time.empty())
            times.push_back(s.events.first_frame_time);
    b.add(BlockKind::heading, "Sessions", 2);
    if (times.empty()) {
        b.add(BlockKind::paragraph, "The trial data files hold no dates, and no subject has an "
                                    "events file that gives one.");
        return;
    }
    std::sort(times.begin(), times.end());
    b.add(BlockKind::paragraph,
          (times.size() == 1
               ? "On " + shown_time(times.front())
               : "From " + shown_time(times.front()) + " to " + shown_time(times.back())) +
              ": the first frames of the runs, from the events files of " +
              count_text(static_cast<long>(times.size())) + " of " +
              plural(static_cast<long>(subjects.size()), "subject", "subjects") + ".");
}

void study_section(Builder &b, const std::vector<AnalysedSubject> &subjects, const StudyRun &run,
                   bool subject_pages) {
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
    if (!subject_pages)
        b.add(BlockKind::paragraph, "The pages of each subject are left out: the study has " +
                                        count_text(static_cast<long>(subjects.size())) +
                                        " subjects, more than " + count_text(SUBJECT_PAGES_UP_TO) +
                                        " (--report-all-subjects adds them).");
    if (!run.left_out.empty()) {
        b.add(BlockKind::heading, "Left out", 2);
        for (const std::string &reason : run.left_out)
            b.add(BlockKind::item, utf8_or_latin1(reason));
    }
    std::vector<std::string> warnings;
    for (const AnalysedSubject &s : subjects)
        warnings.insert(warnings.end(), s.subject.warnings.begin(), s.subject.warnings.end());
    if (!warnings.empty()) {
        b.add(BlockKind::heading, "Warnings (the subjects are analysed)", 2);
        for (const std::string &warning : warnings)
            b.add(BlockKind::item, utf8_or_latin1(warning));
    }
    layouts_seen(b, subjects);
    windows_seen(b, subjects);
    sessions_seen(b, subjects);
}

// ---- data quality ----

void quality_section(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "Data quality");
    b.add(BlockKind::paragraph, quality_thresholds_text());
    Table table{{"Subject", "Why it needs a look"}, {1, 5}, {false, false}, {false, true}, {}};
    for (const AnalysedSubject &s : subjects) {
        std::string why;
        for (const QualityFlag &flag : quality_flags(s))
            why += (why.empty() ? "" : "; ") + utf8_or_latin1(flag.text);
        if (!why.empty())
            table.rows.push_back({latin1_to_utf8(s.subject.id), why});
    }
    b.add(BlockKind::paragraph,
          table.rows.empty()
              ? "No subject needs a look."
              : count_text(static_cast<long>(table.rows.size())) + " of " +
                    plural(static_cast<long>(subjects.size()), "subject", "subjects") +
                    (table.rows.size() == 1 ? " needs" : " need") + " a look:");
    if (!table.rows.empty())
        b.add_table(std::move(table));
}

// ---- the group ----

std::string proportion_text(double value) {
    char text[16];
    snprintf(text, sizeof text, "%.2f", value);
    return text;
}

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
        for (int t = 0; t < ALIGNED_TABLE_TRIALS; ++t)
            row.push_back(t < static_cast<int>(curve.points.size())
                              ? proportion_text(curve.points[t].mean) + " (" +
                                    count_text(curve.points[t].subjects) + ")"
                              : "");
        table.rows.push_back(std::move(row));
    }
    b.add_table(std::move(table));
}

void group_section(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    Document &d = b.document;
    b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "The group");
    d.aligned = aligned_accuracy(subjects);
    b.add(BlockKind::paragraph,
          "Accuracy by trial since each reversal (the REV phases after the first learning "
          "phase, where the two pictures swap roles), and in practice: the mean over the "
          "subjects that reached that trial of that phase, with its 95 % Wilson score "
          "interval; the panel below counts the subjects contributing.");
    b.add(BlockKind::aligned);
    b.add(BlockKind::paragraph, "The same, for the first " + std::to_string(ALIGNED_TABLE_TRIALS) +
                                    " trials: mean accuracy (subjects contributing).");
    aligned_table(b, d.aligned);
    d.phases = group_phases(subjects);
    b.add(BlockKind::trials_to_criterion);
    d.dot_figures.push_back(reversal_errors_figure(subjects));
    d.blocks.push_back({BlockKind::dots, "", 0, 1});
    b.add(BlockKind::paragraph,
          "Perseverative errors: wrong answers to a picture before the subject's first correct "
          "answer to it in the reversal phase; regressive: after it.");
    d.dot_figures.push_back(go_times_figure(subjects));
    d.blocks.push_back({BlockKind::dots, "", 1, 1});
}

// ---- the subjects table ----

void subjects_section(Builder &b, const std::vector<AnalysedSubject> &subjects) {
    size_t phases = 0;
    for (const AnalysedSubject &s : subjects)
        for (const PhaseMeasures &p : s.measures.phases)
            phases = std::max(phases, static_cast<size_t>(p.phase_index + 1));
    const bool phase_columns = phases <= PHASE_COLUMNS_UP_TO;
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
    for (const char *name : {"COM", "OM", "PER", "REG"}) {
        table.header.push_back(name);
        table.widths.push_back(3.4);
        table.numeric.push_back(true);
    }
    table.header.insert(table.header.end(), {std::string("d") + PRIME, "RT", "Summary"});
    table.widths.insert(table.widths.end(), {4.6, 4.2, 5.4});
    table.numeric.insert(table.numeric.end(), {true, true, false});
    table.wraps.assign(table.header.size(), false);
    if (!phase_columns)
        table.wraps[3] = true;
    for (const AnalysedSubject &s : subjects) {
        const Tally &l = s.measures.learning;
        std::vector<std::string> row{latin1_to_utf8(s.subject.id),
                                     count_text(static_cast<long>(s.subject.trials.size())),
                                     std::to_string(s.measures.phases.size())};
        std::vector<std::string> ttc(phases);
        for (const PhaseMeasures &p : s.measures.phases)
            ttc[static_cast<size_t>(p.phase_index)] = std::to_string(p.tally.trials_to_criterion);
        if (phase_columns) {
            row.insert(row.end(), ttc.begin(), ttc.end());
        } else {
            std::string joined;
            for (size_t p = 0; p < ttc.size(); ++p)
                joined += (p == 0 ? "" : " ") + (ttc[p].empty() ? "-" : ttc[p]);
            row.push_back(joined);
        }
        row.insert(row.end(),
                   {std::to_string(l.commission_errors), std::to_string(l.omission_errors),
                    l.has_reversal_phase ? std::to_string(l.perseverative_errors) : "n/a",
                    l.has_reversal_phase ? std::to_string(l.regressive_errors) : "n/a",
                    d_prime_text(l), median_time_text(l),
                    summary_check_text(s.subject.summary_check)});
        table.rows.push_back(std::move(row));
    }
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

// ---- one page per subject ----

Table phases_table(const AnalysedSubject &s) {
    Table table{{"Phase", "Trials", "TTC", "COM", "OM", "PER", "REG", "Hit rate", "FA rate",
                 std::string("d") + PRIME, "c", "RT"},
                {6, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 3.6},
                {false, true, true, true, true, true, true, true, true, true, true, true},
                std::vector<bool>(12, false),
                {}};
    auto add_row = [&](const std::string &name, long trials, const Tally &t) {
        table.rows.push_back(
            {name, std::to_string(trials), std::to_string(t.trials_to_criterion),
             std::to_string(t.commission_errors), std::to_string(t.omission_errors),
             t.has_reversal_phase ? std::to_string(t.perseverative_errors) : "n/a",
             t.has_reversal_phase ? std::to_string(t.regressive_errors) : "n/a", hit_rate_text(t),
             false_alarm_rate_text(t), d_prime_text(t), criterion_c_text(t), median_time_text(t)});
    };
    for (const PhaseMeasures &p : s.measures.phases)
        add_row(std::to_string(p.phase_index + 1) + " " + phase_shown(s, p.phase_index),
                p.tally.trials, p.tally);
    add_row("learning phases", s.measures.learning.trials, s.measures.learning);
    return table;
}

// The page of subject `s`, its learning curve subjects[`curve`]; a page of its own but
// for the first, which follows the section's heading.
void subject_page(Builder &b, const AnalysedSubject &s, size_t curve) {
    if (curve > 0)
        b.add(BlockKind::page_break);
    b.add(BlockKind::heading, "Subject " + latin1_to_utf8(s.subject.id), 2);
    std::string layout = s.subject.num_reversals
                             ? "NumReversals " + std::to_string(*s.subject.num_reversals)
                             : "NumReversals not stated by the data";
    b.add(BlockKind::paragraph,
          plural(static_cast<long>(s.subject.trials.size()), "trial", "trials") + " in " +
              plural(static_cast<long>(s.measures.phases.size()), "phase", "phases") + " (" +
              layout + "); the summary " +
              (s.subject.summary_check == SummaryCheck::agrees    ? "agrees with its data"
               : s.subject.summary_check == SummaryCheck::differs ? "differs from its data"
                                                                  : "is missing") +
              "; " + plural(s.measures.reversals_within_30, "reversal", "reversals") +
              " within 30 trials. " + utf8_or_latin1(s.subject.data_path));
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
    b.document.blocks.push_back({BlockKind::learning_curve, "", curve, 1});
    b.add_table(phases_table(s));
    std::vector<QualityFlag> flags = quality_flags(s);
    if (flags.empty())
        b.add(BlockKind::paragraph, "No data-quality flag.");
    for (const QualityFlag &flag : flags)
        b.add(BlockKind::item, "Needs a look: " + utf8_or_latin1(flag.text));
}

} // namespace

std::string count_text(long count) {
    std::string digits = std::to_string(count < 0 ? -count : count), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return (count < 0 ? "-" : "") + text;
}

Document build_report(const std::vector<AnalysedSubject> &subjects, const StudyRun &run) {
    Builder b;
    b.document.title = "torvex study report";
    b.document.created = run.created;
    const bool subject_pages = run.all_subject_pages || subjects.size() <= SUBJECT_PAGES_UP_TO;
    study_section(b, subjects, run, subject_pages);
    quality_section(b, subjects);
    group_section(b, subjects);
    subjects_section(b, subjects);
    if (subject_pages && !subjects.empty()) {
        b.add(BlockKind::page_break);
        b.add(BlockKind::heading, "One page per subject");
        for (const AnalysedSubject &s : subjects) {
            b.document.subjects.push_back({s.subject.id, plot_trials(s)});
            subject_page(b, s, b.document.subjects.size() - 1);
        }
    }
    return b.document;
}
