// What the program should put on the screen, made here with the same library, fonts
// and pictures the program uses: text rendered with the datafile's fonts, and each
// stimulus picture stretched over an 800 x 600 screen, as RGB.
// Kept apart from the X11 side (Allegro's and Xlib's headers do not mix).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// The datafile's fonts the run draws with.
enum FontObject { DIALOG_FONT = 0, LATIN_FONT = 1 };

// One line of text as the font draws it from its top-left corner: ink[y * width + x]
// is 1 where a pixel is inked.
struct TextMask {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    long ink_pixels = 0;
};

// Renders `text` (single-byte characters) with the font at datafile object `font`.
// Throws std::runtime_error when the datafile cannot be loaded.
TextMask render(FontObject font, const std::string &text);

// text_height() of the font: the step between two centred rows.
int line_height(FontObject font);

// RGB of an 8-bit screen of the given size (3 bytes per pixel, row by row).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Stimulus k (0..5): S(k+1).pcx from `assets_dir`, stretched over the whole screen and
// shown through its own palette. Loaded once. Throws when a picture cannot be loaded.
const Picture &stimulus_picture(const std::string &assets_dir, int k, int width, int height);

} // namespace reference
