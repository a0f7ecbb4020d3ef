// Loading one subject: every line of the data file checked, the phase layout taken
// from the first tEXT or EXT record, the labels and the trial order checked against
// it, and the summary file compared with the summary the program would write.
#include "analyse/input/subject_data.h"

#include <algorithm>

#include "recording/phase_kind.h"
#include "recording/summary_text.h"
#include "recording/trial_data_reader.h"
#include "recording/trial_log.h"

ExperimentConfig phase_layout(int num_reversals) {
    ExperimentConfig config{};
    config.num_reversals = num_reversals;
    config.phase_count = num_reversals + 4;
    config.practice_extinction_phase = num_reversals + 2;
    config.extinction_phase = num_reversals + 3;
    return config;
}

const char *phase_row_label(int phase_index, const std::optional<int> &num_reversals) {
    if (!num_reversals)
        return phase_index == 0 ? "PRC" : "REV";
    return summary_row_label(phase_index, phase_layout(*num_reversals));
}

// The LABEL the program writes for `phase_index` with `num_reversals` (empty: unknown,
// no extinction phase reached, so practice or a reversal phase).
static const char *written_label(int phase_index, const std::optional<int> &num_reversals) {
    if (!num_reversals)
        return phase_index == 0 ? "PRAC" : "REV";
    return PHASE_LABELS[phase_kind(phase_index, phase_layout(*num_reversals))];
}

bool starts_with_trial_data_header(const std::string &path) {
    return file_starts_with(path, TRIAL_LOG_HEADER);
}

std::string path_beside(const std::string &data_path, const std::string &file_name) {
    size_t slash = data_path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : data_path.substr(0, slash + 1);
    return folder + file_name;
}

std::string summary_path_beside(const std::string &data_path, const std::string &id) {
    return path_beside(data_path, id + "_sumdata.txt");
}

// NumReversals that a tEXT or EXT record at `phase` states (practice extinction's PHASE
// is NumReversals + 1, extinction's NumReversals + 2), or nothing for other labels.
static std::optional<int> stated_num_reversals(const TrialDataRecord &record) {
    if (record.label == "tEXT")
        return record.phase - 1;
    if (record.label == "EXT")
        return record.phase - 2;
    return std::nullopt;
}

// A record line after the header with its line number.
struct NumberedRecord {
    long line;
    TrialDataRecord record;
};

// What is wrong with `record` following `previous` (null for the first record) in a
// subject `id` with `num_reversals`, or an empty text.
static std::string order_problem(const TrialDataRecord &record, const TrialDataRecord *previous,
                                 const std::string &id, const std::optional<int> &num_reversals) {
    if (record.subject != id)
        return "SUBJECT " + record.subject.substr(0, 40) + " is not the file's subject " + id;
    // the last phase, extinction, writes PHASE NumReversals + 2
    if (record.phase < -1 || (num_reversals && record.phase > *num_reversals + 2))
        return "PHASE " + std::to_string(record.phase) + " is outside the phases";
    const char *label = written_label(record.phase + 1, num_reversals);
    if (record.label != label)
        return "LABEL " + record.label + " does not fit PHASE " + std::to_string(record.phase) +
               (num_reversals ? " (NumReversals " + std::to_string(*num_reversals) + ")" : "");
    int expected_trial =
        previous != nullptr && previous->phase == record.phase ? previous->trial + 1 : 1;
    if (previous != nullptr && record.phase < previous->phase)
        return "PHASE " + std::to_string(record.phase) + " comes after PHASE " +
               std::to_string(previous->phase);
    if (record.trial != expected_trial)
        return "TRL " + std::to_string(record.trial) + " where " + std::to_string(expected_trial) +
               " comes next";
    return "";
}

// NumReversals of the subject when one is stated, nothing when none is; sets `problem`
// (with its line) when two records state different ones.
static std::optional<int> infer_num_reversals(const std::vector<NumberedRecord> &records,
                                              long &problem_line, std::string &problem) {
    std::optional<int> num_reversals;
    for (const NumberedRecord &numbered : records) {
        std::optional<int> stated = stated_num_reversals(numbered.record);
        if (!stated)
            continue;
        if (!num_reversals) {
            num_reversals = stated;
        } else if (*stated != *num_reversals) {
            problem_line = numbered.line;
            problem = "LABEL " + numbered.record.label + " at PHASE " +
                      std::to_string(numbered.record.phase) +
                      " does not fit the extinction phases before it";
            return std::nullopt;
        }
    }
    return num_reversals;
}

// The number of table rows of a summary text (lines that start "<digits>(").
static int summary_rows(const std::string &text) {
    int rows = 0;
    for_each_line(text, [&](long, std::string_view line) {
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            ++digits;
        if (digits > 0 && digits < line.size() && line[digits] == '(')
            ++rows;
    });
    return rows;
}

