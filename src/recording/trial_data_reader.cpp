// Reading the trial data file: its header text, whole files, record lines split at
// their TABs with strict numbers, and the checks that tell a record as the program
// writes it from anything else.
#include "recording/trial_data_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>

#include "recording/trial_log.h"

// The header every trial data file starts with, line end included; the summary report compares a
// file's first bytes with all of it, and header_line_problem compares a first line with it minus
// its '\n'.
const char TRIAL_LOG_HEADER[] = "SUBJECT\tTRL\tPHASE\tLABEL\tSTIM\tDUR\tRESP\tEVAL\tTOTAL\tRT\n";

// Column names as the header gives them, by TrialDataColumn.
static const char *const COLUMN_NAMES[TRIAL_DATA_COLUMNS] = {
    "SUBJECT", "TRL", "PHASE", "LABEL", "STIM", "DUR", "RESP", "EVAL", "TOTAL", "RT"};

bool parse_trial_data_number(std::string_view text, int &value) {
    // An empty text or a lone '-' has no digit and is rejected: "-12" gives first_digit 1 and -12,
    // while "1-2" or "+3" fails the digit loop below.
    size_t first_digit = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (first_digit == text.size())
        return false;
    for (size_t i = first_digit; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // Read as long long so that a value beyond int, such as "3000000000", fails the range test
    // instead of wrapping; `value` is written only on success.
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < INT_MIN ||
        number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Reads one column of a record into its field of `record`; sets the column's bit in
// `unreadable` when a numeric column is not a number.
static void read_column(int column, std::string_view text, TrialDataRecord &record,
                        unsigned &unreadable) {
    // Text columns are stored as they stand and return at once; numeric ones set `number` to their
    // field, so the one parse below serves them all.
    int *number = nullptr;
    switch (column) {
    case COLUMN_SUBJECT:
        record.subject.assign(text);
        return;
    case COLUMN_LABEL:
        record.label.assign(text);
        return;
    case COLUMN_EVAL:
        record.eval.assign(text);
        return;
    case COLUMN_TOTAL:
        // TOTAL must be '$' followed by a strict number: "$-5" gives score -5, while "5", "$" or
        // "" set TOTAL's bit and leave score unchanged.
        if (text.empty() || text[0] != '$' ||
            !parse_trial_data_number(text.substr(1), record.score))
            unreadable |= column_bit(COLUMN_TOTAL);
        return;
    case COLUMN_TRL:
        number = &record.trial;
        break;
    case COLUMN_PHASE:
        number = &record.phase;
        break;
    case COLUMN_STIM:
        number = &record.stimulus;
        break;
    case COLUMN_DUR:
        number = &record.duration_s;
        break;
    case COLUMN_RESP:
        number = &record.responded;
        break;
    case COLUMN_RT:
        number = &record.response_time_ms;
        break;
    // Column indices past RT (the eleventh column on) match no case, so extra columns never change
    // `record`.
    default:
        return;
    }
    if (!parse_trial_data_number(text, *number))
        unreadable |= column_bit(static_cast<TrialDataColumn>(column));
}

RecordParse parse_record_line(std::string_view line, TrialDataRecord &record) {
    RecordParse parse;
    size_t start = 0;
    for (;;) {
        // Each pass takes the text up to the next TAB, and the last column runs to the line's end:
        // "" is one empty column, and "a\t" is two columns, "a" and "".
        size_t tab = line.find('\t', start);
        std::string_view text = line.substr(
            start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        read_column(parse.columns, text, record, parse.unreadable_mask);
        ++parse.columns;
        if (tab == std::string_view::npos)
            return parse;
        start = tab + 1;
    }
}

// The text of column `column` of `line`, for messages (cut to 40 bytes).
static std::string column_text(std::string_view line, int column) {
    size_t start = 0;
    // Only reached for a line of ten columns, so each TAB looked for here exists; for the last
    // column the closing find gives npos and substr keeps the rest of the line.
    for (int c = 0; c < column; ++c)
        start = line.find('\t', start) + 1;
    std::string_view text = line.substr(start, line.find('\t', start) - start);
    return text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text);
}

// A problem with the meaning of a record whose ten columns are all readable, or empty.
static std::string value_problem(const TrialDataRecord &record) {
    // Checks run in this order and only the first failure is named, so a record with both a bad
    // LABEL and a bad STIM reports LABEL.
    if (record.label != "PRAC" && record.label != "REV" && record.label != "tEXT" &&
        record.label != "EXT")
        return "LABEL is none of PRAC, REV, tEXT, EXT: " + record.label.substr(0, 40);
    if (record.eval != "COR" && record.eval != "INC")
        return "EVAL is neither COR nor INC: " + record.eval.substr(0, 40);
    if (record.subject.empty())
        return "SUBJECT is empty";
    if (record.trial < 1)
        return "TRL is below 1: " + std::to_string(record.trial);
    if (record.stimulus < 0 || record.stimulus > 5)
        return "STIM is not a picture number 0 to 5: " + std::to_string(record.stimulus);
    if (record.responded != 0 && record.responded != 1)
        return "RESP is neither 0 nor 1: " + std::to_string(record.responded);
    if (record.duration_s < 0)
        return "DUR is negative: " + std::to_string(record.duration_s);
    if (record.response_time_ms < 0)
        return "RT is negative: " + std::to_string(record.response_time_ms);
    return "";
}

std::string record_line_problem(std::string_view line, TrialDataRecord &record) {
    RecordParse parse = parse_record_line(line, record);
    // The column count is checked first, so "a\tb" reads as "has 2 columns, not 10" and a single
    // column as "has 1 column, not 10".
    if (!parse.has_ten_columns())
        return "has " + std::to_string(parse.columns) + " column" +
               (parse.columns == 1 ? "" : "s") + ", not 10";
    // Unreadable columns are looked for in file order and the first is named, so value_problem
    // only ever sees records whose numbers all read.
    for (int column = 0; column < TRIAL_DATA_COLUMNS; ++column)
        if (parse.unreadable_mask & column_bit(static_cast<TrialDataColumn>(column)))
            return std::string(COLUMN_NAMES[column]) +
                   (column == COLUMN_TOTAL ? " is not \"$\" and a number: "
                                           : " is not a number: ") +
                   column_text(line, column);
    return value_problem(record);
}

const char CR_LF_PROBLEM[] =
    "line ends are CR LF, not the LF the program writes (the file was converted by another "
    "system; convert it back, e.g. with dos2unix)";

std::string header_line_problem(std::string_view line, std::string_view header,
                                const char *not_header) {
    if (line == header)
        return "";
    // A first line that is the header plus a CR (the '\n' already split off) gets its own reason
    // instead of "not the header".
    if (!line.empty() && line.back() == '\r' && line.substr(0, line.size() - 1) == header)
        return CR_LF_PROBLEM;
    return not_header;
}

std::string header_line_problem(std::string_view line) {
    // sizeof counts both the '\n' and the terminating NUL, so taking 2 off leaves only the column
    // names and TABs.
    std::string_view header(TRIAL_LOG_HEADER, sizeof TRIAL_LOG_HEADER - 2); // without '\n'
    return header_line_problem(line, header, "not the trial data header");
}

bool read_whole_file(const std::string &path, std::string &content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // A directory may open for reading, so it is refused here, leaving `content` empty and the
    // result false.
    bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    content.clear();
    // A regular file is read in one call of its size and one byte more, so a short
    // read shows its end without a further call; anything else is read until the end.
    size_t chunk = ok && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : 65536;
    while (ok) {
        size_t had = content.size();
        content.resize(had + chunk);
        ssize_t got = read(fd, &content[had], chunk);
        // `content` is cut back to the bytes actually read, so a short or failed read leaves no
        // padding; with a 1000-byte file, chunk is 1001, the read returns 1000, and the loop ends.
        content.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
        // A failed read makes the result false, with the bytes read before it kept in `content`.
        if (got < 0)
            ok = false;
        else if (got == 0 || (S_ISREG(info.st_mode) && static_cast<size_t>(got) < chunk))
            break;
    }
    close(fd);
    return ok;
}

bool file_starts_with(const std::string &path, const std::string &prefix) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string start(prefix.size(), '\0');
    size_t got = 0;
    // Reads repeat until prefix.size() bytes are in or the file ends or fails, so a file shorter
    // than the prefix gives false.
    for (ssize_t n; got < start.size() && (n = read(fd, &start[got], start.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    close(fd);
    return got == start.size() && start == prefix;
}
