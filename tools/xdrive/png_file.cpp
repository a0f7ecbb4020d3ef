// PNG encoding of screen grabs through cairo: the RGB bytes go onto an RGB24 image
// surface, shrunk first when asked, and cairo_surface_write_to_png_stream writes the file.
#include "xdrive/png_file.h"

#include <cairo.h>

#include <fstream>

namespace xdrive {

// The picture shrunk by `shrink` in each direction, each pixel the mean of its block.
static std::vector<uint8_t> shrunk(int width, int height, const std::vector<uint8_t> &rgb,
                                   int shrink, int *out_width, int *out_height) {
    *out_width = width / shrink;
    *out_height = height / shrink;
    std::vector<uint8_t> out(static_cast<size_t>(*out_width) * *out_height * 3);
    for (int y = 0; y < *out_height; ++y) {
        for (int x = 0; x < *out_width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < shrink; ++dy)
                    for (int dx = 0; dx < shrink; ++dx)
                        sum += rgb[3 * ((static_cast<size_t>(y) * shrink + dy) * width +
                                        x * shrink + dx) +
                                   c];
                out[3 * (static_cast<size_t>(y) * *out_width + x) + c] =
                    static_cast<uint8_t>(sum / (shrink * shrink));
            }
        }
    }
    return out;
}

// cairo's PNG writer hands its output here in pieces; `closure` is the string.
static cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A cairo RGB24 surface holding the picture (each pixel one native-endian 32-bit word
// 0x00RRGGBB); nullptr when cairo cannot make one.
static cairo_surface_t *rgb_surface(int width, int height, const uint8_t *rgb) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = rgb + 3 * (static_cast<size_t>(y) * width + x);
            row[x] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

std::string encode_png(int width, int height, const std::vector<uint8_t> &rgb, int shrink) {
    std::vector<uint8_t> small;
    const std::vector<uint8_t> *pixels = &rgb;
    if (shrink > 1) {
        small = shrunk(width, height, rgb, shrink, &width, &height);
        pixels = &small;
    }
    if (width <= 0 || height <= 0 || pixels->size() < static_cast<size_t>(width) * height * 3)
        return "";
    cairo_surface_t *surface = rgb_surface(width, height, pixels->data());
    if (surface == nullptr)
        return "";
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_bytes, &png);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? png : "";
}

bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
               int shrink) {
    const std::string bytes = encode_png(width, height, rgb, shrink);
    if (bytes.empty())
        return false;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace xdrive
