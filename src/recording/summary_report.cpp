// The summary report: reads the trial data file back after the run and writes, per
// configured phase, trials to criterion, commission and omission errors, then the
// totals and the phase changes soon after the first learning phase. Runs after the
// library is shut down, so it uses only the C library and reports to standard error.
#include "recording/summary_report.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/experiment_state.h"
#include "recording/file_calls.h"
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

// The columns of one record that the report uses.
struct RecordFields {
    int trial;      // TRL
    int phase;      // PHASE: phase index - 1
    int responded;  // RESP
    bool incorrect; // EVAL is exactly "INC"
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
constexpr int RECORD_COLUMNS = 10;

// Reads the next line of `file` whole, whatever its length, into `line` without its
// line end. Returns false at the end of the file.
static bool read_whole_line(FILE *file, std::string &line) {
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&buffer, &capacity, file);
    if (length >= 0) {
        line.assign(buffer, static_cast<size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
    }
    free(buffer);
    return length >= 0;
}

// Reads `text` as a number the trial data file writes: an optional '-', then one or
// more decimal digits and nothing else, within the range of int. Rejects anything else.
static bool parse_number(const std::string &text, int &value) {
    size_t first_digit = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (first_digit == text.size() ||
        text.find_first_not_of("0123456789", first_digit) != std::string::npos)
        return false;
    errno = 0;
    long long number = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Splits `line` at its TABs.
static std::vector<std::string> split_columns(const std::string &line) {
    std::vector<std::string> columns;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        columns.emplace_back(line, start,
                             tab == std::string::npos ? std::string::npos : tab - start);
        if (tab == std::string::npos)
            return columns;
        start = tab + 1;
    }
}

// Takes TRL, PHASE, RESP and EVAL from a record line. Rejects a line without exactly
// ten columns or whose TRL, PHASE or RESP is not a number.
static bool parse_record(const std::string &line, RecordFields &fields) {
    std::vector<std::string> columns = split_columns(line);
    if (columns.size() != RECORD_COLUMNS)
        return false;
    fields.incorrect = columns[7] == "INC";
    return parse_number(columns[1], fields.trial) && parse_number(columns[2], fields.phase) &&
           parse_number(columns[6], fields.responded);
}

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
static void tally_record(const RecordFields &record, int phase_index, SummaryTallies &tallies) {
    PhaseTally &row = tallies.rows[static_cast<size_t>(phase_index)];
    bool extinction = phase_index == experiment_config.extinction_phase;
    row.trials_to_criterion =
        extinction ? static_cast<long long>(record.trial) - EXTINCTION_TRIALS_OFF : record.trial;
    if (!record.incorrect || (extinction && record.trial <= EXTINCTION_TRIALS_OFF))
        return;
    if (record.responded == 0)
        ++row.omission_errors;
    else if (record.responded == 1)
        ++row.commission_errors;
}

// Tallies every record of an open trial data file. Empty lines and the first
// non-empty line (the header) are passed over, and so are lines that are not records
// and records whose PHASE lies outside the configured phases.
static SummaryTallies tally_trial_log(FILE *file) {
    SummaryTallies tallies;
    // A phase count of 0 or less (NumReversals below -3) has no phase and no row.
    tallies.rows.resize(static_cast<size_t>(std::max(experiment_config.phase_count, 0)));
    LateRecords late;
    bool header_seen = false;
    std::string line;
    while (read_whole_line(file, line)) {
        if (line.empty())
            continue;
        if (!header_seen) {
            header_seen = true;
            continue;
        }
        RecordFields record;
        if (!parse_record(line, record) || record.phase < -1 ||
            record.phase >= experiment_config.phase_count - 1)
            continue;
        if (record.phase >= 1)
            count_late_record(record.phase, late, tallies);
        tally_record(record, record.phase + 1, tallies);
    }
    return tallies;
}

// The report's abbreviation of each label the trial data file writes.
struct RowLabel {
    const char *data_file_label;
    const char *row_label;
};
static const RowLabel ROW_LABELS[] = {
    // data file  report row
    {"PRAC", "PRC"},
    {"REV", "REV"},
    {"tEXT", "TEX"},
    {"EXT", "EXT"},
};

// "PRC", "REV", "TEX" or "EXT": the row of a phase names the phase its records are
// labelled with in the trial data file, whatever the phase count.
static const char *row_label(int phase_index) {
    const char *label = phase_label(phase_index);
    for (const RowLabel &row : ROW_LABELS) {
        if (strcmp(row.data_file_label, label) == 0)
            return row.row_label;
    }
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

// Writes the whole report to `out`: title, legend, one row per phase numbered from 1,
// two empty lines, the totals and the early reversals.
static void print_report(FILE *out, const SummaryTallies &tallies) {
    fprintf(out, "SUMMARY DATA FOR SUBJECT %s - REVERSAL LEARNING\n", subject_id);
    fputs(REPORT_LEGEND, out);
    PhaseTally total;
    for (size_t r = 0; r < tallies.rows.size(); ++r) {
        const PhaseTally &row = tallies.rows[r];
        fprintf(out, "%d(%s)\t%lld\t%lld\t%lld\n", static_cast<int>(r) + 1,
                row_label(static_cast<int>(r)), row.trials_to_criterion, row.commission_errors,
                row.omission_errors);
        total.trials_to_criterion += row.trials_to_criterion;
        total.commission_errors += row.commission_errors;
        total.omission_errors += row.omission_errors;
    }
    fputs("\n\n", out);
    fprintf(out, "Total Trials\t%lld\n", total.trials_to_criterion);
    fprintf(out, "Total Commission Errors\t%lld\n", total.commission_errors);
    fprintf(out, "Total Omission Errors\t%lld\n", total.omission_errors);
    fprintf(out, "Number of Reversals Within 30 trials after Phase 2\t%lld\n",
            tallies.reversals_within_30);
}

// True when `path` is a trial data file: its first line is the trial data header.
// A subject whose identifier is this subject's followed by "_sum" has their trial
// data file exactly at this subject's report path.
static bool holds_trial_data(const std::string &path) {
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    std::string first_line;
    bool is_trial_data = read_whole_line(file, first_line) && first_line + "\n" == TRIAL_LOG_HEADER;
    fclose(file);
    return is_trial_data;
}

// The whole report as text.
static std::string report_text(const SummaryTallies &tallies) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (out == nullptr)
        return std::string();
    print_report(out, tallies);
    fclose(out);
    std::string report(text, size);
    free(text);
    return report;
}

// Creates (or replaces) the report at `path` from `tallies`, never through a symbolic
// link, and forces it to the disk. Returns false when it cannot be created or written
// whole; a report left half-written is removed again.
static bool write_report_file(const std::string &path, const SummaryTallies &tallies) {
    const std::string text = report_text(tallies);
    int fd =
        file_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = !text.empty() && write_whole(fd, text) && file_calls.fsync(fd) == 0;
    ok = file_calls.close(fd) == 0 && ok;
    if (!ok)
        file_calls.unlink(path.c_str());
    return ok;
}

void write_summary_report() {
    std::string log_path = trial_log_path(subject_id);
    std::string report_path = summary_path(subject_id);
    FILE *log = fopen(log_path.c_str(), "r");
    if (log == nullptr)
        return;
    SummaryTallies tallies = tally_trial_log(log);
    fclose(log);
    if (holds_trial_data(report_path)) {
        fprintf(stderr, "Cannot write summary report %s: it holds another subject's trial data\n",
                report_path.c_str());
        return;
    }
    if (!write_report_file(report_path, tallies))
        fprintf(stderr, "Cannot write summary report %s\n", report_path.c_str());
}
