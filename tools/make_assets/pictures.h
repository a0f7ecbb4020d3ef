// The six stimulus pictures: one plain shape in one colour each, on the same grey
// ground, saved as 8-bit PCX files with their own palettes.
#pragma once

#include <string>

constexpr int PICTURE_WIDTH = 800; // the screen's size, so showing one scales nothing
constexpr int PICTURE_HEIGHT = 600;

// Writes S1.pcx .. S6.pcx into `directory`. Throws std::runtime_error when a file
// cannot be written.
void write_pictures(const std::string &directory);
