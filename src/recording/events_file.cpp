// The events file and its sidecar (see events_file.h). Rows wait in memory until they
// are complete (a frame's duration is known when the next frame has come) and are then
// appended, synced, after each trial's record, through the same durable writes as the
// trial data file. Presses are gathered from the input handling whenever a frame or
// the context is noted, so each press is filed under the trial it was made in.
#include "recording/events_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/key_presses.h"
#include "common/platform_sync.h"
#include "design/trigger_config.h"
#include "recording/column_doc.h"
#include "recording/events_columns.h"
#include "recording/file_calls.h"

namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NOT_KNOWN = INT64_MIN;

struct EventRow {
    int64_t onset_us; // since the origin, rounded to the microsecond
    EventKind kind;
    int trial, phase, trl, stim; // EVENT_NOT_APPLICABLE where they do not apply
    int64_t msc;                 // -1: n/a
    bool is_frame;
    OnsetSource source;
    bool missed;
    int64_t duration_us;      // frames: NOT_KNOWN until the next frame
    int64_t response_time_us; // picture rows: NOT_KNOWN without a response
    TriggerWrite trigger;     // the code written for the row's event (code 0: none)
};

// The text of each event kind, in the order of EventKind.
// kind                  text
const char *const EVENT_NAMES[] = {
    /* EVENT_INSTRUCTION */ "instruction",
    /* EVENT_WAIT */ "wait",
    /* EVENT_FIXATION */ "fixation",
    /* EVENT_FADE */ "fade",
    /* EVENT_PICTURE */ "picture",
    /* EVENT_BLANK */ "blank",
    /* EVENT_FEEDBACK */ "feedback",
    /* EVENT_CLOSING_BLANK */ "closing_blank",
    /* EVENT_PRESS_SPACE */ "press_space",
    /* EVENT_PRESS_F6 */ "press_f6",
};

int64_t origin_ns = -1;
std::vector<EventRow> pending; // in onset order
int context_phase = EVENT_NOT_APPLICABLE;
int context_trial = EVENT_NOT_APPLICABLE;
int context_trl = EVENT_NOT_APPLICABLE;
int context_stim = EVENT_NOT_APPLICABLE;
// Press codes whose press row has not been gathered yet: the press's time, the write.
std::vector<std::pair<int64_t, TriggerWrite>> waiting_press_codes;

bool run_sends_triggers() {
    return trigger_settings.port.kind != TriggerPortKind::none;
}

int64_t since_origin_us(int64_t ns) {
    const int64_t span = ns - origin_ns;
    return span >= 0 ? (span + NS_PER_US / 2) / NS_PER_US : -((-span + NS_PER_US / 2) / NS_PER_US);
}

EventRow row_in_context(EventKind kind, int64_t onset_ns) {
    EventRow row{};
    row.onset_us = since_origin_us(onset_ns);
    row.kind = kind;
    row.trial = context_trial;
    row.phase = context_phase;
    row.trl = context_trl;
    row.stim = context_stim;
    row.msc = -1;
    row.duration_us = NOT_KNOWN;
    row.response_time_us = NOT_KNOWN;
    return row;
}

// Puts `row` among the pending rows in onset order (after rows of the same onset).
void insert_row(const EventRow &row) {
    auto later = std::upper_bound(
        pending.begin(), pending.end(), row.onset_us,
        [](int64_t onset, const EventRow &other) { return onset < other.onset_us; });
    pending.insert(later, row);
}

// The code waiting for the press at `time_ns`, taken from the waiting ones; none when
// no code waits for it.
TriggerWrite take_press_code(int64_t time_ns) {
    for (auto waiting = waiting_press_codes.begin(); waiting != waiting_press_codes.end();
         ++waiting)
        if (waiting->first == time_ns) {
            const TriggerWrite write = waiting->second;
            waiting_press_codes.erase(waiting);
            return write;
        }
    return TriggerWrite{};
}

// Files the presses the input handling has taken since the last time, under the present
// context, each with the code written for it; presses before the run's first frame are
// not part of the run.
void gather_presses() {
    process_pending_input();
    for (const PressRecord &press : take_key_presses()) {
        if (origin_ns < 0 || press.time_ns < origin_ns)
            continue;
        const bool f6 = press.scancode == KEY_F6;
        EventRow row = row_in_context(f6 ? EVENT_PRESS_F6 : EVENT_PRESS_SPACE, press.time_ns);
        if (!f6)
            row.trigger = take_press_code(press.time_ns);
        insert_row(row);
    }
}

