// Stand-ins for the display, the key presses and the events file, for tests that link
// the trial engine without looking at its frames: every frame is "shown" at once with
// an onset of 0, nothing is filed, no press is on record and no trigger code goes out.
#include "common/display.h"
#include "common/key_presses.h"
#include "common/x_present.h"
#include "recording/events_file.h"

const RGB *displayed_palette() {
    return desktop_palette;
}

FrameOnset show_cleared(const RGB *, FrameTiming) {
    return FrameOnset{0, -1, OnsetSource::xsync, false};
}

FrameOnset show_frame(const BITMAP *, const RGB *, FrameTiming) {
    return FrameOnset{0, -1, OnsetSource::xsync, false};
}

std::vector<FrameOnset> show_fade(const RGB *, const RGB *, int) {
    return {};
}

bool newest_press(int, PressRecord *) {
    return false;
}

void note_frame(EventKind, const FrameOnset &) {}
void note_frames(EventKind, const std::vector<FrameOnset> &) {}
void note_response_time(int64_t) {}
void set_event_phase(int) {}
void set_event_trial(int, int, int) {}
void end_event_trial() {}
void append_event_rows() {}
void mark_next_frame(int) {}
void note_press_trigger(int64_t, const TriggerWrite &) {}
TriggerWrite send_trigger(int) {
    return TriggerWrite{};
}

// The display's connection is never opened here, so there is nothing to serve.
void present_service() {}
