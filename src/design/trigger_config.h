// The Trigger lines of torvex.cfg (TriggerPort, TriggerPulse, TriggerCode, TriggerPatch):
// read strictly into trigger_settings' shape, every fault named with its line, and the
// table of trigger events with their default codes. The five experiment keys are read
// by config_file.h, which ignores these lines.
#pragma once

#include <cstdio>
#include <string>

#include "common/experiment_state.h"

// One trigger event: its name in torvex.cfg and the events file's sidecar, the code it
// gets without a TriggerCode line, and what it marks.
struct TriggerEventInfo {
    const char *name;
    int default_code;
    const char *meaning;
};

// In the order of TriggerEvent.
extern const TriggerEventInfo TRIGGER_EVENTS[TRIGGER_EVENT_COUNT];

// Largest TriggerPulse (ms) and TriggerPatch side (pixels) accepted.
constexpr int TRIGGER_PULSE_LIMIT_MS = 1000;
constexpr int TRIGGER_PATCH_LIMIT = 200;

// Reads every meaningful line of `file` (from its start) whose key begins with "Trigger"
// into `settings`, which starts from no port, the default pulse (10 ms) and the default
// codes. Without any Trigger line `settings` is left all off (kind none, codes 0) and ""
// is returned. Returns "" when every Trigger line is sound, else the first problem,
// naming the file as `file_name`, the line's number and the line ("torvex.cfg, line 7
// "TriggerPort usb": ..."): an unknown Trigger key, a malformed or missing value, a value
// out of range, a key given twice, an event given twice, two events with one code, a
// pulse of 0 on a parallel port, or Trigger lines without a TriggerPort line. Opens no
// device.
std::string read_trigger_settings(FILE *file, TriggerSettings *settings,
                                  const std::string &file_name = "torvex.cfg");

// "serial", "parallel", "log" ("none" for none).
const char *trigger_port_kind_name(TriggerPortKind kind);

// "bottom_left", "bottom_right", "top_left", "top_right".
const char *patch_corner_name(PatchCorner corner);
