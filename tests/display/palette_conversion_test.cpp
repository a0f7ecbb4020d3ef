// The palette conversion against hand-made pixels: a frame of a few palette indices
// through a palette of a few colours, into the pixel formats a display may have; and
// which formats are refused.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "common/palette_conversion.h"
#include "display_rig.h"

namespace {

[[maybe_unused]] ::testing::Environment *const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

struct FormatCase {
    const char *name;
    PixelFormat format;
    // The bytes of indices 0..5, least significant first, as worked out by hand:
    // c * max / 63 truncated per channel, shifted into the mask.
    std::vector<std::vector<uint8_t>> pixels;
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.name;
}

class ConvertFrame : public ::testing::TestWithParam<FormatCase> {};

// A 6 x 2 frame, indices 0..5 on the first row and 5..0 on the second, into rows with
// two spare bytes at their end, which must stay as they were.
TEST_P(ConvertFrame, GivesEachIndexItsColourInTheDisplaysFormat) {
    const FormatCase &c = GetParam();
    PALETTE palette;
    fill_palette(palette);
    uint32_t table[PAL_SIZE];
    build_pixel_table(palette, c.format, table);
    BITMAP *frame = create_bitmap_ex(8, 6, 2);
    for (int x = 0; x < 6; ++x) {
        putpixel(frame, x, 0, x);
        putpixel(frame, x, 1, 5 - x);
    }
    const int bytes = c.format.bits_per_pixel / 8;
    const int pitch = 6 * bytes + 2;
    std::vector<uint8_t> out(2 * pitch, 0xAA);

    convert_frame(frame, table, c.format.bits_per_pixel, out.data(), pitch);

    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 6; ++x) {
            const int index = y == 0 ? x : 5 - x;
            const std::vector<uint8_t> got(out.begin() + y * pitch + x * bytes,
                                           out.begin() + y * pitch + (x + 1) * bytes);
            EXPECT_EQ(got, c.pixels[index]) << "index " << index << " at " << x << "," << y;
        }
        EXPECT_EQ(out[y * pitch + 6 * bytes], 0xAA);
        EXPECT_EQ(out[y * pitch + 6 * bytes + 1], 0xAA);
    }
    destroy_bitmap(frame);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, ConvertFrame, ::testing::Values(
    //         name          bpp  red mask    green mask  blue mask     black         white               red                 green               blue                (32,16,1)
    FormatCase{"rgb888_32",  {32, 0xFF0000,   0x00FF00,   0x0000FF},   {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0},    {0, 255, 0, 0},    {255, 0, 0, 0},    {4, 64, 129, 0}}},
    FormatCase{"bgr888_32",  {32, 0x0000FF,   0x00FF00,   0xFF0000},   {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 0, 0, 0},    {0, 255, 0, 0},    {0, 0, 255, 0},    {129, 64, 4, 0}}},
    FormatCase{"rgb888_24",  {24, 0xFF0000,   0x00FF00,   0x0000FF},   {{0, 0, 0},    {255, 255, 255},    {0, 0, 255},       {0, 255, 0},       {255, 0, 0},       {4, 64, 129}}},
    FormatCase{"rgb565_16",  {16, 0xF800,     0x07E0,     0x001F},     {{0, 0},       {0xFF, 0xFF},       {0x00, 0xF8},      {0xE0, 0x07},      {0x1F, 0x00},      {0x00, 0x7A}}},
    FormatCase{"rgb555_16",  {16, 0x7C00,     0x03E0,     0x001F},     {{0, 0},       {0xFF, 0x7F},       {0x00, 0x7C},      {0xE0, 0x03},      {0x1F, 0x00},      {0xE0, 0x3C}}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(PixelFormat, TrueColourOf16To32BitsWithChannelsOfOneToEightBitsIsSupported) {
    struct Case {
        PixelFormat format;
        bool supported;
        const char *why;
    };
    const Case cases[] = {
        {{32, 0xFF0000, 0x00FF00, 0x0000FF}, true, "the usual 24-bit depth"},
        {{16, 0xF800, 0x07E0, 0x001F}, true, "565"},
        {{24, 0xFF0000, 0x00FF00, 0x0000FF}, true, "24-bit packed pixels"},
        {{24, 0x0000FF, 0x00FF00, 0xFF0000}, true, "24-bit packed, blue first"},
        {{24, 0xFF000000, 0x00FF00, 0x0000FF}, false, "a mask beyond 24-bit packed pixels"},
        {{8, 0xE0, 0x1C, 0x03}, false, "8 bits per pixel"},
        {{32, 0x3FF00000, 0x000FFC00, 0x000003FF}, false, "10-bit channels (depth 30)"},
        {{32, 0xFF00FF, 0x00FF00, 0x0000FF}, false, "a red mask in two runs"},
        {{32, 0, 0x00FF00, 0x0000FF}, false, "no red at all"},
        {{16, 0xFF0000, 0x00FF00, 0x0000FF}, false, "masks wider than the pixel"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pixel_format_supported(c.format), c.supported) << c.why;
}

} // namespace
