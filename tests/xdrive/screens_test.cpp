// Screen recognition: PCX files as Allegro writes them, pictures found in frames made
// from them (stretched, with display rounding and noise), and the other kinds of frame
// the program shows.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "xdrive/screens.h"

using xdrive::FrameKind;
using xdrive::Image;
using xdrive::IndexedImage;
using xdrive::Rgb;

namespace {

// An 8-bit picture: a ground of index 1 with a rectangle of index `shape_index` whose
// place depends on `variant`, and a palette with distinct colours at 1..3.
IndexedImage make_picture(int width, int height, int variant) {
    IndexedImage image;
    image.width = width, image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 1);
    const int x0 = width * variant / 8, x1 = x0 + width / 4;
    const int y0 = height / 4 + (variant % 2) * height / 4, y1 = y0 + height / 3;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            image.pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(2 + variant % 2);
    image.palette[1] = Rgb{128, 128, 128};
    image.palette[2] = Rgb{240, 40, 40};
    image.palette[3] = Rgb{40, 80, 240};
    return image;
}

// A frame of `width` x `height` showing `picture` stretched over it, as the display
// shows it, with every channel moved by up to `noise`.
std::vector<uint8_t> frame_of(const IndexedImage &picture, int width, int height, int noise,
                              std::mt19937 &rng) {
    std::uniform_int_distribution<int> jitter(-noise, noise);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = x * picture.width / width, sy = y * picture.height / height;
            const Rgb c = xdrive::displayed_colour(
                picture.palette[picture.pixels[static_cast<size_t>(sy) * picture.width + sx]]);
            const uint8_t channels[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                const int v = channels[k] + (noise ? jitter(rng) : 0);
                rgb[3 * (static_cast<size_t>(y) * width + x) + k] =
                    static_cast<uint8_t>(v < 0     ? 0
                                         : v > 255 ? 255
                                                   : v);
            }
        }
    }
    return rgb;
}

struct Canvas {
    int width = 800, height = 600;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(800 * 600 * 3, 0);
    void fill(int x0, int y0, int x1, int y1, uint8_t v) { // corners inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int k = 0; k < 3; ++k)
                    rgb[3 * (static_cast<size_t>(y) * width + x) + k] = v;
    }
    Image frame() const { return Image{width, height, rgb}; }
};

FrameKind kind_of(const Canvas &canvas) {
    return xdrive::classify_frame(canvas.frame(), nullptr).kind;
}

class AllegroFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { install_allegro(SYSTEM_NONE, &errno, atexit); }
};

} // namespace

// Round trip through Allegro's own PCX writer: every index and the palette (stored at
// 8 bits per channel, from Allegro's 6) come back.
TEST_F(AllegroFiles, DecodesWhatAllegroWrites) {
    const int widths[] = {37, 64}; // odd widths pad each line to an even byte count
    for (int width : widths) {
        BITMAP *bitmap = create_bitmap_ex(8, width, 23);
        PALETTE palette;
        for (int i = 0; i < 256; ++i)
            palette[i] =
                RGB{static_cast<unsigned char>(i % 64), static_cast<unsigned char>((i * 7) % 64),
                    static_cast<unsigned char>(63 - i % 64), 0};
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < width; ++x)
                putpixel(bitmap, x, y, (x / 5 == 3) ? 200 : (x * 31 + y * 17) % 256);
        const std::string path =
            ::testing::TempDir() + "pilot_pcx_" + std::to_string(width) + ".pcx";
        ASSERT_EQ(save_pcx(path.c_str(), bitmap, palette), 0);

        std::string error;
        const auto image = xdrive::load_pcx_file(path, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(image->pixels[y * width + x], getpixel(bitmap, x, y)) << x << "," << y;
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(image->palette[i].r / 4, palette[i].r);
            EXPECT_EQ(image->palette[i].g / 4, palette[i].g);
            EXPECT_EQ(image->palette[i].b / 4, palette[i].b);
        }
        destroy_bitmap(bitmap);
        std::remove(path.c_str());
    }
}

TEST(Pcx, RefusesWhatItCannotRead) {
    std::string error;
    EXPECT_FALSE(xdrive::decode_pcx("short", &error));
    EXPECT_FALSE(error.empty());

    std::string header(128 + 769, '\0');
    header[0] = 10, header[2] = 1, header[3] = 8, header[65] = 1;
    header[8] = 3, header[10] = 3, header[66] = 4; // 4 x 4, 4 bytes a line
    header[128 + 768 - 768] = 0;                   // no pixel data before the palette
    header[header.size() - 769] = 12;
    EXPECT_FALSE(xdrive::decode_pcx(header, &error)); // data ends early
    header[3] = 1;
    EXPECT_FALSE(xdrive::decode_pcx(header, &error));
    EXPECT_NE(error.find("8-bit"), std::string::npos);
    EXPECT_FALSE(xdrive::load_pcx_file("/nonexistent/S1.pcx", &error));
}

