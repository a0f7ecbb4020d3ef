// Reading the Trigger lines of torvex.cfg (see trigger_config.h): each line split at
// blanks and checked against its key's form; every problem is one of the fixed texts
// below, said after the line it was found on.
#include "design/trigger_config.h"

#include <cctype>
#include <vector>

#include "common/serial_rates.h"
#include "design/config_file.h"

namespace {

// The pulse length kept when no TriggerPulse line is read; read_trigger_settings puts it in before
// any line, so a file with a TriggerPort line alone gets a 10 ms pulse.
constexpr int DEFAULT_PULSE_MS = 10;
// A TriggerCode value may run from 0 to 255.
constexpr int CODE_LIMIT = 255;

// Each value indexes PROBLEM_TEXTS, so the two must keep the same order; the line readers return
// one of these as an int, or -1 for a sound line.
enum Problem {
    UNKNOWN_KEY,
    PORT_FORM,
    BAUD_FORM,
    PULSE_FORM,
    PULSE_ZERO_PARALLEL,
    CODE_FORM,
    CODE_EVENT,
    CODE_RANGE,
    EVENT_TWICE,
    CODE_SHARED,
    PATCH_FORM,
    KEY_TWICE,
    NO_PORT,
};

// problem               what is said after the line
const char *const PROBLEM_TEXTS[] = {
    /* UNKNOWN_KEY */
    "is not a Trigger key: they are TriggerPort, TriggerPulse, TriggerCode and TriggerPatch",
    /* PORT_FORM */ "TriggerPort takes serial DEVICE [BAUD], parallel DEVICE or log",
    /* BAUD_FORM */
    "BAUD is not a serial rate: 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, "
    "576000, 921600, 1000000 and up to 4000000",
    /* PULSE_FORM */ "TriggerPulse takes whole milliseconds, 0 to 1000",
    /* PULSE_ZERO_PARALLEL */
    "TriggerPulse 0 with a parallel port: the port holds a code on its lines until the "
    "program writes 0, so it needs a pulse",
    /* CODE_FORM */ "TriggerCode takes an event and a code: TriggerCode EVENT CODE",
    /* CODE_EVENT */
    "is not a trigger event: picture_go, picture_nogo, feedback_correct, feedback_incorrect, "
    "press, fixation, phase_start, run_end",
    /* CODE_RANGE */ "the code is not a whole number 0 to 255 (0: nothing is sent for the event)",
    /* EVENT_TWICE */ "the event has a TriggerCode line already",
    /* CODE_SHARED */ "two events with one code: the amplifier could not tell them apart",
    /* PATCH_FORM */
    "TriggerPatch takes SIZE [CORNER]: pixels 1 to 200, then bottom_left (the default), "
    "bottom_right, top_left or top_right",
    /* KEY_TWICE */ "the key is given on an earlier line already",
    /* NO_PORT */
    "a Trigger line without a TriggerPort line: add TriggerPort serial DEVICE, TriggerPort "
    "parallel DEVICE or TriggerPort log",
};

// Splits at any run of whitespace with no limit on the count, unlike the five-key reader's three
// tokens, so a surplus value makes a token that the form checks reject. Leading, trailing or
// doubled blanks make no empty token: "  TriggerPulse   20 " gives two tokens.
std::vector<std::string> split_blanks(const std::string &line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const size_t begin = i;
        while (i < line.size() && !isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > begin)
            tokens.emplace_back(line, begin, i - begin);
    }
    return tokens;
}

// A whole number of decimal digits only, from 0 to `limit`; false for anything else
// (signs, letters, blanks, too many digits).
bool whole_number(const std::string &text, int limit, int *value) {
    // Ten or more characters are refused before any arithmetic, so nine digits at most (999999999)
    // can never overflow an int. Leading zeros are read, "007" as 7, and `value` is left as it was
    // on every refusal.
    if (text.empty() || text.size() > 9)
        return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    if (number > limit)
        return false;
    *value = number;
    return true;
}

// An exact, case-sensitive match against TRIGGER_EVENTS' names; -1 when none matches.
int event_index(const std::string &name) {
    for (int e = 0; e < TRIGGER_EVENT_COUNT; ++e)
        if (name == TRIGGER_EVENTS[e].name)
            return e;
    return -1;
}

