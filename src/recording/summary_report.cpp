// The summary report: reads the trial data file back after the run and writes the
// report's text (summary_text) beside it. Runs after the library is shut down, so it
// uses only the C library and reports to standard error.
#include "recording/summary_report.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recording/file_calls.h"
#include "recording/summary_text.h"
#include "recording/trial_log.h"

std::string summary_path(const char *id) {
    return std::string("data//") + id + "_sumdata.txt";
}

// The columns the report reads as numbers; the other numeric ones may be anything.
constexpr unsigned COUNTED_NUMBERS =
    column_bit(COLUMN_TRL) | column_bit(COLUMN_PHASE) | column_bit(COLUMN_RESP);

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

// True when `path` is a trial data file: its first line is the trial data header.
// A subject whose identifier is this subject's followed by "_sum" has their trial
// data file exactly at this subject's report path.
static bool holds_trial_data(const std::string &path) {
    return file_starts_with(path, TRIAL_LOG_HEADER);
}

// Creates (or replaces) the report at `path` holding `text`, never through a symbolic
// link, and forces it to the disk. Returns false when it cannot be created or written
// whole; a report left half-written is removed again.
static bool write_report_file(const std::string &path, const std::string &text) {
    int fd =
        file_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = write_whole(fd, text) && file_calls.fsync(fd) == 0;
    ok = file_calls.close(fd) == 0 && ok;
    if (!ok)
        file_calls.unlink(path.c_str());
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
