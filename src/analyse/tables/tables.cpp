// Writing trials.tsv, phases.tsv and subjects.tsv row by row, and their sidecars.
#include "analyse/tables/tables.h"

#include <cstdio>

#include "analyse/tables/column_docs.h"
#include "recording/trial_data_reader.h"

// One trials.tsv row: the data file's ten columns, then the analysis's six, then the
// events file's two (`event` null without one).
static void write_trial_row(OutputFile &out, const std::string &id, const Trial &t,
                            const TrialMeaning &m, const char *label, const char *written,
                            const EventsTrial *event) {
    // The data file's fourth column holds the label in its written form (PRAC or tEXT), while the
    // phase's own label follows response_time_ms as the first of the analysis's columns.
    out.text(id).tab().number(t.trial).tab().number(t.phase).tab().text(written).tab();
    out.number(t.stimulus).tab().number(t.duration_s).tab().number(t.responded).tab();
    out.text(t.correct ? "COR" : "INC").tab().number(t.score).tab().number(t.response_time_ms);
    out.tab().text(label).tab().number(m.trial_in_phase).tab().number(m.expected_response);
    // Correctness appears twice in a row: as COR or INC among the data file's columns, and again
    // as 1 or 0 among the analysis's columns.
    out.tab().number(t.correct ? 1 : 0).tab().text(error_type_text(m.error_type)).tab();
    out.text(reversal_error_text(m.reversal_error)).tab();
    out.text(event != nullptr ? event->onset : "n/a").tab();
    // The events file gives the response time in seconds, and this column writes it in
    // milliseconds with three decimals, so 0.4567 s becomes "456.700"; a missing time or a missing
    // events row gives "n/a".
    if (event != nullptr && event->response_time_s) {
        char ms[40];
        snprintf(ms, sizeof ms, "%.3f", *event->response_time_s * 1000);
        out.text(ms);
    } else {
        out.text("n/a");
    }
    out.end_row();
}

// The LABEL column as the program writes it for a row label.
static const char *written_label(const char *row_label) {
    // Only the first character is looked at: "P…" becomes "PRAC", "T…" becomes "tEXT", and any
    // other label, including an empty one, is written as it stands.
    return row_label[0] == 'P' ? "PRAC" : row_label[0] == 'T' ? "tEXT" : row_label;
}

static void write_trials(OutputFile &out, const AnalysedSubject &s) {
    const SubjectMeasures &m = s.measures;
    // The phase cursor only moves forward and is never reset, so the trials must come in phase
    // order and every trial's phase_index must appear in m.phases.
    size_t phase = 0;
    for (size_t i = 0; i < s.subject.trials.size(); ++i) {
        while (m.phases[phase].phase_index != m.trials[i].phase_index)
            ++phase;
        const char *label = m.phases[phase].label;
        // An events trial is paired with a data trial by position, not by trial number, so an
        // events list shorter than the trial list leaves the last rows with n/a in the events
        // columns.
        const EventsTrial *event = i < s.events.trials.size() ? &s.events.trials[i] : nullptr;
        write_trial_row(out, s.subject.id, s.subject.trials[i], m.trials[i], label,
                        written_label(label), event);
    }
}

// The measure columns of a phases.tsv or subjects.tsv row, from trials_to_criterion
// on, each preceded by a TAB.
static void write_measures(OutputFile &out, const Tally &t) {
    out.tab().number(t.trials_to_criterion).tab().number(t.commission_errors);
    out.tab().number(t.omission_errors).tab();
    // Without a reversal phase, both error columns are written as n/a, joined by a literal TAB so
    // the row keeps its column count.
    if (t.has_reversal_phase)
        out.number(t.perseverative_errors).tab().number(t.regressive_errors);
    else
        out.text("n/a\tn/a");
    out.tab().text(hit_rate_text(t)).tab().text(false_alarm_rate_text(t));
    out.tab().text(d_prime_text(t)).tab().text(criterion_c_text(t));
    out.tab().text(median_time_text(t));
}

void write_tables(OutputSet &outputs, const std::string &out_dir,
                  const std::vector<AnalysedSubject> &subjects) {
    OutputFile &trials = outputs.add(out_dir + "/trials.tsv");
    OutputFile &phases = outputs.add(out_dir + "/phases.tsv");
    OutputFile &rows = outputs.add(out_dir + "/subjects.tsv");
    // Each header comes from the same column list as its JSON sidecar, so a table and its sidecar
    // describe the same columns in the same order.
    trials.text(tsv_header(TRIALS_COLUMNS));
    phases.text(tsv_header(PHASES_COLUMNS));
    rows.text(tsv_header(SUBJECTS_COLUMNS));
    for (const AnalysedSubject &s : subjects) {
        write_trials(trials, s);
        for (const PhaseMeasures &p : s.measures.phases) {
            // Phase numbers are written counting from 1, so phase_index 0 appears as 1.
            phases.text(s.subject.id).tab().number(p.phase_index + 1).tab().text(p.label);
            phases.tab().number(p.tally.trials);
            write_measures(phases, p.tally);
            phases.end_row();
        }
        // A subject row holds the number of trials and phases reached, the measures of the whole
        // learning tally, and then the reversal count and the summary check.
        rows.text(s.subject.id).tab().number(static_cast<long>(s.subject.trials.size()));
        rows.tab().number(static_cast<long>(s.measures.phases.size()));
        write_measures(rows, s.measures.learning);
        rows.tab().number(s.measures.reversals_within_30).tab();
        rows.text(summary_check_text(s.subject.summary_check)).end_row();
    }
    outputs.add_text(out_dir + "/trials.json", sidecar_json(TRIALS_COLUMNS));
    outputs.add_text(out_dir + "/phases.json", sidecar_json(PHASES_COLUMNS));
    outputs.add_text(out_dir + "/subjects.json", sidecar_json(SUBJECTS_COLUMNS));
}