// Six pictures of 400 x 300 shown over an 800 x 600 frame; each is found, also with
// noise from the display's rounding, and never mistaken for another.
TEST(PictureMatcher, FindsEachStretchedPictureThroughNoise) {
    std::vector<IndexedImage> pictures;
    for (int k = 0; k < 6; ++k)
        pictures.push_back(make_picture(400, 300, k));
    const xdrive::PictureMatcher matcher(pictures, 800, 600);
    std::mt19937 rng(5);
    for (int k = 0; k < 6; ++k) {
        for (int noise : {0, 6}) {
            const auto rgb = frame_of(pictures[k], 800, 600, noise, rng);
            const xdrive::FrameInfo info = xdrive::classify_frame(Image{800, 600, rgb}, &matcher);
            EXPECT_EQ(info.kind, FrameKind::picture) << k;
            EXPECT_EQ(info.picture, k) << "noise " << noise;
        }
    }
}

TEST(PictureMatcher, APlainFieldOrABlackScreenIsNoPicture) {
    std::vector<IndexedImage> pictures;
    for (int k = 0; k < 6; ++k)
        pictures.push_back(make_picture(800, 600, k));
    const xdrive::PictureMatcher matcher(pictures, 800, 600);
    Canvas black;
    EXPECT_EQ(xdrive::classify_frame(black.frame(), &matcher).kind, FrameKind::black);
    Canvas grey;
    grey.fill(0, 0, 799, 599, 128); // the ground alone, as while a fade runs
    EXPECT_EQ(xdrive::classify_frame(grey.frame(), &matcher).kind, FrameKind::other);
}

TEST(FrameKinds, CrossTextDialogAndLightScreens) {
    Canvas cross; // the fixation cross at 800 x 600
    cross.fill(396, 270, 404, 330, 255);
    cross.fill(370, 296, 430, 304, 255);
    EXPECT_EQ(kind_of(cross), FrameKind::cross);

    Canvas partial = cross; // one arm missing
    partial.fill(370, 296, 395, 304, 0);
    EXPECT_EQ(kind_of(partial), FrameKind::text);

    Canvas text = cross; // the cross and anything else white is not the cross
    text.fill(100, 280, 160, 300, 255);
    EXPECT_EQ(kind_of(text), FrameKind::text);

    Canvas lines; // three lines of white text
    for (int row = 0; row < 3; ++row)
        for (int x = 300; x < 500; x += 6)
            lines.fill(x, 264 + row * 36, x + 2, 290 + row * 36, 255);
    EXPECT_EQ(kind_of(lines), FrameKind::text);

    Canvas dialog; // white screen, the dialog's black outline centred
    dialog.fill(0, 0, 799, 599, 255);
    dialog.fill(300, 175, 300, 423, 0);
    dialog.fill(300, 175, 498, 175, 0);
    EXPECT_EQ(kind_of(dialog), FrameKind::dialog);

    Canvas alert; // white screen, a box elsewhere
    alert.fill(0, 0, 799, 599, 255);
    alert.fill(250, 250, 550, 250, 0);
    EXPECT_EQ(kind_of(alert), FrameKind::light);

    EXPECT_EQ(xdrive::classify_frame(Image{}, nullptr).kind, FrameKind::missing);
}

TEST(DialogLayout, ControlsOfTheCentredDialog) {
    const xdrive::DialogLayout d = xdrive::dialog_layout(800, 600);
    EXPECT_EQ(d.left, 300);
    EXPECT_EQ(d.top, 175);
    EXPECT_EQ(d.field_x, 405);       // field 330..479
    EXPECT_EQ(d.field_y, 230);       // 220..239
    EXPECT_EQ(d.language_y(0), 254); // button 250..257
    EXPECT_EQ(d.language_y(5), 354);
    EXPECT_EQ(d.ok_x, 350); // OK 310..389, 375..394
    EXPECT_EQ(d.ok_y, 385);
    EXPECT_EQ(d.cancel_x, 452); // Cancel 412..491
    EXPECT_EQ(d.cancel_y, 385);
    EXPECT_EQ(d.field_left, 330);
    EXPECT_EQ(d.field_top, 220);
}

// The exact cross is white on both bars and black everywhere else, to the pixel; the
// tolerant classification takes the same bars.
TEST(FixationCross, BarsAtEightHundredBySixHundredAndTheExactCheck) {
    const xdrive::CrossBars bars = xdrive::fixation_cross(800, 600);
    EXPECT_TRUE(bars.contains(396, 270) && bars.contains(404, 330));
    EXPECT_TRUE(bars.contains(370, 296) && bars.contains(430, 304));
    EXPECT_FALSE(bars.contains(395, 280) || bars.contains(405, 320));
    EXPECT_FALSE(bars.contains(369, 300) || bars.contains(431, 300));
    EXPECT_FALSE(bars.contains(400, 269) || bars.contains(400, 331));

    Canvas cross;
    cross.fill(396, 270, 404, 330, 255);
    cross.fill(370, 296, 430, 304, 255);
    EXPECT_TRUE(xdrive::is_exact_cross(cross.frame()));
    Canvas grey_bar = cross; // near white is the cross to the classification only
    grey_bar.fill(396, 270, 404, 280, 250);
    EXPECT_EQ(kind_of(grey_bar), FrameKind::cross);
    EXPECT_FALSE(xdrive::is_exact_cross(grey_bar.frame()));
    Canvas speck = cross;
    speck.fill(10, 10, 10, 10, 1);
    EXPECT_FALSE(xdrive::is_exact_cross(speck.frame()));
}