// Compares the summary file beside the data with the text the program would write.
// Without a tEXT or EXT record the layout is the one of the summary's row count when
// the data fit it (NumReversals at least the highest reversal PHASE). A trial data file
// at the summary's path is another subject's (an identifier ending in "_sum"), so this
// subject's summary is missing.
static SummaryCheck check_summary(const Subject &subject,
                                  const std::vector<TrialDataRecord> &records) {
    std::string on_disk;
    if (!read_whole_file(summary_path_beside(subject.data_path, subject.id), on_disk) ||
        on_disk.rfind(TRIAL_LOG_HEADER, 0) == 0)
        return SummaryCheck::missing;
    int num_reversals;
    if (subject.num_reversals) {
        num_reversals = *subject.num_reversals;
    } else {
        int lowest = 0;
        for (const TrialDataRecord &record : records)
            lowest = std::max(lowest, record.phase);
        num_reversals = summary_rows(on_disk) - 4;
        if (num_reversals < lowest)
            return SummaryCheck::differs;
    }
    return summary_report_text(subject.id, phase_layout(num_reversals), records) == on_disk
               ? SummaryCheck::agrees
               : SummaryCheck::differs;
}

// Reads the lines after the header into `records`. Returns the first line's problem.
// A last line without its line end that is no record is passed over and counted in
// `cut_line` (its number); `cut_line` stays 0 otherwise, or holds the line's number
// negated when the line was a whole record.
static std::string read_records(const std::string &content, std::vector<NumberedRecord> &records,
                                long &problem_line, long &cut_line) {
    std::string problem;
    bool header_seen = false;
    const char *end = content.data() + content.size();
    const bool ends_cut = !content.empty() && content.back() != '\n';
    TrialDataRecord record;
    for_each_line(content, [&](long number, std::string_view line) {
        if (!problem.empty() || line.empty())
            return;
        if (!header_seen) {
            header_seen = true;
            problem = header_line_problem(line);
            problem_line = number;
            return;
        }
        bool cut = ends_cut && line.data() + line.size() == end;
        problem = !line.empty() && line.back() == '\r' ? CR_LF_PROBLEM
                                                       : record_line_problem(line, record);
        if (problem.empty()) {
            records.push_back({number, record});
            cut_line = cut ? -number : 0;
        } else if (cut) {
            problem.clear();
            cut_line = number;
        } else {
            problem_line = number;
        }
    });
    if (problem.empty() && !header_seen) {
        problem_line = 0;
        problem = "empty: no trial data header";
    }
    return problem;
}

// The warning for a last line cut short (`cut_line` as read_records leaves it).
static std::string cut_line_warning(const Subject &subject, long cut_line, size_t records) {
    std::string where =
        subject.data_path + ":" + std::to_string(cut_line < 0 ? -cut_line : cut_line);
    if (cut_line < 0)
        return where + ": the last line has no line end (cut short?); taken as a record, check "
                       "its last column";
    return where + ": the last line is cut short (no line end: power lost while it was " +
           "written?); left out, the " + std::to_string(records) + " records before it kept";
}

std::string load_subject(Subject &subject) {
    std::string content;
    if (!read_whole_file(subject.data_path, content))
        return subject.data_path + ":0: cannot be read";
    std::vector<NumberedRecord> numbered;
    long line = 0, cut_line = 0;
    std::string problem = read_records(content, numbered, line, cut_line);
    if (problem.empty())
        subject.num_reversals = infer_num_reversals(numbered, line, problem);
    const TrialDataRecord *previous = nullptr;
    for (size_t i = 0; problem.empty() && i < numbered.size(); ++i) {
        problem = order_problem(numbered[i].record, previous, subject.id, subject.num_reversals);
        line = numbered[i].line;
        previous = &numbered[i].record;
    }
    if (!problem.empty())
        return subject.data_path + ":" + std::to_string(line) + ": " + problem;
    std::vector<TrialDataRecord> records;
    records.reserve(numbered.size());
    subject.trials.reserve(numbered.size());
    for (NumberedRecord &n : numbered) {
        const TrialDataRecord &r = n.record;
        subject.trials.push_back({r.trial, r.phase, r.stimulus, r.duration_s, r.responded, r.score,
                                  r.response_time_ms, r.eval == "COR"});
        records.push_back(std::move(n.record));
    }
    subject.summary_check = check_summary(subject, records);
    if (cut_line != 0) {
        subject.last_line_cut = true;
        subject.warnings.push_back(cut_line_warning(subject, cut_line, numbered.size()));
    }
    return "";
}

const char *summary_check_text(SummaryCheck check) {
    return check == SummaryCheck::agrees    ? "agrees"
           : check == SummaryCheck::differs ? "differs"
                                            : "missing";
}
