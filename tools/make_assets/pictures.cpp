// Draws the six stimulus pictures. Each is one filled shape of about the same area and
// a hue of about the same lightness on a dark grey ground, so no picture stands out;
// no shape or colour carries a meaning such as a tick, a cross, red or green. Edges are
// smoothed by 4 x 4 supersampling into a 17-step ramp from ground to shape colour.
#include "pictures.h"

#include <allegro.h>

#include <cmath>
#include <stdexcept>

namespace {

constexpr double PI = 3.14159265358979323846;

// Palette layout shared by every picture:
//   0 .. 16  ground blended into the shape's colour, in sixteenths of coverage
//   17 .. 254 unused (black)
//   255      black: the screen holds this index while the palette fades in, so the
//            fade shows black rather than a flash of colour
constexpr int RAMP_STEPS = 16;
constexpr int SUBSAMPLES = 4; // per axis
constexpr int FADE_INDEX = 255;

struct Colour {
    int r, g, b; // 8-bit components, multiples of 4 so the 6-bit palette keeps them
};
constexpr Colour GROUND = {48, 48, 48};

enum class Shape { Circle, Triangle, Square, Diamond, Ring, HalfDisc };

struct PictureRecipe {
    const char *file;
    Shape shape;
    Colour colour;
};
constexpr PictureRecipe PICTURES[] = {
    // file    shape              colour (8-bit RGB)
    {"S1.pcx", Shape::Circle, {48, 140, 248}},   // blue
    {"S2.pcx", Shape::Triangle, {240, 128, 32}}, // orange
    {"S3.pcx", Shape::Square, {168, 120, 248}},  // violet
    {"S4.pcx", Shape::Diamond, {32, 184, 176}},  // teal
    {"S5.pcx", Shape::Ring, {216, 192, 40}},     // yellow
    {"S6.pcx", Shape::HalfDisc, {240, 96, 176}}, // pink
};

// Every shape covers about 64000 square pixels around the picture's centre.
constexpr double CIRCLE_RADIUS = 143.0;    // pi r^2
constexpr double SQUARE_HALF = 126.5;      // (2h)^2
constexpr double DIAMOND_HALF = 179.0;     // 2 h^2
constexpr double TRIANGLE_SIDE = 384.0;    // sqrt(3)/4 s^2, equilateral, point up
constexpr double RING_OUTER = 165.0;       // pi (R^2 - (R/2)^2)
constexpr double HALF_DISC_RADIUS = 202.0; // pi r^2 / 2, flat side down

// Whether the point (x, y), relative to the centre with y downwards, lies in `shape`.
bool inside(Shape shape, double x, double y) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    switch (shape) {
    case Shape::Circle:
        return x * x + y * y <= CIRCLE_RADIUS * CIRCLE_RADIUS;
    case Shape::Square:
        return ax <= SQUARE_HALF && ay <= SQUARE_HALF;
    case Shape::Diamond:
        return ax + ay <= DIAMOND_HALF;
    case Shape::Triangle: {
        // Centred on its centroid: apex 2/3 of the height above, base 1/3 below.
        const double height = TRIANGLE_SIDE * std::sqrt(3.0) / 2.0;
        const double top = -2.0 * height / 3.0, bottom = height / 3.0;
        if (y < top || y > bottom)
            return false;
        return ax <= (y - top) / height * (TRIANGLE_SIDE / 2.0);
    }
    case Shape::Ring: {
        const double r2 = x * x + y * y;
        const double inner = RING_OUTER / 2.0;
        return r2 <= RING_OUTER * RING_OUTER && r2 >= inner * inner;
    }
    case Shape::HalfDisc: {
        // Centred on its centroid, 4r / (3 pi) above the flat side.
        const double base = 4.0 * HALF_DISC_RADIUS / (3.0 * PI);
        const double dy = y - base;
        return dy <= 0.0 && x * x + dy * dy <= HALF_DISC_RADIUS * HALF_DISC_RADIUS;
    }
    }
    return false;
}

// Palette of one picture: the ramp from the ground to `colour`, black elsewhere.
void make_palette(Colour colour, PALETTE palette) {
    for (int i = 0; i < PAL_SIZE; ++i)
        palette[i] = RGB{0, 0, 0, 0};
    for (int step = 0; step <= RAMP_STEPS; ++step) {
        auto mix = [step](int ground, int shape) {
            const int value = (ground * (RAMP_STEPS - step) + shape * step) / RAMP_STEPS;
            return static_cast<unsigned char>((value + 2) / 4); // 8-bit to 6-bit
        };
        palette[step] =
            RGB{mix(GROUND.r, colour.r), mix(GROUND.g, colour.g), mix(GROUND.b, colour.b), 0};
    }
    palette[FADE_INDEX] = RGB{0, 0, 0, 0};
}

// Draws `shape` into an 8-bit bitmap as ramp indices (coverage in sixteenths).
void draw_shape(BITMAP *picture, Shape shape) {
    const double cx = PICTURE_WIDTH / 2.0, cy = PICTURE_HEIGHT / 2.0;
    for (int py = 0; py < PICTURE_HEIGHT; ++py) {
        for (int px = 0; px < PICTURE_WIDTH; ++px) {
            int covered = 0;
            for (int sy = 0; sy < SUBSAMPLES; ++sy)
                for (int sx = 0; sx < SUBSAMPLES; ++sx)
                    covered += inside(shape, px + (sx + 0.5) / SUBSAMPLES - cx,
                                      py + (sy + 0.5) / SUBSAMPLES - cy);
            putpixel(picture, px, py, covered);
        }
    }
}

} // namespace

void write_pictures(const std::string &directory) {
    static_assert(SUBSAMPLES * SUBSAMPLES == RAMP_STEPS, "coverage counts index the ramp");
    for (const PictureRecipe &recipe : PICTURES) {
        BITMAP *picture = create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT);
        draw_shape(picture, recipe.shape);
        PALETTE palette;
        make_palette(recipe.colour, palette);
        const std::string path = directory + "/" + recipe.file;
        const int failed = save_pcx(path.c_str(), picture, palette);
        destroy_bitmap(picture);
        if (failed != 0)
            throw std::runtime_error("cannot write " + path);
    }
}
