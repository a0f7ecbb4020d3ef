// Pixels read back from the display, and writing them out as PPM or PNG files (see
// image.h for the contracts; the PNG through cairo). No X here: the screen reading and
// its tests use it alone.
#include "xdrive/image.h"

#include "xdrive/png_file.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace xdrive {

long Image::count(Rgb c, int x0, int y0, int w, int h) const {
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x)
            n += at(x, y) == c;
    return n;
}

long Image::count(Rgb c) const {
    return count(c, 0, 0, width, height);
}

bool Image::save_ppm(const std::string &path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<bool>(out);
}

bool Image::save_png(const std::string &path) const {
    return write_png(path, width, height, rgb);
}

} // namespace xdrive
