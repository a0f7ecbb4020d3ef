// The run's frames from the first to the last: the first frame with the display's
// refresh check and the events file's sidecar after registration, and the end sequence
// (the last frame, the fade to black, the events file's last rows, the library down).
#include <allegro.h>

#include <ctime>

#include "common/assets.h"
#include "common/display.h"
#include "common/experiment_state.h"
#include "common/monotonic_time.h"
#include "common/scheduling.h"
#include "common/trigger_port.h"
#include "control/control.h"
#include "recording/events_file.h"

// The CLOCK_REALTIME moment of the CLOCK_MONOTONIC moment `monotonic`, from a reading of
// each clock taken between two of the other.
static int64_t realtime_of(int64_t monotonic) {
    timespec real{};
    const int64_t before = monotonic_ns();
    clock_gettime(CLOCK_REALTIME, &real);
    const int64_t after = monotonic_ns();
    const int64_t real_ns = static_cast<int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec;
    return real_ns - ((before + after) / 2 - monotonic);
}

void start_frames() {
    FrameOnset first{};
    const DisplayReport display = open_frame_display(&first);
    note_frame(EVENT_BLANK, first);
    EventsSidecar sidecar{};
    sidecar.first_frame_monotonic_ns = first.onset_ns;
    sidecar.first_frame_realtime_ns = realtime_of(first.onset_ns);
    sidecar.display = display;
    sidecar.scheduling_priority = priority_obtained();
    sidecar.config = experiment_config;
    sidecar.trigger = trigger_settings;
    write_events_sidecar(sidecar);
}

// The buffer already on show (as it is after every way a run ends) is not shown again.
// The end's first frame sends run_end's code; once the fade is done the trigger port is
// closed with its lines at 0. The fade's rows and every row still waiting go to the
// events file before the window closes; the last frame lasts until then.
void end_experiment() {
    set_event_phase(EVENT_NOT_APPLICABLE);
    end_event_trial();
    mark_next_frame(trigger_settings.codes[TRIGGER_RUN_END]);
    if (!display_shows(assets.buffer, displayed_palette()))
        note_frame(EVENT_BLANK, show_frame(assets.buffer, displayed_palette(),
                                           FrameTiming::as_soon_as_possible));
    note_frames(EVENT_FADE, show_fade(displayed_palette(), black_palette, 1));
    finish_event_rows(monotonic_ns());
    close_trigger_port();
    close_frame_display();
    allegro_exit();
}