// Press codes whose press never came on record get a press row of their own, so that no
// code written goes unrecorded.
void file_unmatched_press_codes() {
    for (const auto &[time_ns, write] : waiting_press_codes) {
        EventRow row = row_in_context(EVENT_PRESS_SPACE, time_ns);
        row.trigger = write;
        insert_row(row);
    }
    waiting_press_codes.clear();
}

// A new code first ended the pulse of the one before: that one's row says so.
void mark_cut_pulse() {
    TriggerWrite *latest = nullptr;
    auto consider = [&](TriggerWrite &write) {
        if (write.status == TriggerStatus::sent &&
            (latest == nullptr || write.written_ns > latest->written_ns))
            latest = &write;
    };
    for (EventRow &row : pending)
        consider(row.trigger);
    for (auto &waiting : waiting_press_codes)
        consider(waiting.second);
    if (latest != nullptr)
        latest->status = TriggerStatus::shortened;
}

// The newest frame row among the pending ones, or null.
EventRow *newest_frame() {
    for (auto row = pending.rbegin(); row != pending.rend(); ++row)
        if (row->is_frame)
            return &*row;
    return nullptr;
}

// "%.6f" of a microsecond count, printed from integers so no rounding creeps in.
std::string seconds_text(int64_t us) {
    char text[32];
    const char *sign = us < 0 ? "-" : "";
    const int64_t magnitude = us < 0 ? -us : us;
    snprintf(text, sizeof text, "%s%" PRId64 ".%06" PRId64, sign, magnitude / 1000000,
             magnitude % 1000000);
    return text;
}

std::string integer_or_na(int64_t value, bool applies) {
    return applies ? std::to_string(value) : "n/a";
}

// The three trigger columns of `row`.
std::string trigger_columns(const EventRow &row) {
    const TriggerWrite &t = row.trigger;
    if (t.status == TriggerStatus::none)
        return "\tn/a\tn/a\tn/a";
    const char *outcome = t.status == TriggerStatus::sent        ? "sent"
                          : t.status == TriggerStatus::shortened ? "shortened"
                          : t.status == TriggerStatus::failed    ? "failed"
                                                                 : "logged";
    const std::string written =
        t.status == TriggerStatus::failed ? "n/a" : seconds_text(since_origin_us(t.written_ns));
    return "\t" + std::to_string(t.code) + "\t" + written + "\t" + outcome;
}

std::string format_row(const EventRow &row) {
    const bool frame = row.is_frame;
    std::string line = seconds_text(row.onset_us);
    line += '\t' + (frame && row.duration_us != NOT_KNOWN ? seconds_text(row.duration_us) : "n/a");
    line += std::string("\t") + EVENT_NAMES[row.kind];
    for (int value : {row.trial, row.phase, row.trl, row.stim})
        line += '\t' + integer_or_na(value, value != EVENT_NOT_APPLICABLE);
    line += '\t' + integer_or_na(row.msc, frame && row.msc >= 0);
    line += '\t' + std::string(!frame                               ? "n/a"
                               : row.source == OnsetSource::present ? "present"
                                                                    : "xsync");
    line += '\t' + integer_or_na(row.missed ? 1 : 0, frame && row.source == OnsetSource::present);
    line += '\t' + (row.response_time_us != NOT_KNOWN ? seconds_text(row.response_time_us) : "n/a");
    if (run_sends_triggers())
        line += trigger_columns(row);
    return line + '\n';
}

// Appends the first `count` pending rows and forgets them; stops the program when the
// disk fails.
void write_rows(size_t count) {
    if (count == 0)
        return;
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += format_row(pending[i]);
    const std::string path = events_path(subject_id);
    if (!append_synced(path, text))
        stop_cannot_write(path);
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(count));
}

// Every row before the newest frame is complete.
size_t complete_rows() {
    const EventRow *frame = newest_frame();
    if (frame == nullptr)
        return pending.size();
    return static_cast<size_t>(frame - pending.data());
}

} // namespace

std::vector<ColumnDoc> events_file_columns() {
    return events_columns_with(run_sends_triggers());
}

std::string events_path(const char *id) {
    return std::string("data//") + id + "_events.tsv";
}

std::string events_sidecar_path(const char *id) {
    return std::string("data//") + id + "_events.json";
}

bool events_files_exist(const char *id) {
    struct stat status {};
    return lstat(events_path(id).c_str(), &status) == 0 ||
           lstat(events_sidecar_path(id).c_str(), &status) == 0;
}

