// fatal_stop: the convention for fatal errors, shared by every subsystem.
#include "common/fatal_stop.h"

#include <allegro.h>

#include <cstdlib>

#include "common/experiment_state.h"
#include "common/message_text.h"
#include "common/trigger_port.h"

// A run that has sent trigger codes sends run_end's and leaves the lines at 0 first. The
// text is wrapped so that the message box shows it whole on an 800 x 600 screen.
void fatal_stop(const char *text) {
    end_trigger_run(trigger_settings.codes[TRIGGER_RUN_END]);
    allegro_message("%s", message_box_text(text).c_str());
    allegro_exit();
    exit(0);
}
