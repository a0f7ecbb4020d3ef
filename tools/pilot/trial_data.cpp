// Parsing of the trial data file's records, the events file's trigger outcomes and the
// configuration's five keys.
#include "trial_data.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pilot {

// Splits `line` at every TAB.
static std::vector<std::string> split_tabs(const std::string &line) {
    // Each TAB closes one cell. So "a\t\tb" gives three cells, a trailing TAB adds an empty last
    // cell, and an empty line gives one empty cell; the cell count is always the TAB count plus
    // one.
    std::vector<std::string> cells;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        // When no TAB remains, tab is npos and substr clips the length npos - start, so the last
        // cell runs to the end of the line.
        cells.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return cells;
        start = tab + 1;
    }
}

// A whole signed decimal number filling `text`; nothing otherwise.
static std::optional<int> whole_number(const std::string &text) {
    if (text.empty())
        return std::nullopt;
    // strtol reports overflow only through errno, so errno is cleared first; otherwise an earlier
    // failure could reject this number.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // end must reach the terminator, so "12x" or "1.5" fail. strtol skips leading spaces and takes
    // a sign, so " 7" and "+7" pass. The range refuses -2147483648.
    if (*end != '\0' || errno != 0 || value < -2147483647L || value > 2147483647L)
        return std::nullopt;
    return static_cast<int>(value);
}

static std::string without_line_end(std::string line) {
    // Strips any run of CR and LF at the end, so files with CRLF line ends read like files with LF
    // line ends.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::optional<TrialRow> parse_trial_row(const std::string &raw) {
    const std::vector<std::string> cells = split_tabs(without_line_end(raw));
    // Exactly ten cells are needed, so a line with one extra trailing TAB has eleven cells and is
    // refused.
    if (cells.size() != 10)
        return std::nullopt;
    // Columns 1, 2, 4, 5, 6 and 9 must be whole numbers. Columns 0, 3, 7 and 8 are kept as text,
    // so a TOTAL such as "$12" is not parsed.
    const auto trial = whole_number(cells[1]);
    const auto phase = whole_number(cells[2]);
    const auto stimulus = whole_number(cells[4]);
    const auto duration = whole_number(cells[5]);
    const auto responded = whole_number(cells[6]);
    const auto time = whole_number(cells[9]);
    if (!trial || !phase || !stimulus || !duration || !responded || !time)
        return std::nullopt;
    TrialRow row;
    row.subject = cells[0];
    row.trial = *trial;
    row.phase = *phase;
    row.label = cells[3];
    row.stimulus = *stimulus;
    row.duration_s = *duration;
    row.responded = *responded;
    row.eval = cells[7];
    row.total = cells[8];
    row.response_time_ms = *time;
    return row;
}

TrialFile parse_trial_text(const std::string &text) {
    TrialFile file;
    // Only read_trial_file's failure leaves readable false; any text, even an empty one, counts as
    // readable.
    file.readable = true;
    std::istringstream in(text);
    std::string line;
    bool header_seen = false;
    while (std::getline(in, line)) {
        line = without_line_end(line);
        // Blank lines are skipped before the header check, so they neither become the header nor
        // count as malformed.
        if (line.empty())
            continue;
        // The first non-empty line is taken as the header whatever it holds; it is not checked.
        if (!header_seen) {
            file.header = line;
            header_seen = true;
            continue;
        }
        // A malformed line is counted and passed over, so the good lines after it still become
        // rows.
        if (auto row = parse_trial_row(line))
            file.rows.push_back(*row);
        else
            ++file.malformed_lines;
    }
    return file;
}

std::optional<std::string> read_whole_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened gives nothing; an empty file gives an empty string.
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TrialFile read_trial_file(const std::string &path) {
    const auto text = read_whole_file(path);
    // A file that cannot be read gives a default TrialFile: readable false, no header and no rows.
    if (!text)
        return TrialFile{};
    return parse_trial_text(*text);
}

TriggerTally parse_trigger_tally(const std::string &events_text) {
    TriggerTally tally;
    std::istringstream in(events_text);
    std::string line;
    // Text with no line at all leaves columns false and every count at 0.
    if (!std::getline(in, line))
        return tally;
    const std::vector<std::string> header = split_tabs(without_line_end(line));
    size_t column = 0;
    // The trigger column is found by its exact header name, so its position may differ from file
    // to file.
    while (column < header.size() && header[column] != "trigger")
        ++column;
    if (column == header.size())
        return tally;
    tally.columns = true;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = split_tabs(without_line_end(line));
        // A row too short to reach the trigger column is skipped.
        if (column >= cells.size())
            continue;
        const std::string &outcome = cells[column];
        // Each comparison adds 1 or 0. Any other outcome, such as "n/a", adds to none of the four
        // counts.
        tally.sent += outcome == "sent";
        tally.shortened += outcome == "shortened";
        tally.failed += outcome == "failed";
        tally.logged += outcome == "logged";
    }
    return tally;
}

PilotConfig parse_config_text(const std::string &text) {
    PilotConfig config;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Everything from the first '#' on is dropped, including a '#' inside a value.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key, first, second;
        // Words are split on whitespace; words the line lacks stay empty.
        words >> key >> first >> second;
        // atoi gives 0 for an empty or non-numeric word and stops at the first non-digit, so
        // "12abc" gives 12. A key given twice keeps its last value. Unknown keys, and keys written
        // in another case, are ignored.
        const int a = std::atoi(first.c_str());
        if (key == "TrialDuration1")
            config.trial_duration_1 = a;
        else if (key == "TrialDuration2")
            config.trial_duration_2 = a;
        else if (key == "MaxTrials")
            config.max_trials = a;
        else if (key == "NumReversals")
            config.num_reversals = a;
        else if (key == "Criteria") {
            // Criteria takes two numbers: "Criteria 8 10" gives criterion_correct 8 and
            // criterion_window 10. A missing second number gives 0.
            config.criterion_correct = a;
            config.criterion_window = std::atoi(second.c_str());
        }
    }
    return config;
}

} // namespace pilot
