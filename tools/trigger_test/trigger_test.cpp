// The wiring test (see trigger_test.h): the codes in order, each line printed as soon
// as its byte is written, the spacing kept on the monotonic clock through the port's
// own sleep so that the whole sequence keeps its pace however long the printing takes.
#include "trigger_test.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/monotonic_time.h"
#include "common/trigger_port.h"
#include "design/config_check.h"
#include "design/trigger_config.h"

namespace {

constexpr int SPACING_LIMIT_MS = 10000;
constexpr int DATA_LINES = 8;

// One code to send and what it stands for.
struct TestCode {
    int code;
    std::string meaning;
};

// Every event's configured code (0: none sent) in the order of the trigger events,
// then one code for each data line.
std::vector<TestCode> codes_to_send(const TriggerSettings &settings) {
    std::vector<TestCode> codes;
    for (int e = 0; e < TRIGGER_EVENT_COUNT; ++e)
        if (settings.codes[e] > 0)
            codes.push_back({settings.codes[e], std::string(TRIGGER_EVENTS[e].name) + ": " +
                                                    TRIGGER_EVENTS[e].meaning});
    for (int line = 0; line < DATA_LINES; ++line)
        codes.push_back({1 << line, "data line D" + std::to_string(line) + " alone (bit " +
                                        std::to_string(line) + ")"});
    return codes;
}

// The calendar time of the monotonic moment `ns`, as hh:mm:ss.mmm local time.
std::string clock_text(int64_t ns) {
    timespec real, mono;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const int64_t offset = (real.tv_sec - mono.tv_sec) * 1000000000LL + real.tv_nsec - mono.tv_nsec;
    const int64_t at = ns + offset;
    const time_t seconds = static_cast<time_t>(at / 1000000000LL);
    tm local;
    localtime_r(&seconds, &local);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(at % 1000000000LL / 1000000));
    return text;
}

const char *status_text(TriggerStatus status) {
    switch (status) {
    case TriggerStatus::sent:
    case TriggerStatus::shortened:
        return "sent";
    case TriggerStatus::logged:
        return "logged (dry run, nothing sent)";
    case TriggerStatus::failed:
        return "FAILED";
    default:
        return "not sent";
    }
}

// Checks the whole of `path` as torvex does into `settings`. Returns whether codes can
// be sent; otherwise has said why on `err`, in the program's words first (the faulty
// lines after them). An accepted file's warnings are said too.
bool read_settings(const std::string &path, TriggerSettings &settings, FILE *err) {
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        char here[PATH_MAX];
        fprintf(err, "%s\n", CONFIG_FILE_MISSING);
        if (path.find('/') == std::string::npos && getcwd(here, sizeof here) != nullptr)
            fprintf(err, "(looked in %s: run torvex-trigger-test in the study folder)\n", here);
        return false;
    }
    ExperimentConfig config{};
    const ConfigCheck check = check_config(file, "torvex.cfg", config, settings);
    fclose(file);
    const std::string refusal = check.refusal();
    if (!refusal.empty())
        fprintf(err, "%s\n", refusal.c_str());
    for (const std::string &line : check.said_lines("torvex.cfg"))
        if (line != refusal)
            fprintf(err, "%s\n", line.c_str());
    if (!refusal.empty())
        return false;
    if (settings.port.kind == TriggerPortKind::none) {
        fprintf(err, "torvex.cfg has no TriggerPort line: there is no trigger port to test\n");
        return false;
    }
    return true;
}

} // namespace

std::string parse_trigger_test_options(int argc, char **argv, TriggerTestOptions &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return "help";
        if (argument != "--spacing" || i + 1 >= argc)
            return "unknown argument: " + argument;
        char *end = nullptr;
        const long ms = strtol(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0' || ms < 1 || ms > SPACING_LIMIT_MS)
            return "--spacing takes whole milliseconds, 1 to 10000";
        options.spacing_ms = static_cast<int>(ms);
    }
    return "";
}

int run_trigger_test(const TriggerTestOptions &options, FILE *out, FILE *err) {
    TriggerSettings settings;
    if (!read_settings(options.config_path, settings, err))
        return 1;
    const std::string problem = open_trigger_port(settings.port, settings.pulse_ms);
    if (!problem.empty()) {
        fprintf(err, "%s\n", problem.c_str());
        return 1;
    }
    const TriggerPort &port = settings.port;
    fprintf(out, "Trigger port: %s%s%s, pulse %d ms%s\n", trigger_port_kind_name(port.kind),
            port.device.empty() ? "" : " ", port.device.c_str(), settings.pulse_ms,
            settings.pulse_ms == 0 ? " (the device resets itself)" : "");
    const std::vector<TestCode> codes = codes_to_send(settings);
    const int64_t start_ns = monotonic_ns();
    bool all_out = true;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i > 0)
            trigger_port_calls.sleep_until(start_ns +
                                           static_cast<int64_t>(i) * options.spacing_ms * 1000000);
        const TriggerWrite write = send_trigger(codes[i].code);
        all_out = all_out && write.status != TriggerStatus::failed;
        const int64_t at_ns = write.written_ns != 0 ? write.written_ns : monotonic_ns();
        fprintf(out, "%3d  %s  %s %s (+%.3f s)\n", codes[i].code, codes[i].meaning.c_str(),
                status_text(write.status), clock_text(at_ns).c_str(),
                static_cast<double>(at_ns - start_ns) / 1e9);
        fflush(out);
    }
    close_trigger_port();
    return all_out ? 0 : 1;
}
