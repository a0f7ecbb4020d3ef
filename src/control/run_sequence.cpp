// The body of the program: the order of the whole run, from start-up through
// registration, the phases and the end sequence to the summary report and the exit
// status.
#include "control/control.h"
#include "common/scheduling.h"
#include "common/experiment_state.h"
#include "participant/feedback_texts.h"
#include "participant/subject_dialog.h"
#include "recording/events_file.h"
#include "recording/summary_report.h"
#include "recording/trial_log.h"
#include "trials/phase_loop.h"
#include "trials/screens.h"

// The subject's files, all or none: the trial data file, then the events file and its
// sidecar; where the events files' paths turn out taken, the new data file goes again
// and the identifier counts as used.
static bool create_subject_files() {
    return create_trial_log() && create_events_files(remove_trial_log);
}

// Runs the experiment once and returns 0, the exit status. The run ends the same way
// after the last phase, at the trial limit and after F6 in a response window: the last
// frame fades out, the library is shut down, and only then is the summary written.
// Fatal errors and a cancelled dialog end the process earlier, also with status 0.
// The priority is raised only once the registration dialog is done: the library's
// dialog loop polls without pause, and at a raised priority it would keep a
// one-processor machine's display server from the dialog's own input and drawing.
int run_experiment() {
    start_up();
    run_subject_dialog();
    while (!create_subject_files())
        refuse_used_id();
    raise_priority();
    select_feedback_texts(language);
    start_frames();
    show_instruction_screen();
    run_phases();
    end_experiment();
    write_summary_report();
    return 0;
}
