// PNG files of screen grabs: a valid file that decodes back to the pixels, also shrunk.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "png_file.h"

namespace {

// Builds a 32-bit value from four bytes, most significant first, as PNG stores chunk lengths,
// sizes and CRCs. Each byte is cast to uint8_t before widening because char may be signed, and
// 0x89 would otherwise sign-extend into the high bits. For example, the bytes 00 00 00 0D give 13.
uint32_t u32_at(const std::string &s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 |
           static_cast<uint8_t>(s[at + 3]);
}

// Decodes a PNG written by encode_png (one IDAT, "Up" filters) back to RGB, checking
// every chunk's CRC on the way. Returns width and height through the pointers.
std::vector<uint8_t> decode(const std::string &png, int *width, int *height) {
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string idat;
    for (size_t at = 8; at < png.size();) {
        const uint32_t length = u32_at(png, at);
        const std::string type = png.substr(at + 4, 4);
        // The chunk CRC covers the four type bytes plus the data, so this takes 4 + length bytes
        // from the type onward. The stored CRC follows them at at + 8 + length.
        const std::string typed = png.substr(at + 4, 4 + length);
        EXPECT_EQ(u32_at(png, at + 8 + length),
                  crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size()))
            << type;
        if (type == "IHDR") {
            *width = static_cast<int>(u32_at(png, at + 8));
            *height = static_cast<int>(u32_at(png, at + 12));
            // These are bit depth 8 and colour type 2 (truecolour RGB), which match the three
            // bytes per pixel assumed below.
            EXPECT_EQ(png[at + 16], 8);
            EXPECT_EQ(png[at + 17], 2);
        } else if (type == "IDAT") {
            idat += png.substr(at + 8, length);
        }
        // Each chunk is 4 length bytes, 4 type bytes, the data and 4 CRC bytes. An IHDR of length
        // 13 therefore moves the cursor on by 25.
        at += 12 + length;
    }
    const size_t row = static_cast<size_t>(*width) * 3;
    // Each scanline starts with one filter-type byte. For width 13 a row is 39 bytes and raw holds
    // 40 * 7 = 280 bytes.
    std::vector<uint8_t> raw((row + 1) * *height);
    uLongf raw_size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef *>(idat.data()),
                         idat.size()),
              Z_OK);
    std::vector<uint8_t> rgb(row * *height);
    for (int y = 0; y < *height; ++y) {
        // Filter 2 is Up: each byte is stored as its difference from the byte above, mod 256.
        // Decoding adds the byte above back, with zero above the first row, and the uint8_t cast
        // gives the wrap.
        EXPECT_EQ(raw[y * (row + 1)], 2);
        for (size_t i = 0; i < row; ++i)
            rgb[y * row + i] = static_cast<uint8_t>(raw[y * (row + 1) + 1 + i] +
                                                    (y > 0 ? rgb[(y - 1) * row + i] : 0));
    }
    return rgb;
}

} // namespace

// The odd 13 x 7 size and values that change from byte to byte mean a wrong row stride or a lost
// Up term would alter the result.
TEST(Png, DecodesBackToThePixels) {
    const int w = 13, h = 7;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 37 + i / 5);
    int width = 0, height = 0;
    EXPECT_EQ(decode(pilot::encode_png(w, h, rgb), &width, &height), rgb);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
}

TEST(Png, ShrinkAveragesBlocks) {
    // 4 x 2: left block values 0 and 100 average to 50; right block 200 everywhere
    std::vector<uint8_t> rgb;
    const uint8_t rows[2][4] = {{0, 100, 200, 200}, {100, 0, 200, 200}};
    for (auto &row : rows)
        for (uint8_t v : row)
            rgb.insert(rgb.end(), {v, v, v});
    int width = 0, height = 0;
    // A factor of 2 halves each side, so 4 x 2 becomes 2 x 1. The left pixel averages the 2 x 2
    // block (0 + 100 + 100 + 0) / 4 = 50, and the right one averages four 200s.
    const auto small = decode(pilot::encode_png(4, 2, rgb, 2), &width, &height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(small, (std::vector<uint8_t>{50, 50, 50, 200, 200, 200}));
}

TEST(Png, WriteFailsOnAPathThatCannotBeCreated) {
    EXPECT_FALSE(pilot::write_png("/nonexistent/dir/shot.png", 1, 1, {0, 0, 0}));
}
