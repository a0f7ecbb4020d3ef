// Reading the events file: the header, every row checked against the format (numbers,
// the event names, n/a where a column does not apply, onsets in order, one picture row
// per trial numbered 1, 2, 3 ...), the picture rows matched to the data file's records
// (PHASE, TRL, STIM and the response time), the phases F6 cut short, and the sidecar's
// first frame and configuration.
#include "analyse/input/events_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

#include "recording/column_doc.h"
#include "recording/events_columns.h"
#include "recording/trial_data_reader.h"

namespace {

// The columns of an events row, in file order: the order of EVENTS_COLUMNS, which names
// them and lists the levels of those that have levels.
enum EventsColumn {
    E_ONSET,
    E_DURATION,
    E_EVENT,
    E_TRIAL,
    E_PHASE,
    E_TRL,
    E_STIM,
    E_MSC,
    E_ONSET_SOURCE,
    E_MISSED,
    E_RESPONSE_TIME,
    E_COUNT // 11
};

const char NOT_APPLICABLE[] = "n/a";

// The events file's header line, without its line end.
const std::string &table_header() {
    static const std::string header = [] {
        std::string line = tsv_header(EVENTS_COLUMNS);
        line.pop_back();
        return line;
    }();
    return header;
}

const char *column_name(EventsColumn column) {
    return EVENTS_COLUMNS[column].name;
}

// Whether `text` is one of the levels of `column` (the event column's levels are the
// events the program writes), or n/a where `not_applicable` allows it.
bool is_level(EventsColumn column, std::string_view text, bool not_applicable) {
    if (not_applicable && text == NOT_APPLICABLE)
        return true;
    for (const ColumnLevel &level : EVENTS_COLUMNS[column].levels)
        if (text == level.value)
            return true;
    return false;
}

// Whether `key` names a column of the events file.
bool is_column_name(const std::string &key) {
    for (const ColumnDoc &doc : EVENTS_COLUMNS)
        if (key == doc.name)
            return true;
    return false;
}

// One row, its columns checked.
struct EventsRow {
    long line = 0;
    std::string_view onset_text;
    double onset = 0;
    std::string_view event;
    int trial = 0; // 0: n/a
    std::optional<int> phase;
    std::optional<int> trl;
    std::optional<int> stim;
    std::optional<double> response_time;
};

// Seconds as the file writes them: digits, optionally a point and more digits, with a
// leading '-' where `signed_value` allows one.
bool parse_seconds(std::string_view text, bool signed_value, double &value) {
    size_t i = signed_value && !text.empty() && text[0] == '-' ? 1 : 0;
    auto digits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    if (i < text.size() && text[i] == '.' && (++i, !digits()))
        return false;
    if (i != text.size())
        return false;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

// A whole number or n/a (then `value` is left empty). False for anything else.
bool parse_optional_int(std::string_view text, std::optional<int> &value) {
    value.reset();
    if (text == NOT_APPLICABLE)
        return true;
    int number;
    if (!parse_trial_data_number(text, number))
        return false;
    value = number;
    return true;
}

std::string quoted(std::string_view text) {
    return std::string(text.substr(0, 40)) + (text.size() > 40 ? "..." : "");
}

// Splits `line` at its TABs into `columns`; returns how many it has.
size_t split(std::string_view line, std::string_view (&columns)[E_COUNT]) {
    size_t count = 0, start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (count < E_COUNT)
            columns[count] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        ++count;
        if (tab == std::string_view::npos)
            return count;
        start = tab + 1;
    }
}

// The problem of a column that must be one of its levels or n/a.
std::string level_problem(EventsColumn column, std::string_view text) {
    if (is_level(column, text, true))
        return "";
    return std::string(column_name(column)) + " is not one of its levels: " + quoted(text);
}

// Reads one row's columns into `row`. Returns the first problem, or "".
std::string read_row(std::string_view line, EventsRow &row) {
    std::string_view c[E_COUNT];
    size_t count = split(line, c);
    if (count != E_COUNT)
        return "has " + std::to_string(count) + " column" + (count == 1 ? "" : "s") + ", not 11";
    row.onset_text = c[E_ONSET];
    if (!parse_seconds(c[E_ONSET], false, row.onset))
        return "onset is not a number of seconds: " + quoted(c[E_ONSET]);
    double ignored;
    if (c[E_DURATION] != NOT_APPLICABLE && !parse_seconds(c[E_DURATION], false, ignored))
        return "duration is neither seconds nor n/a: " + quoted(c[E_DURATION]);
    row.event = c[E_EVENT];
    if (!is_level(E_EVENT, row.event, false))
        return "event is none of the events the program writes: " + quoted(row.event);
    std::optional<int> trial, msc;
    for (auto [column, value] : {std::pair{E_TRIAL, &trial},
                                 {E_PHASE, &row.phase},
                                 {E_TRL, &row.trl},
                                 {E_STIM, &row.stim},
                                 {E_MSC, &msc}})
        if (!parse_optional_int(c[column], *value))
            return std::string(column_name(column)) +
                   " is neither a number nor n/a: " + quoted(c[column]);
    row.trial = trial.value_or(0);
    if ((trial && *trial < 1) || (row.trl && *row.trl < 1))
        return std::string(trial && *trial < 1 ? "trial" : "trl") + " is below 1";
    if (row.phase && *row.phase < -1)
        return "phase is below -1: " + std::to_string(*row.phase);
    if (row.stim && (*row.stim < 0 || *row.stim > 5))
        return "stim is not a picture number 0 to 5: " + std::to_string(*row.stim);
    std::string problem = level_problem(E_ONSET_SOURCE, c[E_ONSET_SOURCE]);
    if (problem.empty())
        problem = level_problem(E_MISSED, c[E_MISSED]);
    if (!problem.empty())
        return problem;
    if (c[E_RESPONSE_TIME] != NOT_APPLICABLE) {
        double seconds;
        if (!parse_seconds(c[E_RESPONSE_TIME], true, seconds))
            return "response_time is neither seconds nor n/a: " + quoted(c[E_RESPONSE_TIME]);
        if (row.event != "picture")
            return "response_time on a " + std::string(row.event) + " row, not a picture row";
        row.response_time = seconds;
    }
    if (row.event == "picture" && (!trial || !row.phase || !row.trl || !row.stim))
        return "a picture row without its trial, phase, trl and stim";
    return "";
}

// What reading the rows found.
struct RowsRead {
    std::vector<EventsRow> pictures; // in order: trial 1, 2, ...
    std::vector<EventsRow> f6_outside_trials;
    std::vector<EventsRow> rows; // every row (its text views into the content)
    long cut_line = 0;           // a last line without its line end, left off
    size_t kept_bytes = 0;
};

// Reads the rows of `content` after the header. Returns the first problem with its line.
std::string read_rows(const std::string &content, RowsRead &read, long &problem_line) {
    std::string problem;
    bool header_seen = false;
    const char *end = content.data() + content.size();
    const bool ends_cut = !content.empty() && content.back() != '\n';
    double last_onset = 0;
    for_each_line(content, [&](long number, std::string_view line) {
        if (!problem.empty())
            return;
        problem_line = number;
        if (!header_seen) {
            header_seen = true;
            problem = header_line_problem(line, table_header(), "not the events file's header");
            read.kept_bytes = static_cast<size_t>(line.data() + line.size() - content.data()) + 1;
            return;
        }
        if (ends_cut && line.data() + line.size() == end) {
            read.cut_line = number; // the program writes whole lines: this one was cut
            return;
        }
        EventsRow row;
        row.line = number;
        problem = !line.empty() && line.back() == '\r' ? CR_LF_PROBLEM : read_row(line, row);
        if (problem.empty() && row.onset < last_onset)
            problem = "onset " + std::string(row.onset_text) + " comes before the row above";
        if (!problem.empty())
            return;
        last_onset = row.onset;
        read.kept_bytes = static_cast<size_t>(line.data() + line.size() - content.data()) + 1;
        if (row.event == "picture") {
            int expected = static_cast<int>(read.pictures.size()) + 1;
            if (row.trial != expected) {
                problem = "the picture of trial " + std::to_string(row.trial) + " where trial " +
                          std::to_string(expected) + " comes next";
                return;
            }
            read.pictures.push_back(row);
        }
        if (row.event == "press_f6" && row.trial == 0)
            read.f6_outside_trials.push_back(row);
        read.rows.push_back(row);
    });
    if (problem.empty() && !header_seen) {
        problem_line = 0;
        problem = "empty: no events header";
    }
    return problem;
}

// The PHASE of each phase that F6 held at a trial's start ended: a press_f6 row outside
// a trial whose phase's trials do not go on after it (the next trial's row is of
// another phase, or none follows).
std::vector<int> phases_cut_by_f6(const RowsRead &read) {
    std::vector<int> cut;
    for (const EventsRow &press : read.f6_outside_trials) {
        if (!press.phase)
            continue;
        const EventsRow *next = nullptr;
        for (const EventsRow &row : read.rows)
            if (row.line > press.line && row.trial != 0) {
                next = &row;
                break;
            }
        if ((next == nullptr || next->phase != press.phase) &&
            (cut.empty() || cut.back() != *press.phase))
            cut.push_back(*press.phase);
    }
    return cut;
}

// Checks the picture rows against the data file's records: trial k is record k, the
// same PHASE, TRL and STIM, a response time where the record has a press (its RT that
// time in whole ms, rounded). One picture more than records is a trial F6 ended (a
// press_f6 row of that trial); one fewer, a trial whose rows the run did not write.
std::string match_records(const Subject &subject, const RowsRead &read, long &problem_line,
                          int &trial_ended_by_f6) {
    const size_t records = subject.trials.size(), pictures = read.pictures.size();
    problem_line = 0;
    if (pictures > records + 1 || pictures + 1 < records)
        return "has " + std::to_string(pictures) + " picture rows for the data file's " +
               std::to_string(records) + " records";
    for (size_t k = 0; k < pictures && k < records; ++k) {
        const EventsRow &p = read.pictures[k];
        const Trial &t = subject.trials[k];
        problem_line = p.line;
        if (*p.phase != t.phase || *p.trl != t.trial || *p.stim != t.stimulus)
            return "the picture of trial " + std::to_string(k + 1) + " is PHASE " +
                   std::to_string(*p.phase) + " TRL " + std::to_string(*p.trl) + " STIM " +
                   std::to_string(*p.stim) + ", record " + std::to_string(k + 1) +
                   " of the data file PHASE " + std::to_string(t.phase) + " TRL " +
                   std::to_string(t.trial) + " STIM " + std::to_string(t.stimulus);
        bool pressed = t.responded == 1;
        if (pressed != p.response_time.has_value())
            return "the picture of trial " + std::to_string(k + 1) +
                   (pressed ? " has no" : " has a") + " response_time, but record " +
                   std::to_string(k + 1) + " has RESP " + std::to_string(t.responded);
        if (pressed && std::fabs(*p.response_time * 1000 - t.response_time_ms) > 1.0) {
            char seconds[40];
            snprintf(seconds, sizeof seconds, "%.6f", *p.response_time);
            return "the picture of trial " + std::to_string(k + 1) + " has response_time " +
                   seconds + " s, record " + std::to_string(k + 1) + " RT " +
                   std::to_string(t.response_time_ms) + " ms";
        }
    }
    trial_ended_by_f6 = 0;
    if (pictures == records + 1) {
        const EventsRow &last = read.pictures.back();
        problem_line = last.line;
        bool f6 = false;
        for (const EventsRow &row : read.rows)
            f6 = f6 || (row.event == "press_f6" && row.trial == last.trial);
        if (!f6)
            return "the picture of trial " + std::to_string(last.trial) +
                   " has no record in the data file and no press_f6 that ended it";
        trial_ended_by_f6 = last.trial;
    }
    return "";
}

// Reads `config` from the sidecar's Configuration. Returns the first problem, or "".
std::string read_configuration(const nlohmann::json &config, EventsConfiguration &out) {
    if (!config.is_object())
        return "Configuration is not an object";
    const std::pair<const char *, int *> numbers[] = {{"TrialDuration1", &out.trial_duration_1},
                                                      {"TrialDuration2", &out.trial_duration_2},
                                                      {"MaxTrials", &out.max_trials},
                                                      {"NumReversals", &out.num_reversals}};
    for (auto [key, field] : numbers) {
        auto it = config.find(key);
        if (it == config.end() || !it->is_number_integer())
            return std::string("Configuration's ") + key + " is not a whole number";
        *field = it->get<int>();
    }
    auto criteria = config.find("Criteria");
    if (criteria == config.end() || !criteria->is_array() || criteria->size() != 2 ||
        !(*criteria)[0].is_number_integer() || !(*criteria)[1].is_number_integer())
        return "Configuration's Criteria is not two whole numbers";
    out.criterion_correct = (*criteria)[0].get<int>();
    out.criterion_window = (*criteria)[1].get<int>();
    return "";
}

// Reads the sidecar `text` into `events`. Returns the first problem with its line (0 for
// the file as a whole), or "".
std::string read_sidecar(const std::string &text, SubjectEvents &events, long &problem_line) {
    problem_line = 0;
    nlohmann::ordered_json sidecar;
    try {
        sidecar = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error &error) {
        problem_line = 1;
        for (size_t i = 0; i + 1 < error.byte && i < text.size(); ++i)
            problem_line += text[i] == '\n';
        return "not JSON";
    }
    if (!sidecar.is_object())
        return "not a JSON object";
    auto time = sidecar.find("FirstFrameTime");
    if (time != sidecar.end()) {
        static const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                    "(\\.[0-9]+)?Z");
        if (!time->is_string() || !std::regex_match(time->get<std::string>(), iso))
            return "FirstFrameTime is not an ISO 8601 UTC time";
        events.first_frame_time = time->get<std::string>();
    }
    auto config = sidecar.find("Configuration");
    if (config != sidecar.end()) {
        EventsConfiguration read;
        std::string problem = read_configuration(*config, read);
        if (!problem.empty())
            return problem;
        events.configuration = read;
    }
    nlohmann::ordered_json anchors = nlohmann::ordered_json::object();
    for (auto it = sidecar.begin(); it != sidecar.end(); ++it) {
        if (!is_column_name(it.key()))
            anchors[it.key()] = it.value();
    }
    events.anchors_json = anchors.dump();
    return "";
}

} // namespace

