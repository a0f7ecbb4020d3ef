// PCX decoding, picture matching and screen classification (see screens.h for the
// contracts).
#include "xdrive/screens.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace xdrive {

static int u16(const std::string &bytes, int offset) {
    // Reads the little-endian 16-bit field at offset; offset + 1 must lie inside bytes.
    return static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8;
}

std::optional<IndexedImage> decode_pcx(const std::string &bytes, std::string *error) {
    auto fail = [error](const char *why) -> std::optional<IndexedImage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The 128 header bytes plus the 769-byte palette block (a marker byte and 256 RGB triples) are
    // the least a file can hold.
    if (bytes.size() < 128 + 769)
        return fail("too short for a PCX file with a palette");
    // In the PCX header, byte 0 is the manufacturer (10) and byte 2 the encoding (1, run-length).
    // Byte 3 is bits per plane and byte 65 the number of planes.
    if (static_cast<uint8_t>(bytes[0]) != 10 || bytes[2] != 1)
        return fail("not a run-length PCX file");
    if (bytes[3] != 8 || bytes[65] != 1)
        return fail("not an 8-bit single-plane PCX file");
    IndexedImage image;
    // The window fields are inclusive, so xmin 0 and xmax 319 give a width of 320.
    image.width = u16(bytes, 8) - u16(bytes, 4) + 1;
    image.height = u16(bytes, 10) - u16(bytes, 6) + 1;
    // Each scan line is stored with bytes_per_line bytes, which may exceed the width; the padding
    // is decoded and then dropped.
    const int bytes_per_line = u16(bytes, 66);
    if (image.width <= 0 || image.height <= 0 || bytes_per_line < image.width)
        return fail("bad PCX dimensions");
    // The palette is read from the file's end, so the picture data must end before it; any read at
    // or past palette_at is refused.
    const size_t palette_at = bytes.size() - 769;
    if (static_cast<uint8_t>(bytes[palette_at]) != 12)
        return fail("no 256-colour palette at the end");

    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    size_t in = 128;
    std::vector<uint8_t> line(bytes_per_line);
    for (int y = 0; y < image.height; ++y) {
        int x = 0;
        while (x < bytes_per_line) {
            if (in >= palette_at)
                return fail("picture data ends early");
            uint8_t value = static_cast<uint8_t>(bytes[in++]);
            int count = 1;
            // A byte with both top bits set starts a run. Its low six bits (0..63) give the count
            // and the next byte gives the value, so 0xC3 0x05 writes three 5s; a count of 0 writes
            // nothing.
            if ((value & 0xC0) == 0xC0) {
                count = value & 0x3F;
                if (in >= palette_at)
                    return fail("picture data ends early");
                value = static_cast<uint8_t>(bytes[in++]);
            }
            // a run may spill over into the next line; Allegro writes none that do
            for (int i = 0; i < count && x < bytes_per_line; ++i)
                line[x++] = value;
        }
        // Only the first width bytes of each decoded line reach the picture.
        std::copy(line.begin(), line.begin() + image.width,
                  image.pixels.begin() + static_cast<long>(y) * image.width);
    }
    for (int i = 0; i < 256; ++i) {
        // The palette's RGB triples start one byte after the marker byte.
        image.palette[i] = Rgb{static_cast<uint8_t>(bytes[palette_at + 1 + 3 * i]),
                               static_cast<uint8_t>(bytes[palette_at + 2 + 3 * i]),
                               static_cast<uint8_t>(bytes[palette_at + 3 + 3 * i])};
    }
    return image;
}

std::optional<IndexedImage> load_pcx_file(const std::string &path, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return decode_pcx(bytes.str(), error);
}

// Maps an 8-bit palette entry to what the screen shows after a 6-bit channel. For example, 200
// becomes 50 and then 50 * 255 / 63 = 202; 255 stays 255, and 3 becomes 0.
Rgb displayed_colour(Rgb stored) {
    auto channel = [](uint8_t c) {
        const int six_bits = c / 4;
        return static_cast<uint8_t>(six_bits * 255 / 63);
    };
    return Rgb{channel(stored.r), channel(stored.g), channel(stored.b)};
}

