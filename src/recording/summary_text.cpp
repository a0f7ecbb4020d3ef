// The summary report's text: per configured phase, trials to criterion, commission
// and omission errors, then the totals and the phase changes soon after the first
// learning phase. A function of the subject, the phase layout and the records alone,
// so the analysis program can tell whether a report on disk is the one its data give.
#include "recording/summary_text.h"

#include <string>
#include <vector>

#include "recording/phase_kind.h"

// One row of the report's table.
struct PhaseTally {
    long long trials_to_criterion = 0; // TRL of the phase's last record; extinction: 2 less
    long long commission_errors = 0;   // records with RESP 1 and EVAL "INC"
    long long omission_errors = 0;     // records with RESP 0 and EVAL "INC"
};

// Everything the report prints besides the subject.
struct SummaryTallies {
    std::vector<PhaseTally> rows;      // one per configured phase, by phase index
    long long reversals_within_30 = 0; // phase changes among late records 2..31
};

// Numbering of the late records (PHASE 1 or more) in file order.
struct LateRecords {
    long long count = 0; // late records seen so far
    int phase = 0;       // PHASE of the latest of them
};

// Records numbered up to this among the late ones count their phase change.
constexpr long long EARLY_LATE_RECORDS = 31;
// Trials at the start of extinction that are taken off its count and never errors.
constexpr int EXTINCTION_TRIALS_OFF = 2;

// Counts a late record (PHASE 1 or more): a change of PHASE among the late records
// numbered 2 to 31 is a reversal that came soon after the first learning phase.
static void count_late_record(int phase, LateRecords &late, SummaryTallies &tallies) {
    ++late.count;
    if (late.count > 1 && phase != late.phase && late.count <= EARLY_LATE_RECORDS)
        ++tallies.reversals_within_30;
    late.phase = phase;
}

// Adds one record to the row of its phase; `phase_index` is within the configured
// phases. Extinction's first trials are taken off its count and are never errors.
static void tally_record(const TrialDataRecord &record, int phase_index,
                         const ExperimentConfig &config, SummaryTallies &tallies) {
    PhaseTally &row = tallies.rows[static_cast<size_t>(phase_index)];
    bool extinction = phase_index == config.extinction_phase;
    row.trials_to_criterion =
        extinction ? static_cast<long long>(record.trial) - EXTINCTION_TRIALS_OFF : record.trial;
    if (record.eval != "INC" || (extinction && record.trial <= EXTINCTION_TRIALS_OFF))
        return;
    if (record.responded == 0)
        ++row.omission_errors;
    else if (record.responded == 1)
        ++row.commission_errors;
}

// Tallies `records` in order; records whose PHASE lies outside the configured phases
// are passed over.
static SummaryTallies tally_records(const ExperimentConfig &config,
                                    const std::vector<TrialDataRecord> &records) {
    SummaryTallies tallies;
    tallies.rows.resize(static_cast<size_t>(config.phase_count > 0 ? config.phase_count : 0));
    LateRecords late;
    for (const TrialDataRecord &record : records) {
        if (record.phase < -1 || record.phase >= config.phase_count - 1)
            continue;
        if (record.phase >= 1)
            count_late_record(record.phase, late, tallies);
        tally_record(record, record.phase + 1, config, tallies);
    }
    return tallies;
}

// The report's abbreviation of each phase kind; the kinds are the data file's, so a row
// names the phase its records are labelled with whatever the phase count.
// PHASE_PRACTICE  PHASE_REVERSAL  PHASE_PRACTICE_EXTINCTION  PHASE_EXTINCTION
static const char *const ROW_LABELS[] = {"PRC", "REV", "TEX", "EXT"};

const char *summary_row_label(int phase_index, const ExperimentConfig &config) {
    return ROW_LABELS[phase_kind(phase_index, config)];
}

// Lines 2 to 9 of the report: the abbreviations and the table's header.
static const char REPORT_LEGEND[] = "TTC = Trials to criterion\n"
                                    "COM = Commission Errors\n"
                                    "OM = Omission Errors\n"
                                    "PRC = Practice\n"
                                    "REV = Reversal\n"
                                    "TEX = Practice Extinction\n"
                                    "EXT = Extinction\n"
                                    "PHASE\tTTC\tCOM\tOM\n";

// Appends `label` and the decimal `value` and a line end to `text`.
static void append_line(std::string &text, const char *label, long long value) {
    text += label;
    text += std::to_string(value);
    text += '\n';
}

std::string summary_report_text(const std::string &subject, const ExperimentConfig &config,
                                const std::vector<TrialDataRecord> &records) {
    SummaryTallies tallies = tally_records(config, records);
    std::string text = "SUMMARY DATA FOR SUBJECT " + subject + " - REVERSAL LEARNING\n";
    text += REPORT_LEGEND;
    PhaseTally total;
    for (size_t r = 0; r < tallies.rows.size(); ++r) {
        const PhaseTally &row = tallies.rows[r];
        text += std::to_string(r + 1) + "(" + summary_row_label(static_cast<int>(r), config) +
                ")\t" + std::to_string(row.trials_to_criterion) + "\t" +
                std::to_string(row.commission_errors) + "\t" + std::to_string(row.omission_errors) +
                "\n";
        total.trials_to_criterion += row.trials_to_criterion;
        total.commission_errors += row.commission_errors;
        total.omission_errors += row.omission_errors;
    }
    text += "\n\n";
    append_line(text, "Total Trials\t", total.trials_to_criterion);
    append_line(text, "Total Commission Errors\t", total.commission_errors);
    append_line(text, "Total Omission Errors\t", total.omission_errors);
    append_line(text, "Number of Reversals Within 30 trials after Phase 2\t",
                tallies.reversals_within_30);
    return text;
}
