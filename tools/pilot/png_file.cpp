// PNG encoding with zlib: signature, IHDR, one IDAT with every row filtered by "Up"
// (which suits screens of plain areas), IEND.
#include "png_file.h"

#include <zlib.h>

#include <fstream>

namespace pilot {

// Writes big-endian, as PNG requires: 640 becomes bytes 00 00 02 80.
static void put_u32(std::string &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// Lays out a chunk as length, type, data, CRC. The CRC covers type and data but not the length,
// hence the separate `typed` string.
static void put_chunk(std::string &out, const char *type, const std::string &data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put_u32(out, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size())));
}

// The picture shrunk by `shrink` in each direction, each pixel the mean of its block.
static std::vector<uint8_t> shrunk(int width, int height, const std::vector<uint8_t> &rgb,
                                   int shrink, int *out_width, int *out_height) {
    *out_width = width / shrink;
    *out_height = height / shrink;
    // The output size is floored by the divisions above. A width of 641 with shrink 2 gives 320,
    // and the last column is left out; block means are truncated by integer division.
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

// With shrink 1 or less the pixels are encoded as given. Otherwise `width` and `height` are
// replaced by the shrunk size before the header is written.
std::string encode_png(int width, int height, const std::vector<uint8_t> &rgb, int shrink) {
    std::vector<uint8_t> small;
    const std::vector<uint8_t> *pixels = &rgb;
    if (shrink > 1) {
        small = shrunk(width, height, rgb, shrink, &width, &height);
        pixels = &small;
    }
    const size_t row = static_cast<size_t>(width) * 3;
    std::string raw;
    // Each row is one filter-type byte followed by 3 × width bytes.
    raw.reserve((row + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw += '\x02'; // filter "Up": each byte minus the one above it
        for (size_t i = 0; i < row; ++i) {
            const uint8_t here = (*pixels)[y * row + i];
            // Row 0 has nothing above it, so 0 is used there, as the PNG Up filter defines.
            const uint8_t above = y > 0 ? (*pixels)[(y - 1) * row + i] : 0;
            // The subtraction wraps modulo 256 (5 − 250 gives 11), matching the modular addition a
            // decoder does to undo it.
            raw += static_cast<char>(static_cast<uint8_t>(here - above));
        }
    }
    // compressBound is the worst-case size. compress2 then lowers packed_size to the real length,
    // which the resize keeps; level 9 is the highest compression.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef *>(&packed[0]), &packed_size,
              reinterpret_cast<const Bytef *>(raw.data()), raw.size(), 9);
    packed.resize(packed_size);

    std::string header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
               int shrink) {
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = encode_png(width, height, rgb, shrink);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both opening and writing, so an unwritable path gives false.
    return static_cast<bool>(out);
}

} // namespace pilot
