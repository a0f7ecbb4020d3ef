// The summary report: reads the trial data file back after the run and writes, per
// configured phase, trials to criterion, commission and omission errors, then the
// totals and the phase changes soon after the first learning phase. Runs after the
// library is shut down, so it uses only the C library and reports to standard error.
// The text itself is a function of the subject, the phase layout and the records, so
// the analysis program can tell whether a report on disk is the one its data give.
#include "recording/summary_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recording/trial_log.h"

std::string summary_path(const char *id) {
    return std::string("data//") + id + "_sumdata.txt";
}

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
// The columns the report reads as numbers; the other numeric ones may be anything.
constexpr unsigned COUNTED_NUMBERS =
    column_bit(COLUMN_TRL) | column_bit(COLUMN_PHASE) | column_bit(COLUMN_RESP);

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

// The records the report counts in a trial data file's `content`: every line after
// the first non-empty one (the header) that has ten columns with TRL, PHASE and RESP
// numbers. Empty lines and other lines are passed over.
static std::vector<TrialDataRecord> counted_records(const std::string &content) {
    std::vector<TrialDataRecord> records;
    bool header_seen = false;
    for_each_line(content, [&](long, std::string_view line) {
        if (line.empty())
            return;
        if (!header_seen) {
            header_seen = true;
            return;
        }
        TrialDataRecord record;
        RecordParse parse = parse_record_line(line, record);
        if (parse.has_ten_columns() && parse.numbers_readable(COUNTED_NUMBERS))
            records.push_back(std::move(record));
    });
    return records;
}

const char *summary_row_label(int phase_index, const ExperimentConfig &config) {
    if (phase_index == 0)
        return "PRC";
    if (phase_index == config.practice_extinction_phase)
        return "TEX";
    if (phase_index == config.extinction_phase)
        return "EXT";
    return "REV";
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

// True when `path` is a trial data file: its first line is the trial data header.
// A subject whose identifier is this subject's followed by "_sum" has their trial
// data file exactly at this subject's report path.
static bool holds_trial_data(const std::string &path) {
    std::string content;
    return read_whole_file(path, content) && content.rfind(TRIAL_LOG_HEADER, 0) == 0;
}

// Creates (or replaces) the report at `path` holding `text`. Returns false when the
// file cannot be created or written.
static bool write_report_file(const std::string &path, const std::string &text) {
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr)
        return false;
    fputs(text.c_str(), out);
    bool ok = !ferror(out);
    ok = fclose(out) == 0 && ok;
    return ok;
}

void write_summary_report() {
    std::string log_path = trial_log_path(subject_id);
    std::string report_path = summary_path(subject_id);
    std::string content;
    if (!read_whole_file(log_path, content))
        return;
    std::string text = summary_report_text(subject_id, experiment_config, counted_records(content));
    if (holds_trial_data(report_path)) {
        fprintf(stderr, "Cannot write summary report %s: it holds another subject's trial data\n",
                report_path.c_str());
        return;
    }
    if (!write_report_file(report_path, text))
        fprintf(stderr, "Cannot write summary report %s\n", report_path.c_str());
}
