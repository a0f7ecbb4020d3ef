// Pixels read back from the display: packed RGB rows, counting colours, and saving
// them as PPM or PNG for looking into a failed run. Pure data, no X connection, so
// that the screen reading (screens.h) and its unit tests need no display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xdrive {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

// Pixels read back from the server, row by row, three bytes (R, G, B) per pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
    // (0, 0) is the top-left pixel; no bounds check.
    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // How many pixels of the rectangle (whole image by default) have colour `c`.
    long count(Rgb c) const;
    long count(Rgb c, int x, int y, int w, int h) const;
    // Whether every pixel of the image has colour `c`.
    bool all(Rgb c) const { return count(c) == static_cast<long>(width) * height; }
    // Writes a binary PPM (P6) / a PNG; returns false when writing fails.
    bool save_ppm(const std::string &path) const;
    bool save_png(const std::string &path) const;
};

} // namespace xdrive
