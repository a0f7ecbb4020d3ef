// Recognising what the program shows from its window's pixels: the registration dialog,
// a black screen, the fixation cross, white text on black, or one of the six pictures
// (compared with the PCX files, stretched over the whole window as the program shows
// them).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pilot {

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

// An 8-bit picture with its 256-colour palette (8 bits per channel, as stored in the
// file).
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // row by row, one palette index per pixel
    std::array<Colour, 256> palette{};
};

// Decodes an 8-bit single-plane run-length PCX file with the palette at its end.
// Returns nothing and sets `error` for anything else.
std::optional<IndexedImage> decode_pcx(const std::string &bytes, std::string *error);
std::optional<IndexedImage> load_pcx_file(const std::string &path, std::string *error);

// A view of pixels read back from the display: row by row, R, G, B per pixel.
struct Frame {
    int width = 0, height = 0;
    const uint8_t *rgb = nullptr;

    Colour at(int x, int y) const {
        const uint8_t *p = rgb + 3 * (static_cast<long>(y) * width + x);
        return Colour{p[0], p[1], p[2]};
    }
};

// The colour a palette entry shows on a true-colour display once the program has
// loaded it at 6 bits per channel.
Colour displayed_colour(Colour stored);

// Compares frames with the six pictures as they appear stretched over a frame of the
// given size, on a grid of sample points.
class PictureMatcher {
  public:
    PictureMatcher(const std::vector<IndexedImage> &pictures, int frame_width, int frame_height,
                   int grid_step = 8);

    struct Match {
        int picture = -1;     // index of the closest picture, -1 with no pictures
        double distance = 0;  // its mean absolute difference per channel, 0..255
        double runner_up = 0; // the same for the next closest picture
    };
    static constexpr double NO_RUNNER_UP = 1e9; // runner_up with fewer than two pictures
    // The closest picture to `frame` (which must have the size given above).
    Match closest(const Frame &frame) const;

  private:
    std::vector<std::pair<int, int>> points_;
    std::vector<std::vector<Colour>> expected_; // per picture, per sample point
};

enum class FrameKind {
    missing, // no window or an empty grab
    dialog,  // the registration dialog
    light,   // a mostly white screen without the dialog (alert, empty screen)
    black,   // nothing but black
    cross,   // the fixation cross alone
    text,    // white text on black (instruction, wait or feedback screen)
    picture, // one of the six pictures
    other,   // anything else (fades, frames in between)
};

const char *frame_kind_name(FrameKind kind);

struct FrameInfo {
    FrameKind kind = FrameKind::missing;
    int picture = -1; // with FrameKind::picture: which one (0..5)
};

// A picture counts as shown when its mean difference is at most this, and the next
// closest picture is clearly further off (so a plain field near all six is none).
constexpr double PICTURE_MATCH_LIMIT = 12.0;
bool is_clear_match(double distance, double runner_up);

// Where the registration dialog's controls are, in window coordinates: the dialog is
// 200 x 250, centred on the window.
struct DialogLayout {
    int left, top;
    int field_x, field_y;            // middle of the identifier field
    int radio_x, radio_y0, radio_dy; // middle of language 0's button, step to the next
    int ok_x, ok_y;                  // middle of the OK button
    int language_x(int) const { return radio_x; }
    int language_y(int language) const { return radio_y0 + language * radio_dy; }
};
DialogLayout dialog_layout(int window_width, int window_height);

// Classifies a frame. `matcher` may be null (then no frame is a picture).
FrameInfo classify_frame(const Frame &frame, const PictureMatcher *matcher);

} // namespace pilot
