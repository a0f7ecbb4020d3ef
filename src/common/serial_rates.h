// The rates a serial trigger box may be set to: the ones a TriggerPort line may name,
// and each one's termios speed.
#pragma once

#include <termios.h>

// The rates a serial TriggerPort line may name, bits per second; false for any other.
bool serial_baud_known(int baud);

// The termios speed constant of `baud`; B0 for a rate that is not known.
speed_t serial_speed(int baud);
