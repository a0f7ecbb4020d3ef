// The ALSA error handler that drops a missing sound card's complaints (see alsa_errors.h).
#include "common/alsa_errors.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Complaint {
    const char *function; // the ALSA function reporting it
    const char *says;     // a part of its message
};

// What ALSA reports, function by function, when no card is there: the configuration of
// the "default" device refers to card 0, the reference fails with ENOENT, and each level
// of the evaluation says so; the device nodes under /dev/snd are missing.
// function                 message part
const Complaint MISSING_CARD[] = {
    {"parse_card", "cannot find card"},
    {"snd_config_get_card", "Cannot get card index"},
    {"_snd_config_evaluate", "returned error: No such file or directory"},
    {"snd_func_concat", "error evaluating strings"},
    {"snd_func_refer", "error evaluating name"},
    {"snd_config_expand", "Evaluate error: No such file or directory"},
    {"snd_pcm_open_noupdate", "Unknown PCM default"},
    {"snd_ctl_open_noupdate", "Unknown CTL default"},
    {"snd_seq_hw_open", "failed: No such file or directory"},
    {"snd_pcm_hw_open", "failed: No such file or directory"},
};

// ALSA's error handler: the line as ALSA's own handler would print it, unless it is a
// missing card's complaint.
void print_unless_missing_card(const char *file, int line, const char *function, int err,
                               const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (err != 0) {
        const size_t used = strlen(text);
        snprintf(text + used, sizeof text - used, ": %s", snd_strerror(err));
    }
    if (is_missing_sound_card_complaint(function, text))
        return;
    fprintf(stderr, "ALSA lib %s:%i:(%s) %s\n", file, line, function, text);
}

} // namespace

bool is_missing_sound_card_complaint(const char *function, const char *text) {
    if (function == nullptr || text == nullptr)
        return false;
    for (const Complaint &c : MISSING_CARD)
        if (strcmp(function, c.function) == 0 && strstr(text, c.says) != nullptr)
            return true;
    return false;
}

void quiet_missing_sound_card_errors() {
    snd_lib_error_set_handler(print_unless_missing_card);
}