// The table with its header line first, then the sidecar (empty until the first frame);
// what was made goes again (and `undo` runs) when a path turns out taken or a file
// cannot be made.
bool create_events_files(void (*undo)()) {
    const std::string table = events_path(subject_id);
    const std::string sidecar = events_sidecar_path(subject_id);
    auto fail = [&](const std::string &path, bool taken) {
        if (undo != nullptr)
            undo();
        if (!taken)
            stop_cannot_write(path);
        return false;
    };
    int fd = create_exclusive(table);
    if (fd < 0)
        return fail(table, errno == EEXIST);
    bool ok = write_synced_or_cut_back(fd, tsv_header(events_file_columns()), 0);
    ok = file_calls.close(fd) == 0 && ok;
    if (!ok) {
        file_calls.unlink(table.c_str());
        return fail(table, false);
    }
    fd = create_exclusive(sidecar);
    if (fd < 0) {
        const bool taken = errno == EEXIST;
        file_calls.unlink(table.c_str());
        return fail(sidecar, taken);
    }
    if (file_calls.close(fd) != 0 || !sync_parent_directory(table)) {
        remove_events_files();
        return fail(sidecar, false);
    }
    return true;
}

void remove_events_files() {
    file_calls.unlink(events_path(subject_id).c_str());
    file_calls.unlink(events_sidecar_path(subject_id).c_str());
}

void set_event_phase(int phase_column) {
    gather_presses();
    context_phase = phase_column;
}

void set_event_trial(int trial, int trl, int stim) {
    gather_presses();
    context_trial = trial;
    context_trl = trl;
    context_stim = stim;
}

// A press code whose press never came on record is filed before the trial's context
// ends, so that its row stays with the trial it was sent in.
void end_event_trial() {
    gather_presses();
    file_unmatched_press_codes();
    set_event_trial(EVENT_NOT_APPLICABLE, EVENT_NOT_APPLICABLE, EVENT_NOT_APPLICABLE);
}

void note_frame(EventKind kind, const FrameOnset &onset) {
    if (origin_ns < 0)
        origin_ns = onset.onset_ns;
    gather_presses();
    EventRow row = row_in_context(kind, onset.onset_ns);
    row.is_frame = true;
    row.msc = onset.msc;
    row.source = onset.source;
    row.missed = onset.missed;
    row.trigger = onset.trigger;
    if (onset.trigger.cut_previous)
        mark_cut_pulse();
    if (EventRow *before = newest_frame())
        before->duration_us = row.onset_us - before->onset_us;
    insert_row(row);
}

void note_frames(EventKind kind, const std::vector<FrameOnset> &onsets) {
    for (const FrameOnset &onset : onsets)
        note_frame(kind, onset);
}

void note_press_trigger(int64_t press_ns, const TriggerWrite &write) {
    if (write.status == TriggerStatus::none)
        return;
    if (write.cut_previous)
        mark_cut_pulse();
    waiting_press_codes.emplace_back(press_ns, write);
    gather_presses();
    for (EventRow &row : pending)
        if (row.kind == EVENT_PRESS_SPACE && row.onset_us == since_origin_us(press_ns) &&
            row.trigger.status == TriggerStatus::none) {
            row.trigger = take_press_code(press_ns);
            return;
        }
}

void note_response_time(int64_t press_ns) {
    for (auto row = pending.rbegin(); row != pending.rend(); ++row)
        if (row->is_frame && row->kind == EVENT_PICTURE) {
            const int64_t onset_ns = origin_ns + row->onset_us * NS_PER_US;
            row->response_time_us =
                std::max<int64_t>(0, (press_ns - onset_ns + NS_PER_US / 2) / NS_PER_US);
            return;
        }
}

void append_event_rows() {
    gather_presses();
    file_unmatched_press_codes();
    write_rows(complete_rows());
}

void finish_event_rows(int64_t end_ns) {
    gather_presses();
    file_unmatched_press_codes();
    if (EventRow *last = newest_frame())
        last->duration_us = since_origin_us(end_ns) - last->onset_us;
    write_rows(pending.size());
}

int64_t events_origin_ns() {
    return origin_ns;
}

void reset_event_rows() {
    origin_ns = -1;
    pending.clear();
    waiting_press_codes.clear();
    context_phase = context_trial = context_trl = context_stim = EVENT_NOT_APPLICABLE;
}

// ---- The sidecar ---------------------------------------------------------------------