PictureMatcher::PictureMatcher(const std::vector<IndexedImage> &pictures, int frame_width,
                               int frame_height, int grid_step) {
    // Sample points sit at the centres of grid_step squares. With step 20 on a 640-pixel-wide
    // frame, x runs 10, 30, ... 630, which is 32 columns. The same points serve every picture and
    // every frame passed to closest.
    for (int y = grid_step / 2; y < frame_height; y += grid_step)
        for (int x = grid_step / 2; x < frame_width; x += grid_step)
            points_.emplace_back(x, y);
    for (const IndexedImage &picture : pictures) {
        std::vector<Rgb> colours;
        colours.reserve(points_.size());
        for (const auto &[x, y] : points_) {
            // the whole picture scaled over the whole frame, nearest source pixel
            const long sx = static_cast<long>(x) * picture.width / frame_width;
            const long sy = static_cast<long>(y) * picture.height / frame_height;
            const uint8_t index = picture.pixels[sy * picture.width + sx];
            colours.push_back(displayed_colour(picture.palette[index]));
        }
        // expected_ keeps one colour list per picture, in the given order, so a match's picture
        // index is its position in `pictures`.
        expected_.push_back(std::move(colours));
    }
}

PictureMatcher::Match PictureMatcher::closest(const Image &frame) const {
    Match best;
    best.runner_up = NO_RUNNER_UP;
    // The frame must be at least frame_width by frame_height, because at has no bounds check.
    for (size_t k = 0; k < expected_.size(); ++k) {
        long sum = 0;
        for (size_t i = 0; i < points_.size(); ++i) {
            const Rgb seen = frame.at(points_[i].first, points_[i].second);
            const Rgb want = expected_[k][i];
            sum +=
                std::abs(seen.r - want.r) + std::abs(seen.g - want.g) + std::abs(seen.b - want.b);
        }
        // The distance is the mean absolute difference per channel, from 0 to 255; with no points,
        // every picture gets 0.
        const double distance = points_.empty() ? 0.0 : sum / (3.0 * points_.size());
        // A new best pushes the old best down to runner_up. A tie with the best goes to the else
        // branch and can only lower runner_up. With distances 8, 3 and 5, the result is picture 1
        // at 3 with runner_up 5.
        if (best.picture < 0 || distance < best.distance) {
            best.runner_up = best.picture < 0 ? NO_RUNNER_UP : best.distance;
            best.picture = static_cast<int>(k);
            best.distance = distance;
        } else if (distance < best.runner_up) {
            best.runner_up = distance;
        }
    }
    return best;
}

bool is_clear_match(double distance, double runner_up) {
    // A match must be close and must also stand apart from the next one. A distance of 5 needs a
    // runner_up of at least 13, and a distance of 0 needs one of at least 3.
    return distance <= PICTURE_MATCH_LIMIT && runner_up >= 2 * distance + 3;
}

const char *frame_kind_name(FrameKind kind) {
    switch (kind) {
    case FrameKind::missing:
        return "missing";
    case FrameKind::dialog:
        return "dialog";
    case FrameKind::light:
        return "light";
    case FrameKind::black:
        return "black";
    case FrameKind::cross:
        return "cross";
    case FrameKind::text:
        return "text";
    case FrameKind::picture:
        return "picture";
    case FrameKind::other:
        return "other";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

static bool is_white(Rgb c) {
    // Near-white and near-black pixels count too, through these thresholds; a pixel can also be
    // neither.
    return c.r >= 200 && c.g >= 200 && c.b >= 200;
}
static bool is_black(Rgb c) {
    return c.r <= 40 && c.g <= 40 && c.b <= 40;
}

// Share of black pixels on the line from (x0, y0) to (x1, y1), horizontal or vertical.
static double black_share(const Image &frame, int x0, int y0, int x1, int y1) {
    int black = 0, all = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
                continue;
            ++all;
            black += is_black(frame.at(x, y)) ? 1 : 0;
        }
    }
    // Points outside the frame are skipped. A line wholly outside gives 0, which never passes the
    // 0.95 tests.
    return all == 0 ? 0.0 : static_cast<double>(black) / all;
}

