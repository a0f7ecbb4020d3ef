// Reading the events file: the header, every row checked against the format (numbers,
// the event names, n/a where a column does not apply, onsets in order, one picture row
// per trial numbered 1, 2, 3 ...; the trigger columns where the header has them), the
// picture rows matched to the data file's records (PHASE, TRL, STIM and the response
// time), the phases F6 cut short, the sidecar's first frame, configuration, display and
// trigger keys, the frames that missed their refresh, and the trigger codes' outcomes and
// delays.
#include "analyse/input/events_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <type_traits>

#include "recording/column_doc.h"
#include "recording/events_columns.h"
#include "recording/trial_data_reader.h"

namespace {

// The columns of an events row, in file order: the order of EVENTS_COLUMNS and then of
// EVENTS_TRIGGER_COLUMNS, which name them and list the levels of those that have levels.
// A run without trigger codes writes the first E_PLAIN_COUNT only.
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
    E_VALUE, // the trigger columns
    E_TRIGGER_ONSET,
    E_TRIGGER,
    E_COUNT // 14
};
constexpr size_t E_PLAIN_COUNT = E_VALUE; // 11

// The largest trigger code: one byte on the lines.
constexpr int TRIGGER_CODE_LIMIT = 255;

const char NOT_APPLICABLE[] = "n/a";

const ColumnDoc &column_doc(EventsColumn column) {
    return column < E_VALUE ? EVENTS_COLUMNS[column] : EVENTS_TRIGGER_COLUMNS[column - E_VALUE];
}

const char *column_name(EventsColumn column) {
    return column_doc(column).name;
}

// The events file's header line, without its line end: with the trigger columns or
// without.
const std::string &table_header(bool triggers) {
    static const std::array<std::string, 2> lines = [] {
        std::array<std::string, 2> headers;
        for (bool with : {false, true}) {
            headers[with] = tsv_header(events_columns_with(with));
            headers[with].pop_back();
        }
        return headers;
    }();
    return lines[triggers];
}

// Whether `text` is one of the levels of `column` (the event column's levels are the
// events the program writes), or n/a where `not_applicable` allows it.
bool is_level(EventsColumn column, std::string_view text, bool not_applicable) {
    if (not_applicable && text == NOT_APPLICABLE)
        return true;
    for (const ColumnLevel &level : column_doc(column).levels)
        if (text == level.value)
            return true;
    return false;
}

// Whether `key` names a column of the events file (the trigger columns included).
bool is_column_name(const std::string &key) {
    for (const auto *columns : {&EVENTS_COLUMNS, &EVENTS_TRIGGER_COLUMNS})
        for (const ColumnDoc &doc : *columns)
            if (key == doc.name)
                return true;
    return false;
}

