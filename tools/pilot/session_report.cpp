// The pilot's own computation of the summary report and the session report text.
#include "session_report.h"

#include <cstdio>

namespace pilot {

// Index 0 is always practice, even if the config names 0 as an extinction phase. Otherwise the
// config's two extinction indices are checked, and every remaining phase is a reversal.
std::string phase_kind(int phase_index, const PilotConfig &config) {
    if (phase_index == 0)
        return "PRC";
    if (phase_index == config.extinction_phase())
        return "EXT";
    if (phase_index == config.practice_extinction_phase())
        return "TEX";
    return "REV";
}

namespace {

struct Tally {
    int trials_to_criterion = 0;
    int commission = 0;
    int omission = 0;
};

// `pattern` must take one %s then three %d. snprintf truncates a longer line to 159 characters.
std::string format(const char *pattern, const std::string &label, const Tally &t) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, label.c_str(), t.trials_to_criterion, t.commission,
                  t.omission);
    return line;
}

} // namespace

std::string expected_summary(const std::string &subject, const std::vector<TrialRow> &rows,
                             const PilotConfig &config) {
    const int phase_count = config.phase_count();
    const int extinction = config.extinction_phase();
    // A negative phase count gives an empty vector instead of an invalid size.
    std::vector<Tally> tallies(phase_count > 0 ? phase_count : 0);
    int late_records = 0, last_late_phase = 0, reversals_within_30 = 0;

    for (const TrialRow &row : rows) {
        // Record phases are one below the index used here: phase -1 counts for index 0 (practice),
        // and phase 0 for index 1.
        const int p = row.phase + 1;
        if (p < 0 || p >= phase_count)
            continue;
        Tally &tally = tallies[p];
        // Each record overwrites this, so a phase ends with its last record's trial number. In
        // extinction two are subtracted: last trial 20 gives 18.
        tally.trials_to_criterion = p == extinction ? row.trial - 2 : row.trial;
        // Records with phase ≥ 1 are counted. The first only sets the starting phase; each later
        // change of phase, up to record 31, adds a reversal. For phases 1,1,2,2,3 the count is 2.
        if (row.phase >= 1) {
            ++late_records;
            if (late_records == 1) {
                last_late_phase = row.phase;
            } else if (row.phase != last_late_phase) {
                last_late_phase = row.phase;
                if (late_records <= 31)
                    ++reversals_within_30;
            }
        }
        // In extinction, trials 1 and 2 are never counted as errors.
        const bool counts = p != extinction || row.trial >= 3;
        // Only INC records count: RESP 0 is an omission, RESP 1 a commission, and any other value
        // neither.
        if (row.eval == "INC" && counts) {
            if (row.responded == 0)
                ++tally.omission;
            else if (row.responded == 1)
                ++tally.commission;
        }
    }

    std::string text = "SUMMARY DATA FOR SUBJECT " + subject + " - REVERSAL LEARNING\n";
    text += "TTC = Trials to criterion\nCOM = Commission Errors\nOM = Omission Errors\n"
            "PRC = Practice\nREV = Reversal\nTEX = Practice Extinction\nEXT = Extinction\n"
            "PHASE\tTTC\tCOM\tOM\n";
    Tally total;
    for (int p = 0; p < phase_count; ++p) {
        const std::string label = std::to_string(p + 1) + "(" + phase_kind(p, config) + ")";
        const bool last = p == phase_count - 1;
        // The last phase line is followed by two empty lines before the totals.
        text += format(last ? "%s\t%d\t%d\t%d\n\n\n" : "%s\t%d\t%d\t%d\n", label, tallies[p]);
        total.trials_to_criterion += tallies[p].trials_to_criterion;
        total.commission += tallies[p].commission;
        total.omission += tallies[p].omission;
    }
    text += "Total Trials\t" + std::to_string(total.trials_to_criterion) + "\n";
    text += "Total Commission Errors\t" + std::to_string(total.commission) + "\n";
    text += "Total Omission Errors\t" + std::to_string(total.omission) + "\n";
    text += "Number of Reversals Within 30 trials after Phase 2\t" +
            std::to_string(reversals_within_30) + "\n";
    return text;
}

// One entry per configured phase, with the same offset-by-one phase mapping as expected_summary.
// Records outside the range are skipped.
std::vector<PhaseStats> phase_stats(const std::vector<TrialRow> &rows, const PilotConfig &config) {
    std::vector<PhaseStats> stats;
    for (int p = 0; p < config.phase_count(); ++p)
        stats.push_back(PhaseStats{p, phase_kind(p, config), 0, 0});
    for (const TrialRow &row : rows) {
        const int p = row.phase + 1;
        if (p < 0 || p >= config.phase_count())
            continue;
        ++stats[p].trials;
        stats[p].correct += row.correct() ? 1 : 0;
    }
    return stats;
}