std::string load_events(const Subject &subject, SubjectEvents &events,
                        std::vector<std::string> &warnings) {
    events = SubjectEvents{};
    SubjectEvents read_events;
    read_events.tsv_path = path_beside(subject.data_path, subject.id + "_events.tsv");
    read_events.json_path = path_beside(subject.data_path, subject.id + "_events.json");
    std::string content;
    if (!read_whole_file(read_events.tsv_path, content))
        return "";
    long line = 0;
    RowsRead rows;
    std::string problem = read_rows(content, rows, line);
    if (problem.empty())
        problem = match_records(subject, rows, line, read_events.trial_ended_by_f6);
    if (!problem.empty())
        return read_events.tsv_path + ":" + std::to_string(line) + ": " + problem;
    std::string sidecar;
    if (!read_whole_file(read_events.json_path, sidecar))
        warnings.push_back(read_events.json_path +
                           ":0: missing beside the events file; the session's date and "
                           "configuration are unknown");
    else if (!sidecar.empty() && !(problem = read_sidecar(sidecar, read_events, line)).empty())
        return read_events.json_path + ":" + std::to_string(line) + ": " + problem;
    if (read_events.configuration && subject.num_reversals &&
        read_events.configuration->num_reversals != *subject.num_reversals)
        return read_events.json_path + ":0: Configuration's NumReversals " +
               std::to_string(read_events.configuration->num_reversals) +
               " does not fit the data file's phases (NumReversals " +
               std::to_string(*subject.num_reversals) + ")";
    if (rows.cut_line != 0)
        warnings.push_back(read_events.tsv_path + ":" + std::to_string(rows.cut_line) +
                           ": the last line is cut short (no line end); left out");
    for (const EventsRow &picture : rows.pictures)
        read_events.trials.push_back(
            {*picture.phase, std::string(picture.onset_text), picture.response_time});
    read_events.phases_cut_by_f6 = phases_cut_by_f6(rows);
    read_events.kept_bytes = rows.kept_bytes;
    read_events.present = true;
    events = std::move(read_events);
    return "";
}