// One row, its columns checked.
struct EventsRow {
    long line = 0;
    std::string_view text; // the whole row
    std::string_view onset_text;
    double onset = 0;
    std::string_view event;
    double duration = 0; // seconds; 0 where n/a (a press)
    bool has_duration = false;
    bool missed = false; // a frame on a later refresh than asked for
    bool xsync = false;  // a frame whose onset came from XSync, not Present
    int trial = 0;       // 0: n/a
    std::optional<int> phase;
    std::optional<int> trl;
    std::optional<int> stim;
    std::optional<double> response_time;
    std::optional<int> value;            // the trigger code; empty: n/a (or no such column)
    std::optional<double> trigger_onset; // seconds; empty: n/a
    std::string_view trigger;            // the code's outcome; empty: n/a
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

// Reads the trigger columns of `c` into `row`: a code 1 to 255 with its outcome, or n/a
// in both; trigger_onset where the code went out or was logged, n/a where it failed or
// none was due. Returns the first problem, or "".
std::string read_trigger_columns(const std::string_view (&c)[E_COUNT], EventsRow &row) {
    if (!parse_optional_int(c[E_VALUE], row.value) ||
        (row.value && (*row.value < 1 || *row.value > TRIGGER_CODE_LIMIT)))
        return "value is neither a code 1 to 255 nor n/a: " + quoted(c[E_VALUE]);
    std::string problem = level_problem(E_TRIGGER, c[E_TRIGGER]);
    if (!problem.empty())
        return problem;
    if (c[E_TRIGGER] != NOT_APPLICABLE)
        row.trigger = c[E_TRIGGER];
    if (row.value.has_value() != !row.trigger.empty())
        return row.value ? "a trigger code without its outcome (trigger n/a)"
                         : "a trigger outcome without its code (value n/a)";
    if (c[E_TRIGGER_ONSET] != NOT_APPLICABLE) {
        double seconds;
        if (!parse_seconds(c[E_TRIGGER_ONSET], false, seconds))
            return "trigger_onset is neither seconds nor n/a: " + quoted(c[E_TRIGGER_ONSET]);
        row.trigger_onset = seconds;
    }
    const bool written = !row.trigger.empty() && row.trigger != "failed";
    if (written != row.trigger_onset.has_value())
        return written ? "a " + std::string(row.trigger) + " code without its trigger_onset"
                       : "a trigger_onset where no code was " +
                             std::string(row.trigger.empty() ? "due" : "written (failed)");
    return "";
}

// Reads one row's columns into `row`; `triggers`: the file has the trigger columns.
// Returns the first problem, or "".
std::string read_row(std::string_view line, bool triggers, EventsRow &row) {
    std::string_view c[E_COUNT];
    size_t count = split(line, c);
    const size_t expected = triggers ? size_t{E_COUNT} : E_PLAIN_COUNT;
    if (count != expected)
        return "has " + std::to_string(count) + " column" + (count == 1 ? "" : "s") + ", not " +
               std::to_string(expected);
    row.onset_text = c[E_ONSET];
    if (!parse_seconds(c[E_ONSET], false, row.onset))
        return "onset is not a number of seconds: " + quoted(c[E_ONSET]);
    row.has_duration = c[E_DURATION] != NOT_APPLICABLE;
    if (row.has_duration && !parse_seconds(c[E_DURATION], false, row.duration))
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
    row.missed = c[E_MISSED] == "1";
    row.xsync = c[E_ONSET_SOURCE] == "xsync";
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
    return triggers ? read_trigger_columns(c, row) : "";
}

// What reading the rows found.
struct RowsRead {
    std::vector<EventsRow> pictures; // in order: trial 1, 2, ...
    std::vector<EventsRow> f6_outside_trials;
    std::vector<EventsRow> rows; // every row (its text views into the content)
    long cut_line = 0;           // a last line without its line end, left off
    size_t kept_bytes = 0;
    bool triggers = false; // the header has the trigger columns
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
            // The trigger columns come after the others: a header that starts with the
            // whole header of a run with triggers is one (or is that with CR LF).
            read.triggers = line.substr(0, table_header(true).size()) == table_header(true);
            problem = header_line_problem(line, table_header(read.triggers),
                                          "not the events file's header");
            read.kept_bytes = static_cast<size_t>(line.data() + line.size() - content.data()) + 1;
            return;
        }
        if (ends_cut && line.data() + line.size() == end) {
            read.cut_line = number; // the program writes whole lines: this one was cut
            return;
        }
        EventsRow row;
        row.line = number;
        row.text = line;
        problem = !line.empty() && line.back() == '\r' ? CR_LF_PROBLEM
                                                       : read_row(line, read.triggers, row);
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

// Reads the sidecar's TriggerPort and TriggerCodes (each event with its code, 0: none
// sent) into `triggers` (code -> event); `codes_given` tells whether it has
// TriggerCodes. Returns the first problem, or "": a code outside 0 to 255, one code
// given to two events.
std::string read_trigger_codes(const nlohmann::ordered_json &sidecar, EventsTriggers &triggers,
                               bool &codes_given) {
    auto port = sidecar.find("TriggerPort");
    if (port != sidecar.end()) {
        if (!port->is_string())
            return "TriggerPort is not a text";
        triggers.port = port->get<std::string>();
    }
    auto device = sidecar.find("TriggerDevice");
    if (device != sidecar.end() && !device->is_null()) {
        if (!device->is_string())
            return "TriggerDevice is neither a text nor null";
        triggers.device = device->get<std::string>();
    }
    auto pulse = sidecar.find("TriggerPulseMs");
    if (pulse != sidecar.end()) {
        if (!pulse->is_number_integer() || pulse->get<long long>() < 0)
            return "TriggerPulseMs is not a whole number of milliseconds";
        triggers.pulse_ms = pulse->get<int>();
    }
    auto codes = sidecar.find("TriggerCodes");
    codes_given = codes != sidecar.end();
    if (!codes_given)
        return "";
    if (!codes->is_object())
        return "TriggerCodes is not an object of events and their codes";
    for (auto it = codes->begin(); it != codes->end(); ++it) {
        const nlohmann::ordered_json &code = it.value();
        if (!code.is_number_integer() || code.get<long long>() < 0 ||
            code.get<long long>() > TRIGGER_CODE_LIMIT)
            return "TriggerCodes' " + it.key() + " is not a code 0 to 255";
        const int value = code.get<int>();
        if (value == 0)
            continue;
        auto [known, added] = triggers.codes.emplace(value, it.key());
        if (!added)
            return "TriggerCodes gives code " + std::to_string(value) + " to both " +
                   known->second + " and " + it.key();
    }
    return "";
}

// `key` of `sidecar` into `value` where it is there and not null: a true or false, or a
// number of milliseconds. Returns the problem of a key of another kind, or "".
template <typename T>
std::string read_optional(const nlohmann::ordered_json &sidecar, const char *key,
                          std::optional<T> &value) {
    constexpr bool flag = std::is_same_v<T, bool>;
    auto it = sidecar.find(key);
    if (it == sidecar.end() || it->is_null())
        return "";
    if (flag ? !it->is_boolean() : !it->is_number() || it->get<double>() < 0)
        return std::string(key) +
               (flag ? " is neither true, false nor null" : " is neither milliseconds nor null");
    value = it->get<T>();
    return "";
}

// What the sidecar says of the start-up refresh check and the scheduling priority, into
// `display`. Returns the first problem, or "".
std::string read_display_keys(const nlohmann::ordered_json &sidecar, EventsDisplay &display) {
    std::string problem;
    for (auto [key, value] : {std::pair{"PresentUsed", &display.present_used},
                              {"Composited", &display.composited},
                              {"RefreshRegular", &display.refresh_regular}})
        if (problem.empty())
            problem = read_optional(sidecar, key, *value);
    for (auto [key, value] : {std::pair{"RefreshIntervalMs", &display.refresh_interval_ms},
                              {"RefreshIntervalSDMs", &display.refresh_sd_ms}})
        if (problem.empty())
            problem = read_optional(sidecar, key, *value);
    if (!problem.empty())
        return problem;
    auto priority = sidecar.find("SchedulingPriority");
    if (priority != sidecar.end()) {
        if (!priority->is_string())
            return "SchedulingPriority is not a text";
        display.scheduling_priority = priority->get<std::string>();
    }
    return "";
}

// Reads the sidecar `text` into `events`. Returns the first problem with its line (0 for
// the file as a whole), or "".
std::string read_sidecar(const std::string &text, SubjectEvents &events, long &problem_line,
                         bool &codes_given) {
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
    std::string problem = read_trigger_codes(sidecar, events.triggers, codes_given);
    if (problem.empty())
        problem = read_display_keys(sidecar, events.display);
    if (!problem.empty())
        return problem;
    nlohmann::ordered_json anchors = nlohmann::ordered_json::object();
    for (auto it = sidecar.begin(); it != sidecar.end(); ++it) {
        if (!is_column_name(it.key()))
            anchors[it.key()] = it.value();
    }
    events.anchors_json = anchors.dump();
    return "";
}

// What the trigger columns of `rows` give, into `triggers` (its codes read from the
// sidecar already): each outcome counted, the first failure, each written code's delay
// after its row's onset. Where the sidecar gives TriggerCodes, a row's code must be one
// of them; returns the first row that breaks this ("" if none), its line in `line`.
std::string gather_triggers(const RowsRead &rows, bool codes_given, EventsTriggers &triggers,
                            long &line) {
    triggers.recorded = true;
    for (const EventsRow &row : rows.rows) {
        if (!row.value)
            continue;
        if (codes_given && triggers.codes.count(*row.value) == 0) {
            line = row.line;
            return "value " + std::to_string(*row.value) +
                   " is none of the codes of the sidecar's TriggerCodes";
        }
        if (row.trigger == "sent")
            ++triggers.sent;
        else if (row.trigger == "shortened")
            ++triggers.shortened;
        else if (row.trigger == "logged")
            ++triggers.logged;
        else if (++triggers.failed == 1) {
            triggers.first_failed_onset = std::string(row.onset_text);
            triggers.first_failed_event = std::string(row.event);
        }
        // Both times are written in whole microseconds: the delay is kept to those.
        if (row.trigger_onset)
            triggers.delays_ms.push_back(std::round((*row.trigger_onset - row.onset) * 1e6) / 1e3);
    }
    return "";
}

// The frames of `rows`: how many, how many missed their refresh (pictures among them),
// how many have onsets from XSync.
void count_frames(const RowsRead &rows, EventsDisplay &display) {
    for (const EventsRow &row : rows.rows) {
        if (row.event == "press_space" || row.event == "press_f6")
            continue;
        ++display.frames;
        display.missed += row.missed ? 1 : 0;
        display.missed_pictures += row.missed && row.event == "picture" ? 1 : 0;
        display.xsync_frames += row.xsync ? 1 : 0;
    }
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
    bool codes_given = false;
    if (!read_whole_file(read_events.json_path, sidecar))
        warnings.push_back(read_events.json_path +
                           ":0: missing beside the events file; the session's date and "
                           "configuration are unknown");
    else if (!sidecar.empty() &&
             !(problem = read_sidecar(sidecar, read_events, line, codes_given)).empty())
        return read_events.json_path + ":" + std::to_string(line) + ": " + problem;
    if (rows.triggers &&
        !(problem = gather_triggers(rows, codes_given, read_events.triggers, line)).empty())
        return read_events.tsv_path + ":" + std::to_string(line) + ": " + problem;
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
        read_events.trials.push_back({*picture.phase, std::string(picture.onset_text),
                                      picture.response_time, picture.duration});
    count_frames(rows, read_events.display);
    read_events.phases_cut_by_f6 = phases_cut_by_f6(rows);
    read_events.kept_bytes = rows.kept_bytes;
    read_events.present = true;
    events = std::move(read_events);
    return "";
}

std::string load_event_rows(const SubjectEvents &events, std::vector<EventRow> &rows) {
    rows.clear();
    std::string content;
    if (!read_whole_file(events.tsv_path, content))
        return events.tsv_path + ":0: can no longer be read";
    const bool shorter = content.size() < events.kept_bytes;
    content.resize(std::min(content.size(), events.kept_bytes));
    RowsRead read;
    long line = 0;
    std::string problem = read_rows(content, read, line);
    if (problem.empty() &&
        (shorter || read.cut_line != 0 || read.pictures.size() != events.trials.size() ||
         read.triggers != events.triggers.recorded)) {
        line = 0;
        problem = "changed since it was read";
    }
    if (!problem.empty())
        return events.tsv_path + ":" + std::to_string(line) + ": " + problem;
    rows.reserve(read.rows.size());
    for (const EventsRow &row : read.rows) {
        EventRow out;
        out.line = row.line;
        out.text = std::string(row.text);
        out.onset_s = row.onset;
        if (row.has_duration)
            out.duration_s = row.duration;
        out.event = std::string(row.event);
        out.trial = row.trial;
        out.value = row.value;
        out.trigger_onset_s = row.trigger_onset;
        out.trigger = std::string(row.trigger);
        rows.push_back(std::move(out));
    }
    return "";
}