// A line of the file: its number from 1 and its text (empty: no such line).
struct NumberedLine {
    int number = 0;
    std::string text;
    // A line that was read always has text, since its key is in it, so empty text marks a key or
    // event no line has set.
    bool empty() const { return text.empty(); }
};

// The settings being read, with the line each key and event came from.
struct Reading {
    std::string file_name; // as the problems name the file
    TriggerSettings settings;
    NumberedLine port_line, pulse_line, patch_line;
    NumberedLine code_lines[TRIGGER_EVENT_COUNT];
    // Where NO_PORT is said, since that problem has no line of its own.
    NumberedLine first_line; // the first Trigger line of the file
};

// The same "FILE, line N "LINE": REASON" shape the five-key reader uses for its findings.
std::string problem_on(const Reading &r, const NumberedLine &line, Problem problem) {
    return r.file_name + ", line " + std::to_string(line.number) + " \"" + line.text +
           "\": " + PROBLEM_TEXTS[problem];
}

// Each reader takes the line's tokens (the key first) and returns its problem, or -1.
int read_port(const std::vector<std::string> &t, Reading &r) {
    TriggerPort &port = r.settings.port;
    // log takes no device: "TriggerPort log 9600" has three tokens and falls through to PORT_FORM.
    if (t.size() == 2 && t[1] == "log") {
        port.kind = TriggerPortKind::log;
        return -1;
    }
    if (t.size() == 3 && t[1] == "parallel") {
        port.kind = TriggerPortKind::parallel;
        port.device = t[2];
        return -1;
    }
    // The rate is optional; without a fourth token port.baud keeps whatever TriggerSettings held
    // before. With one, it must be at most eight digits and also a rate serial_baud_known accepts.
    if ((t.size() == 3 || t.size() == 4) && t[1] == "serial") {
        port.kind = TriggerPortKind::serial;
        port.device = t[2];
        if (t.size() == 4 &&
            (!whole_number(t[3], 99999999, &port.baud) || !serial_baud_known(port.baud)))
            return BAUD_FORM;
        return -1;
    }
    return PORT_FORM;
}

int read_pulse(const std::vector<std::string> &t, Reading &r) {
    if (t.size() != 2 || !whole_number(t[1], TRIGGER_PULSE_LIMIT_MS, &r.settings.pulse_ms))
        return PULSE_FORM;
    return -1;
}

// The checks run in order (token count, event name, repeat, value), and the line is kept as the
// event's source only when all pass.
int read_code(const std::vector<std::string> &t, Reading &r, const NumberedLine &line) {
    if (t.size() != 3)
        return CODE_FORM;
    const int event = event_index(t[1]);
    if (event < 0)
        return CODE_EVENT;
    // A second line for one event is refused even when it gives the same code.
    if (!r.code_lines[event].empty())
        return EVENT_TWICE;
    if (!whole_number(t[2], CODE_LIMIT, &r.settings.codes[event]))
        return CODE_RANGE;
    r.code_lines[event] = line;
    return -1;
}

int read_patch(const std::vector<std::string> &t, Reading &r) {
    // whole_number lets 0 through, so the size below 1 is refused here.
    if (t.size() < 2 || t.size() > 3 ||
        !whole_number(t[1], TRIGGER_PATCH_LIMIT, &r.settings.patch_size) ||
        r.settings.patch_size < 1)
        return PATCH_FORM;
    // No corner given: patch_corner stays as it was.
    if (t.size() == 2)
        return -1;
    // Corners are matched against the four names patch_corner_name gives, in enum order.
    for (int c = 0; c < 4; ++c)
        if (t[2] == patch_corner_name(static_cast<PatchCorner>(c))) {
            r.settings.patch_corner = static_cast<PatchCorner>(c);
            return -1;
        }
    return PATCH_FORM;
}

