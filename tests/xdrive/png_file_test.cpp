// PNG files of screen grabs: cairo's own reader decodes what encode_png wrote back to
// the same pixels, also shrunk; nothing is written when encoding or writing fails.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "xdrive/png_file.h"

namespace {

// A picture read back: width, height and RGB bytes, row by row.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Where cairo's PNG reader has got to in the bytes.
struct Reading {
    const std::string *bytes;
    size_t at;
};

cairo_status_t read_bytes(void *closure, unsigned char *data, unsigned int length) {
    auto *reading = static_cast<Reading *>(closure);
    if (reading->at + length > reading->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    reading->bytes->copy(reinterpret_cast<char *>(data), length, reading->at);
    reading->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The picture in `png` as cairo reads it. Fails the test (and returns an empty
// picture) when cairo cannot read it as a PNG.
Decoded decode(const std::string &png) {
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    Reading reading{&png, 0};
    cairo_surface_t *surface = cairo_image_surface_create_from_png_stream(read_bytes, &reading);
    Decoded out;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // an opaque RGB file comes back as RGB24 words 0x00RRGGBB
        EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_RGB24);
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        const unsigned char *data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < out.height; ++y) {
            const auto *row = reinterpret_cast<const uint32_t *>(data + y * stride);
            for (int x = 0; x < out.width; ++x)
                out.rgb.insert(out.rgb.end(),
                               {static_cast<uint8_t>(row[x] >> 16),
                                static_cast<uint8_t>(row[x] >> 8), static_cast<uint8_t>(row[x])});
        }
    } else {
        ADD_FAILURE() << cairo_status_to_string(cairo_surface_status(surface));
    }
    cairo_surface_destroy(surface);
    return out;
}

} // namespace

TEST(Png, DecodesBackToThePixels) {
    // every channel takes values across the whole byte range, and neighbours differ
    const int w = 13, h = 7;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 37 + i / 5);
    const Decoded back = decode(xdrive::encode_png(w, h, rgb));
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.rgb, rgb);
}

TEST(Png, ShrinkAveragesBlocks) {
    // 4 x 2: left block values 0 and 100 average to 50; right block 200 everywhere;
    // the red, green and blue channels differ so a swapped channel shows
    std::vector<uint8_t> rgb;
    const uint8_t rows[2][4] = {{0, 100, 200, 200}, {100, 0, 200, 200}};
    for (auto &row : rows)
        for (uint8_t v : row)
            rgb.insert(rgb.end(), {v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(v / 4)});
    const Decoded small = decode(xdrive::encode_png(4, 2, rgb, 2));
    EXPECT_EQ(small.width, 2);
    EXPECT_EQ(small.height, 1);
    EXPECT_EQ(small.rgb, (std::vector<uint8_t>{50, 25, 12, 200, 100, 50}));
}

TEST(Png, NothingToEncodeGivesNoBytes) {
    EXPECT_EQ(xdrive::encode_png(0, 0, {}), "");
    EXPECT_EQ(xdrive::encode_png(2, 2, {1, 2, 3}), "");    // fewer bytes than 2 x 2 pixels
    EXPECT_EQ(xdrive::encode_png(1, 1, {0, 0, 0}, 2), ""); // shrunk to nothing
}

TEST(Png, WritesTheFileAndFailsWhereItCannot) {
    char dir[] = "/tmp/png-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/shot.png";
    ASSERT_TRUE(xdrive::write_png(path, 2, 1, {10, 20, 30, 40, 50, 60}));
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string bytes;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, n);
    fclose(file);
    EXPECT_EQ(decode(bytes).rgb, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));

    EXPECT_FALSE(xdrive::write_png(std::string(dir) + "/none/shot.png", 1, 1, {0, 0, 0}));
    const std::string empty_path = std::string(dir) + "/empty.png";
    EXPECT_FALSE(xdrive::write_png(empty_path, 0, 0, {}));
    EXPECT_NE(access(empty_path.c_str(), F_OK), 0) << "no file for a picture of no pixels";
    unlink(path.c_str());
    rmdir(dir);
}
