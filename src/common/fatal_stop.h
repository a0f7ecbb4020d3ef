// The one way every fatal error ends the program: a message box, the library shut
// down, exit status 0. Every layer may stop through it.
#pragma once

// Shows `text` with allegro_message, shuts the library down and exits with status 0.
// Nothing that was loaded is released first.
[[noreturn]] void fatal_stop(const char *text);
