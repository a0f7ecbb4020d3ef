// What the program shows, recognised from its window's pixels: where the registration
// dialog's controls are, where the fixation cross lies, the six pictures (compared with
// the PCX files, stretched over the window as the program shows them) and the kind of
// each screen (dialog, black, cross, text, picture). Shared by the end-to-end tests,
// the simulated participant and the response-time probe; no X connection needed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xdrive/image.h"

namespace xdrive {

// ---------------------------------------------------------------------------------------
// Geometry of the program's screens, in window coordinates.

// The registration dialog: 200 x 250, centred on the window; its objects where the
// program's dialog table puts them relative to the dialog's corner.
struct DialogLayout {
    static constexpr int WIDTH = 200, HEIGHT = 250;
    static constexpr int FIELD_W = 150, FIELD_H = 20; // the identifier field's frame
    int left, top;                                    // the dialog's top-left corner
    int field_left, field_top;                        // the identifier field's frame
    int field_x, field_y;                             // middle of the identifier field
    int radio_x, radio_y0, radio_dy; // middle of language 0's button, step to the next
    int ok_x, ok_y;                  // middle of the OK button
    int cancel_x, cancel_y;          // middle of the Cancel button
    constexpr int language_x(int) const { return radio_x; }
    constexpr int language_y(int language) const { return radio_y0 + language * radio_dy; }
};

// The dialog on a window of the given size. Dialog-relative: field 30,45 150 x 20; radio
// buttons 10,75+20i 8 x 8; OK 10,200 and Cancel 112,200, each 80 x 20.
constexpr DialogLayout dialog_layout(int window_width, int window_height) {
    const int left = (window_width - DialogLayout::WIDTH) / 2;
    const int top = (window_height - DialogLayout::HEIGHT) / 2;
    return DialogLayout{left,     top, left + 30, top + 45,  left + 105, top + 55, left + 14,
                        top + 79, 20,  left + 50, top + 210, left + 152, top + 210};
}

// The fixation cross: a vertical and a horizontal white bar crossing in the middle of the
// window, their sizes in proportion to it (inclusive bounds).
struct CrossBars {
    int vx0, vx1, vy0, vy1; // the vertical bar
    int hx0, hx1, hy0, hy1; // the horizontal bar
    constexpr bool contains(int x, int y) const {
        return (x >= vx0 && x <= vx1 && y >= vy0 && y <= vy1) ||
               (x >= hx0 && x <= hx1 && y >= hy0 && y <= hy1);
    }
};

// At 800 x 600: the vertical bar x 396..404, y 270..330; the horizontal x 370..430,
// y 296..304.
constexpr CrossBars fixation_cross(int width, int height) {
    const int cx = width / 2, cy = height / 2, half_thick = width / 200, half_long = height / 20;
    return CrossBars{cx - half_thick, cx + half_thick, cy - half_long,  cy + half_long,
                     cx - half_long,  cx + half_long,  cy - half_thick, cy + half_thick};
}

// Whether `image` is the fixation cross to the pixel: pure white on the bars, pure black
// everywhere else.
bool is_exact_cross(const Image &image);

// ---------------------------------------------------------------------------------------
// The pictures.

// An 8-bit picture with its 256-colour palette (8 bits per channel, as stored in the
// file).
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // row by row, one palette index per pixel
    std::array<Rgb, 256> palette{};
};

// Decodes an 8-bit single-plane run-length PCX file with the palette at its end.
// Returns nothing and sets `error` for anything else.
std::optional<IndexedImage> decode_pcx(const std::string &bytes, std::string *error);
std::optional<IndexedImage> load_pcx_file(const std::string &path, std::string *error);

// The colour a palette entry shows on a true-colour display once the program has
// loaded it at 6 bits per channel.
Rgb displayed_colour(Rgb stored);

// Compares images with the six pictures as they appear stretched over an image of the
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
    Match closest(const Image &frame) const;

  private:
    std::vector<std::pair<int, int>> points_;
    std::vector<std::vector<Rgb>> expected_; // per picture, per sample point
};

// A picture counts as shown when its mean difference is at most this, and the next
// closest picture is clearly further off (so a plain field near all six is none).
constexpr double PICTURE_MATCH_LIMIT = 12.0;
bool is_clear_match(double distance, double runner_up);

// ---------------------------------------------------------------------------------------
// Kinds of screen.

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

// Classifies a screen, tolerant of small colour differences. `matcher` may be null
// (then no screen is a picture).
FrameInfo classify_frame(const Image &frame, const PictureMatcher *matcher);

} // namespace xdrive
