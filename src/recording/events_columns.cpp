// The events file's column descriptions (see events_columns.h).
#include "recording/events_columns.h"

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> EVENTS_COLUMNS = {
    {"onset", "Onset", "Time since the run's first frame came on the display.", "s", {}},
    {"duration",
     "Duration",
     "How long the frame stayed on the display: until the next frame came on it (the "
     "run's last frame: until the window closed); n/a for a key press.",
     "s",
     {}},
    {"event",
     "Event",
     "What came on the display, or which key went down.",
     nullptr,
     {{"instruction", "The instruction screen (three lines)."},
      {"wait", "The wait screen before practice extinction."},
      {"fixation", "The fixation cross that opens a trial."},
      {"fade", "One step of a palette fade (before a picture, and at the run's end)."},
      {"picture", "The trial's picture; its response window starts at this onset."},
      {"blank", "A black display (before a picture or a screen, and after a response)."},
      {"feedback", "The three lines of feedback."},
      {"closing_blank", "The black display that closes a trial."},
      {"press_space", "The space bar went down."},
      {"press_f6", "F6 went down: outside a trial it ended the phase, inside one the run."}}},
    {"trial",
     "Trial in the run",
     "The trial counted over the whole run from 1: trial k is the subject's k-th recorded "
     "trial (a trial ended by F6 has no record and is the run's last); n/a outside a trial "
     "(a trial runs from its fixation frame to the end of its closing blank).",
     nullptr,
     {}},
    {"phase",
     "Phase",
     "The trial data file's PHASE of the phase running: -1 practice, 0 the first learning "
     "phase, then the reversal phases, practice extinction and extinction; n/a before the "
     "first phase and in the run's end.",
     nullptr,
     {}},
    {"trl",
     "Trial in the phase",
     "The trial data file's TRL, from 1 within the phase; n/a outside a trial.",
     nullptr,
     {}},
    {"stim",
     "Stimulus",
     "The trial data file's STIM: picture S1 to S6 as 0 to 5; n/a outside a trial.",
     nullptr,
     {}},
    {"msc",
     "Refresh count",
     "The display's refresh count (media stream counter) the frame came on, as X Present "
     "reported it; n/a without Present and for key presses.",
     nullptr,
     {}},
    {"onset_source",
     "Onset source",
     "Where a frame's onset comes from; n/a for key presses.",
     nullptr,
     {{"present", "The display system's time of the refresh the frame came on (X Present)."},
      {"xsync", "The moment the X server had taken the frame (no Present): a monitor shows "
                "it up to one refresh later."}}},
    {"missed",
     "Missed refresh",
     "Whether the frame came on a later refresh than it was asked for; n/a without "
     "Present and for key presses.",
     nullptr,
     {{"0", "On the refresh asked for (or at once, where asked for at once)."},
      {"1", "On a later refresh."}}},
    {"response_time",
     "Response time",
     "On a picture row: the press of the space bar minus the picture's onset, unrounded "
     "(the trial data file's RT is this in whole milliseconds, rounded); n/a without a "
     "response and on every other row.",
     "s",
     {}},
};

// name, LongName, Description, Units, Levels
const std::vector<ColumnDoc> EVENTS_TRIGGER_COLUMNS = {
    {"value",
     "Trigger code",
     "The EEG trigger code (1 to 255) the program decided for this row's event: a picture, "
     "a feedback, a fixation cross (or a phase's first one) and the run's end on their "
     "frame's row, a press of the space bar in a response window on its press row; n/a "
     "where none was due. The sidecar's TriggerCodes lists every event's code.",
     nullptr,
     {}},
    {"trigger_onset",
     "Trigger onset",
     "When the code's byte was written to the trigger port, on the clock of onset (since "
     "the run's first frame); in a dry run, when it would have been written. For a frame "
     "it follows the frame's onset (the program writes it once it learns the frame is on "
     "the display). n/a where no code was due or where the write failed.",
     "s",
     {}},
    {"trigger",
     "Trigger outcome",
     "What became of the code; n/a where none was due.",
     nullptr,
     {{"sent", "Written; it stayed on the lines for the whole pulse (TriggerPulseMs), or "
               "the device resets itself (TriggerPulseMs 0)."},
      {"shortened", "Written, but the next code was due while it was still on the lines: the "
                    "0 written before that code ended its pulse early."},
      {"failed", "The write failed (the device gone, or not taking bytes): the EEG lacks "
                 "this marker."},
      {"logged", "A dry run (TriggerPort log): decided and timed, nothing sent."}}},
};