double learning_accuracy(const std::vector<PhaseStats> &stats) {
    int trials = 0, correct = 0;
    for (const PhaseStats &s : stats) {
        // Only practice and reversal phases are pooled: 30 correct of 40 such trials gives 0.75.
        if (s.kind == "PRC" || s.kind == "REV") {
            trials += s.trials;
            correct += s.correct;
        }
    }
    return trials == 0 ? 0.0 : static_cast<double>(correct) / trials;
}

bool every_phase_reached(const std::vector<PhaseStats> &stats) {
    for (const PhaseStats &s : stats) {
        if (s.trials == 0)
            return false;
    }
    // An empty list counts as not reached.
    return !stats.empty();
}

// Gives a rounded percentage, such as "67%" for 2 of 3, or "-" when there is nothing to divide by.
static std::string percent(int part, int whole) {
    if (whole == 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", 100.0 * part / whole);
    return text;
}

// What became of the trigger codes, as the report's line says it.
static std::string trigger_line(const std::optional<TriggerTally> &tally) {
    // No tally means no events file. A tally without columns means the config has no TriggerPort
    // line.
    if (!tally)
        return "trigger codes: no events file\n";
    if (!tally->columns)
        return "trigger codes: none (torvex.cfg has no TriggerPort line)\n";
    char line[240];
    std::snprintf(line, sizeof line, "trigger codes: %d written: %d sent, %d shortened, %d failed",
                  tally->written(), tally->sent, tally->shortened, tally->failed);
    std::string text = line;
    if (tally->logged > 0)
        text += ", " + std::to_string(tally->logged) + " logged (the dry run: nothing sent)";
    if (tally->failed > 0)
        text += "; the EEG recording lacks the " + std::to_string(tally->failed) +
                " that failed (the events file marks each one)";
    return text + "\n";
}

std::string format_report(const SessionFacts &facts) {
    std::string text = "Pilot report for subject " + facts.subject + "\n";
    text += "phase\tkind\ttrials\tcorrect\taccuracy\n";
    int trials = 0, correct = 0;
    for (const PhaseStats &s : facts.stats) {
        text += std::to_string(s.phase_index + 1) + "\t" + s.kind + "\t" +
                std::to_string(s.trials) + "\t" + std::to_string(s.correct) + "\t" +
                percent(s.correct, s.trials) + "\n";
        trials += s.trials;
        correct += s.correct;
    }
    text += "all\t\t" + std::to_string(trials) + "\t" + std::to_string(correct) + "\t" +
            percent(correct, trials) + "\n";
    char line[200];
    std::snprintf(line, sizeof line, "learning phases accuracy: %.0f%%\n",
                  100.0 * learning_accuracy(facts.stats));
    text += line;
    text += std::string("every phase reached: ") +
            (every_phase_reached(facts.stats) ? "yes" : "no") + "\n";
    // Rounded to the nearest second: 125.6 s gives 126, shown as "2 min 06 s".
    const int seconds = static_cast<int>(facts.session_seconds + 0.5);
    std::snprintf(line, sizeof line, "session length: %d min %02d s\n", seconds / 60, seconds % 60);
    text += line;
    text += "pictures recognised: " + std::to_string(facts.pictures_seen) + ", " +
            std::to_string(facts.pictures_mismatched) + " differing from the data file\n";
    if (facts.malformed_lines > 0)
        text += "unreadable data lines: " + std::to_string(facts.malformed_lines) + "\n";
    for (const std::string &event : facts.events)
        text += "scripted: " + event + "\n";
    // Taken by value so the copy's line ends can be replaced without touching the facts.
    for (std::string message : facts.messages) {
        // the box's lines, wrapped to fit the screen, on one line again
        for (char &c : message)
            c = c == '\n' ? ' ' : c;
        text += "message shown: " + message + "\n";
    }
    text += trigger_line(facts.triggers);
    for (const std::string &line : facts.program_said)
        text += "the program said: " + line + "\n";
    text += "data file: " + facts.data_path + "\n";
    text += "summary: " + facts.summary_path + "\n";
    text += "summary agrees with the data file: ";
    // A missing summary is reported as such whatever summary_agrees holds.
    text += !facts.summary_found   ? "no (summary missing)\n"
            : facts.summary_agrees ? "yes\n"
                                   : "no\n";
    return text;
}

} // namespace pilot
