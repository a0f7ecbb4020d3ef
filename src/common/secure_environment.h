// The environment of a program that holds rights its user does not: when a lab grants
// torvex the right to raise its priority (file capabilities), the kernel starts it in
// secure-execution mode, and every setting through which a library would load code from
// a place the user names must go before the first library call, or any user could run
// their own code with those rights.
#pragma once

// The variables removed, and what each would load: Allegro's modules folder, ALSA's
// configuration and plugin folders (ALSA's configuration can name plugin libraries),
// LADSPA plugins, libX11's locale modules, and the per-user configuration folder.
extern const char *const CODE_NAMING_VARIABLES[];

// In secure-execution mode (`secure`): removes the variables above, and points HOME at
// the root folder, so that no per-user configuration of a library (ALSA's ~/.asoundrc,
// which may name plugin libraries) is read; the X server's authority file stays where
// HOME named it (XAUTHORITY is set to it when unset), so the display still opens. Does
// nothing otherwise.
void secure_the_environment(bool secure);

// True when the kernel started this process in secure-execution mode.
bool started_in_secure_execution();