// Reads one Trigger line into `r`; returns its problem's text, or "".
std::string read_line(const NumberedLine &line, Reading &r) {
    // The caller passes only lines whose first token begins with "Trigger", so t is never empty.
    const std::vector<std::string> t = split_blanks(line.text);
    const std::string &key = t[0];
    // Port, pulse and patch may each appear once; TriggerCode may recur, one line per event, and
    // read_code checks that repetition.
    NumberedLine *seen = key == "TriggerPort"    ? &r.port_line
                         : key == "TriggerPulse" ? &r.pulse_line
                         : key == "TriggerPatch" ? &r.patch_line
                                                 : nullptr;
    if (seen != nullptr && !seen->empty())
        return problem_on(r, line, KEY_TWICE);
    int problem = UNKNOWN_KEY;
    if (key == "TriggerPort")
        problem = read_port(t, r);
    else if (key == "TriggerPulse")
        problem = read_pulse(t, r);
    else if (key == "TriggerCode")
        problem = read_code(t, r, line);
    else if (key == "TriggerPatch")
        problem = read_patch(t, r);
    // A key such as "TriggerFoo" reaches here with problem still UNKNOWN_KEY.
    if (problem >= 0)
        return problem_on(r, line, static_cast<Problem>(problem));
    // Marked as seen only after the line proved sound.
    if (seen != nullptr)
        *seen = line;
    return "";
}

// The line that gave event `e` its code, or a description of its default.
std::string code_source(const Reading &r, int e) {
    if (!r.code_lines[e].empty())
        return "line " + std::to_string(r.code_lines[e].number) + " \"" + r.code_lines[e].text +
               "\"";
    return std::string("the default of ") + TRIGGER_EVENTS[e].name + " (" +
           std::to_string(TRIGGER_EVENTS[e].default_code) + ")";
}

// Checks the whole set once every line is read.
std::string check_together(const Reading &r) {
    // With lines present but no port, the problem is said on the first Trigger line.
    if (r.port_line.empty())
        return problem_on(r, r.first_line, NO_PORT);
    // Pulse 0 can only come from a line, since the default is 10, so pulse_line is filled here.
    if (r.settings.port.kind == TriggerPortKind::parallel && r.settings.pulse_ms == 0)
        return problem_on(r, r.pulse_line, PULSE_ZERO_PARALLEL);
    // Every pair of events is compared; code 0 may be shared, since nothing is sent for it. Only
    // the first clash is said, on the line of the later event in TRIGGER_EVENTS order when that
    // event's code was written, else on the earlier event's line.
    for (int a = 0; a < TRIGGER_EVENT_COUNT; ++a)
        for (int b = a + 1; b < TRIGGER_EVENT_COUNT; ++b) {
            const int code = r.settings.codes[a];
            if (code == 0 || code != r.settings.codes[b])
                continue;
            const bool b_written = !r.code_lines[b].empty();
            const NumberedLine &line = b_written ? r.code_lines[b] : r.code_lines[a];
            const int other = b_written ? a : b;
            return problem_on(r, line, CODE_SHARED) + ": code " + std::to_string(code) +
                   " is also " + TRIGGER_EVENTS[other].name + "'s, from " + code_source(r, other);
        }
    return "";
}

} // namespace

// Rewinds and reads every line; any problem is returned at once and leaves `*settings` untouched.
// A file with no Trigger line gets a value-initialised TriggerSettings; otherwise the settings are
// stored only when the whole set passes check_together.
std::string read_trigger_settings(FILE *file, TriggerSettings *settings,
                                  const std::string &file_name) {
    Reading r;
    r.file_name = file_name;
    r.settings.pulse_ms = DEFAULT_PULSE_MS;
    for (int e = 0; e < TRIGGER_EVENT_COUNT; ++e)
        r.settings.codes[e] = TRIGGER_EVENTS[e].default_code;
    fseek(file, 0, SEEK_SET);
    std::string text;
    int number = 0;
    while (read_config_line(text, file, number)) {
        // read_config_line keeps trailing blanks, and the line's text appears in messages, so they
        // are cut here.
        const size_t end = text.find_last_not_of(" \t\r\v\f");
        text.erase(end == std::string::npos ? 0 : end + 1);
        const std::vector<std::string> t = split_blanks(text);
        // Lines that are not Trigger lines belong to the five-key reader and are passed over
        // silently; the test is a prefix match, so a misspelt Trigger key is still read here and
        // said as UNKNOWN_KEY.
        if (t.empty() || t[0].compare(0, 7, "Trigger") != 0)
            continue;
        // `number` counts every physical line, skipped ones too, so it is the line's number in the
        // file.
        const NumberedLine line{number, text};
        if (r.first_line.empty())
            r.first_line = line;
        const std::string problem = read_line(line, r);
        if (!problem.empty())
            return problem;
    }
    if (r.first_line.empty()) {
        *settings = TriggerSettings{};
        return "";
    }
    const std::string problem = check_together(r);
    if (problem.empty())
        *settings = r.settings;
    return problem;
}