// The dialog's outline: its left and top edges are black lines.
static bool shows_dialog(const Image &frame) {
    const DialogLayout d = dialog_layout(frame.width, frame.height);
    // Checks a vertical run on the left edge and a horizontal run on the top edge, each starting 5
    // pixels in from the corner; more than 95% of each must be black.
    return black_share(frame, d.left, d.top + 5, d.left, d.top + 240) > 0.95 &&
           black_share(frame, d.left + 5, d.top, d.left + 190, d.top) > 0.95;
}

// Whether every white pixel lies on the fixation cross and the cross is whole.
static bool shows_cross(const Image &frame, long white) {
    const CrossBars bars = fixation_cross(frame.width, frame.height);
    long on_cross = 0, cross_area = 0;
    // The loop covers the cross's bounding box, and contains keeps only the pixels on one of its
    // bars.
    for (int y = bars.vy0; y <= bars.vy1; ++y) {
        for (int x = bars.hx0; x <= bars.hx1; ++x) {
            if (!bars.contains(x, y))
                continue;
            ++cross_area;
            on_cross += is_white(frame.at(x, y)) ? 1 : 0;
        }
    }
    // The cross must be wholly white, and the frame's white count must equal its area. So a single
    // white pixel elsewhere, or one dark pixel on the cross, fails the test.
    return on_cross == cross_area && white == cross_area;
}

bool is_exact_cross(const Image &image) {
    const CrossBars bars = fixation_cross(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != (bars.contains(x, y) ? WHITE : BLACK))
                return false;
    return true;
}

FrameInfo classify_frame(const Image &frame, const PictureMatcher *matcher) {
    // A frame with no size, or with a byte count other than width * height * 3, is missing before
    // any pixel is read.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() != static_cast<size_t>(frame.width) * frame.height * 3)
        return FrameInfo{FrameKind::missing, -1};
    // The picture match runs first, so a clear match wins even over a mostly white or mostly black
    // frame.
    if (matcher != nullptr) {
        const PictureMatcher::Match match = matcher->closest(frame);
        if (match.picture >= 0 && is_clear_match(match.distance, match.runner_up))
            return FrameInfo{FrameKind::picture, match.picture};
    }
    long white = 0, black = 0;
    const long all = static_cast<long>(frame.width) * frame.height;
    for (long i = 0; i < all; ++i) {
        const Rgb c{frame.rgb[3 * i], frame.rgb[3 * i + 1], frame.rgb[3 * i + 2]};
        white += is_white(c) ? 1 : 0;
        black += is_black(c) ? 1 : 0;
    }
    // When at least half the pixels are white, the frame is a dialog if its outline is found and
    // light otherwise.
    if (white * 2 >= all)
        return FrameInfo{shows_dialog(frame) ? FrameKind::dialog : FrameKind::light, -1};
    // More than 1% of pixels that are neither white nor black make the frame other: on 640 x 480 =
    // 307200 pixels, that means more than 3072 such pixels.
    if (white + black < all - all / 100)
        return FrameInfo{FrameKind::other, -1};
    // From here on, nearly every pixel is white or black; a frame with no white pixel is black.
    if (white == 0)
        return FrameInfo{FrameKind::black, -1};
    if (shows_cross(frame, white))
        return FrameInfo{FrameKind::cross, -1};
    // White pixels that do not form exactly one whole cross are taken as text.
    return FrameInfo{FrameKind::text, -1};
}

} // namespace xdrive
