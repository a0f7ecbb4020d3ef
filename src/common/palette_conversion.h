// The 8-bit frame turned into the display's own pixels: a table of 256 pixel values made
// from the palette in force and the window's pixel format, then one table lookup per
// pixel. Pure data work, apart from the display system, so that tests can check it.
#pragma once

#include <allegro.h>

#include <cstdint>

// How a true-colour display stores one pixel.
struct PixelFormat {
    int bits_per_pixel; // 16, 24 or 32
    uint32_t red_mask;  // the bits of each channel within the pixel value
    uint32_t green_mask;
    uint32_t blue_mask;
};

// True when frames can be converted to `format`: 16, 24 or 32 bits per pixel, each
// channel mask one run of 1 to 8 bits (true colour). Anything else (a paletted display,
// a channel of more than 8 bits) is refused.
bool pixel_format_supported(const PixelFormat &format);

// The pixel value of every palette index under `palette` (Allegro's 6 bits per channel,
// 0..63): each channel scaled to its mask's width as c * max / 63, truncated, and moved
// into place. `format` must be supported.
void build_pixel_table(const RGB *palette, const PixelFormat &format, uint32_t table[256]);

// Converts the 8-bit `frame` into `out` through `table`: rows of `out_pitch` bytes, each
// pixel bits_per_pixel / 8 bytes, least significant byte first.
void convert_frame(const BITMAP *frame, const uint32_t table[256], int bits_per_pixel, uint8_t *out,
                   int out_pitch);
