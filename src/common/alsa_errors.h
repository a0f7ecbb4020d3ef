// ALSA's error lines: on a machine without a sound card the library complains at length
// while the program runs on silently (Allegro finds no sound driver), so those lines are
// dropped; every other ALSA error still reaches standard error as ALSA prints it.
#pragma once

// Whether an ALSA error line only says there is no sound card (or no sound device to
// open): `function` is the ALSA function that reported it, `text` the message with the
// system error appended as ALSA prints it ("... : No such file or directory").
bool is_missing_sound_card_complaint(const char *function, const char *text);

// Routes ALSA's error lines through is_missing_sound_card_complaint: dropped when it
// holds, otherwise printed to stderr in ALSA's own form. Call before install_sound.
void quiet_missing_sound_card_errors();
