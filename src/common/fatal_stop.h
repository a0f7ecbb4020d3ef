// The one way every fatal error ends the program: a message box, the library shut
// down, exit status 0. Every layer may stop through it.
#pragma once

// Ends a trigger run (end_trigger_run: run_end's code where codes were sent, the lines
// left at 0), shows `text` with allegro_message (wrapped between words to fit the
// screen, message_text.h), shuts the library down and exits with status 0. Nothing that
// was loaded is released first.
[[noreturn]] void fatal_stop(const char *text);
