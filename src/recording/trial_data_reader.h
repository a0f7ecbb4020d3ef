// The one reader of the trial data file: a whole file into its lines, a record line
// into its ten columns under the format's number rules, and what is wrong with a line
// that is not a record as the program writes them. The summary report and the
// analysis program both read through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The columns of a record line, in file order.
enum TrialDataColumn : int {
    COLUMN_SUBJECT,
    COLUMN_TRL,
    COLUMN_PHASE,
    COLUMN_LABEL,
    COLUMN_STIM,
    COLUMN_DUR,
    COLUMN_RESP,
    COLUMN_EVAL,
    COLUMN_TOTAL,
    COLUMN_RT,
    TRIAL_DATA_COLUMNS // 10
};

// The ten columns of one record line.
struct TrialDataRecord {
    std::string subject;      // SUBJECT: the identifier as typed
    int trial = 0;            // TRL: trial number within the phase, from 1
    int phase = 0;            // PHASE: phase index - 1 (-1 practice)
    std::string label;        // LABEL: "PRAC", "REV", "tEXT" or "EXT"
    int stimulus = 0;         // STIM: picture number 0..5
    int duration_s = 0;       // DUR: response window in whole seconds
    int responded = 0;        // RESP: 1 pressed, 0 not
    std::string eval;         // EVAL: "COR" or "INC"
    int score = 0;            // TOTAL without its "$": running score after the trial
    int response_time_ms = 0; // RT, ms
};

// What reading one line as a record found.
struct RecordParse {
    int columns = 0;              // TAB-separated columns the line has
    unsigned unreadable_mask = 0; // bit c set: numeric column c is not a number
    bool has_ten_columns() const { return columns == TRIAL_DATA_COLUMNS; }
    // True when every one of `mask`'s columns is a number.
    bool numbers_readable(unsigned mask) const { return (unreadable_mask & mask) == 0; }
};

// The bit of column `column` in RecordParse::unreadable_mask.
constexpr unsigned column_bit(TrialDataColumn column) {
    return 1u << column;
}

// Reads `text` as the file writes numbers: an optional '-', then one or more decimal
// digits and nothing else, within the range of int. Rejects anything else.
bool parse_trial_data_number(std::string_view text, int &value);

// Splits `line` (without its line end) at its TABs and reads every column into
// `record`: the numbers by parse_trial_data_number, TOTAL as "$" and such a number.
// Columns past the tenth are ignored; with fewer, the missing ones stay as they were.
RecordParse parse_record_line(std::string_view line, TrialDataRecord &record);

// The first thing that keeps `line` from being a record as the program writes them,
// in words ("has 9 columns, not 10", "STIM is not a number: x", "EVAL is neither COR
// nor INC: ok", ...), or an empty text when it is one; `record` holds the columns.
std::string record_line_problem(std::string_view line, TrialDataRecord &record);

// What keeps `line` (the file's first line, without its '\n') from being the trial data
// header: "" when it is the header, a sentence naming CR LF line ends when it is the
// header with a CR before its line end (a file converted by another system), "not the
// trial data header" otherwise.
std::string header_line_problem(std::string_view line);

// The same for any file's `header` (without its line end), `not_header` the problem of a
// first line that is not it.
std::string header_line_problem(std::string_view line, std::string_view header,
                                const char *not_header);

// The reason given for any line that ends in a CR (without its '\n'): the file's line
// ends were turned into CR LF.
extern const char CR_LF_PROBLEM[];

// Reads the whole file at `path` into `content`. Returns false when it cannot be
// opened or read.
bool read_whole_file(const std::string &path, std::string &content);

// True when the file at `path` begins with `prefix` (only that many bytes are read);
// false when it cannot be opened or read.
bool file_starts_with(const std::string &path, const std::string &prefix);

// Calls `visit(line_number, line)` for every line of `content` in order, numbered from
// 1, each without its '\n'; a last line without a line end is a line too.
template <typename Visit> void for_each_line(std::string_view content, Visit visit) {
    long line_number = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        visit(++line_number, content.substr(start, end - start));
        start = end + 1;
    }
}
