// The trigger events' table (names, default codes, meanings) and the names of port
// kinds and patch corners, as torvex.cfg and the events file's sidecar spell them (see
// trigger_config.h). Data only, so the recorder uses it without the reader.
#include "design/trigger_config.h"

// name                  default  meaning
const TriggerEventInfo TRIGGER_EVENTS[TRIGGER_EVENT_COUNT] = {
    {"picture_go", 20, "the picture of a go trial (press expected) came on the display"},
    {"picture_nogo", 21, "the picture of a no-go trial (no press expected) came on the display"},
    {"feedback_correct", 40, "the feedback of a correct trial came on the display"},
    {"feedback_incorrect", 41, "the feedback of a wrong trial came on the display"},
    {"press", 30, "the space bar went down in a response window"},
    {"fixation", 10, "the fixation cross of a trial came on the display"},
    {"phase_start", 50, "the fixation cross of a phase's first trial came on the display"},
    {"run_end", 60, "the run ended (the first frame of its end, or a fatal error)"},
};

namespace {

// corner                     name
const char *const CORNER_NAMES[] = {
    /* bottom_left */ "bottom_left",
    /* bottom_right */ "bottom_right",
    /* top_left */ "top_left",
    /* top_right */ "top_right",
};

} // namespace

const char *trigger_port_kind_name(TriggerPortKind kind) {
    switch (kind) {
    case TriggerPortKind::serial:
        return "serial";
    case TriggerPortKind::parallel:
        return "parallel";
    case TriggerPortKind::log:
        return "log";
    default:
        return "none";
    }
}

const char *patch_corner_name(PatchCorner corner) {
    return CORNER_NAMES[static_cast<int>(corner)];
}
