// The two feedback sounds, synthesised and saved as 16-bit mono PCM WAV files.
#pragma once

#include <string>

constexpr int SAMPLE_RATE = 22050; // Hz

// Writes reward.wav (a short rising chime) and punish.wav (a short low buzz) into
// `directory`. Throws std::runtime_error when a file cannot be written.
void write_sounds(const std::string &directory);
