// Conversion of the 8-bit frame through the palette in force into the display's pixels
// (see palette_conversion.h): the palette becomes a 256-entry table once per frame, so
// the per-pixel work is one lookup and one store.
#include "common/palette_conversion.h"

#include <initializer_list>

// The lowest set bit of `mask` and how many bits follow it; 0 bits when the mask is
// empty or not one run of ones.
struct ChannelBits {
    int shift;
    int width;
};

static ChannelBits channel_bits(uint32_t mask) {
    if (mask == 0)
        return ChannelBits{0, 0};
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) // not 0..01..1
        return ChannelBits{shift, 0};
    int width = 0;
    while (((run >> width) & 1u) != 0)
        ++width;
    return ChannelBits{shift, width};
}

bool pixel_format_supported(const PixelFormat &format) {
    if (format.bits_per_pixel != 16 && format.bits_per_pixel != 24 && format.bits_per_pixel != 32)
        return false;
    for (uint32_t mask : {format.red_mask, format.green_mask, format.blue_mask}) {
        const ChannelBits bits = channel_bits(mask);
        if (bits.width < 1 || bits.width > 8 || bits.shift + bits.width > format.bits_per_pixel)
            return false;
    }
    return true;
}

// One 6-bit palette channel (0..63) scaled to the channel's width and moved into place.
static uint32_t scale_channel(int six_bits, uint32_t mask) {
    const ChannelBits bits = channel_bits(mask);
    const uint32_t max = (1u << bits.width) - 1u;
    const uint32_t value = static_cast<uint32_t>(six_bits & 63) * max / 63u;
    return value << bits.shift;
}

void build_pixel_table(const RGB *palette, const PixelFormat &format, uint32_t table[256]) {
    for (int i = 0; i < PAL_SIZE; ++i)
        table[i] = scale_channel(palette[i].r, format.red_mask) |
                   scale_channel(palette[i].g, format.green_mask) |
                   scale_channel(palette[i].b, format.blue_mask);
}

// Each row is read straight from the bitmap's line table, so memory bitmaps and
// sub-bitmaps alike convert without Allegro's per-pixel calls. The bytes are stored
// least significant first whatever the machine (the display system is told so); the
// pixel size is a template argument so that the byte loop unrolls.
template <int Bytes>
static void convert_rows(const BITMAP *frame, const uint32_t table[256], uint8_t *out,
                         int out_pitch) {
    for (int y = 0; y < frame->h; ++y) {
        const uint8_t *in = frame->line[y];
        uint8_t *pixel = out + static_cast<size_t>(y) * out_pitch;
        for (int x = 0; x < frame->w; ++x, pixel += Bytes) {
            const uint32_t value = table[in[x]];
            for (int b = 0; b < Bytes; ++b)
                pixel[b] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
}

void convert_frame(const BITMAP *frame, const uint32_t table[256], int bits_per_pixel, uint8_t *out,
                   int out_pitch) {
    if (bits_per_pixel == 32)
        convert_rows<4>(frame, table, out, out_pitch);
    else if (bits_per_pixel == 24)
        convert_rows<3>(frame, table, out, out_pitch);
    else
        convert_rows<2>(frame, table, out, out_pitch);
}
