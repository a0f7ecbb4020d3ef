// PNG files of screen grabs (a pilot session's screenshots, a failed end-to-end run's
// screen): the picture, optionally shrunk, is put on a cairo image surface, and cairo
// writes the PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xdrive {

// The bytes of a PNG file holding an RGB picture (three bytes per pixel, row by row),
// shrunk by `shrink` (1 keeps the size; 2 halves each side, averaging 2 x 2 pixels).
// Empty when cairo cannot encode it (a size of 0, or `rgb` shorter than the picture).
std::string encode_png(int width, int height, const std::vector<uint8_t> &rgb, int shrink = 1);

// Writes encode_png(...) to `path`; returns false when the file cannot be written.
bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
               int shrink = 1);

} // namespace xdrive