namespace {

// CLOCK_REALTIME ns as ISO 8601 in UTC, to the nearest microsecond as every other time
// in the events file and its sidecar.
std::string iso8601_utc(int64_t realtime_ns) {
    const int64_t us = (realtime_ns + NS_PER_US / 2) / NS_PER_US;
    const time_t seconds = static_cast<time_t>(us / 1000000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    snprintf(text, sizeof text, "%s.%06" PRId64 "Z", date, us % 1000000);
    return text;
}

// A number of milliseconds with three decimals, or null where nothing was measured.
nlohmann::ordered_json milliseconds_or_null(bool measured, double ms) {
    if (!measured)
        return nullptr;
    return std::round(ms * 1000.0) / 1000.0;
}

// The trigger port, its pulse, every event's code (0: none sent) and the photodiode
// patch; the value column's levels name each code's event.
void add_trigger_keys(nlohmann::ordered_json &json, const TriggerSettings &trigger) {
    const TriggerPort &port = trigger.port;
    const bool device = port.kind != TriggerPortKind::log;
    json["TriggerPort"] = trigger_port_kind_name(port.kind);
    json["TriggerDevice"] = device ? nlohmann::ordered_json(port.device) : nullptr;
    json["TriggerBaud"] =
        port.kind == TriggerPortKind::serial ? nlohmann::ordered_json(port.baud) : nullptr;
    json["TriggerPulseMs"] = trigger.pulse_ms;
    nlohmann::ordered_json codes = nlohmann::ordered_json::object();
    nlohmann::ordered_json levels = nlohmann::ordered_json::object();
    for (int e = 0; e < TRIGGER_EVENT_COUNT; ++e) {
        codes[TRIGGER_EVENTS[e].name] = trigger.codes[e];
        if (trigger.codes[e] > 0)
            levels[std::to_string(trigger.codes[e])] =
                std::string(TRIGGER_EVENTS[e].name) + ": " + TRIGGER_EVENTS[e].meaning;
    }
    json["TriggerCodes"] = codes;
    json["value"]["Levels"] = levels;
    if (trigger.patch_size > 0)
        json["TriggerPatch"] = {{"SizePixels", trigger.patch_size},
                                {"Corner", patch_corner_name(trigger.patch_corner)}};
    else
        json["TriggerPatch"] = nullptr;
}

} // namespace

std::string events_sidecar_text(const EventsSidecar &sidecar) {
    nlohmann::ordered_json json =
        sidecar_object(events_columns_with(sidecar.trigger.port.kind != TriggerPortKind::none));
    const DisplayReport &display = sidecar.display;
    const RefreshCheck &check = display.check;
    const bool measured = display.x11 && check.refreshes > 0;
    json["FirstFrameMonotonicTime"] = std::round(sidecar.first_frame_monotonic_ns / 1000.0) / 1e6;
    json["FirstFrameTime"] = iso8601_utc(sidecar.first_frame_realtime_ns);
    json["RefreshIntervalMs"] = milliseconds_or_null(measured, check.interval_ms);
    json["RefreshIntervalSDMs"] = milliseconds_or_null(measured, check.sd_ms);
    json["RefreshesMeasured"] = display.x11 ? check.refreshes : 0;
    json["PresentUsed"] = display.x11 && check.present_used;
    json["Composited"] = display.x11 && check.composited;
    json["RefreshRegular"] = measured ? nlohmann::ordered_json(check.regular) : nullptr;
    json["DisplayWidth"] = display.facts.screen_width;
    json["DisplayHeight"] = display.facts.screen_height;
    json["WindowWidth"] = display.facts.window_width;
    json["WindowHeight"] = display.facts.window_height;
    json["XServerVendor"] = display.x11 ? nlohmann::ordered_json(display.facts.vendor) : nullptr;
    json["XServerRelease"] = display.x11 ? nlohmann::ordered_json(display.facts.release) : nullptr;
    json["SchedulingPriority"] = sidecar.scheduling_priority;
    const ExperimentConfig &config = sidecar.config;
    json["Configuration"] = {{"TrialDuration1", config.trial_duration_1},
                             {"TrialDuration2", config.trial_duration_2},
                             {"MaxTrials", config.max_trials},
                             {"NumReversals", config.num_reversals},
                             {"Criteria", {config.criterion_correct, config.criterion_window}}};
    if (sidecar.trigger.port.kind != TriggerPortKind::none)
        add_trigger_keys(json, sidecar.trigger);
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void write_events_sidecar(const EventsSidecar &sidecar) {
    const std::string path = events_sidecar_path(subject_id);
    const int fd = file_calls.open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        stop_cannot_write(path);
    bool ok = write_synced_or_cut_back(fd, events_sidecar_text(sidecar), 0);
    ok = file_calls.close(fd) == 0 && ok;
    if (!ok)
        stop_cannot_write(path);
}
