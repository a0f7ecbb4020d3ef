// Renders the expected text and pictures with Allegro (no display: a system driver of
// none and memory bitmaps), from the build's own datafile and assets.
#include "reference.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace reference {

namespace {

// Runs Allegro's setup once per process; every caller goes through here before loading, so the
// static flag keeps a second install from happening.
void start_allegro() {
    static bool started = false;
    if (started)
        return;
    set_uformat(U_ASCII); // one byte, one glyph, as in the program
    // The none system driver needs no display, so rendering works without a screen; `atexit` lets
    // Allegro shut itself down at exit.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        throw std::runtime_error("Allegro cannot start");
    set_color_depth(8);
    started = true;
}

FONT *font_object(FontObject object) {
    static DATAFILE *datafile = nullptr;
    start_allegro();
    // The datafile is loaded on first use and kept for the process; a load failure throws and is
    // retried on the next call.
    if (datafile == nullptr) {
        datafile = load_datafile(TORVEX_DATAFILE_PATH);
        if (datafile == nullptr)
            throw std::runtime_error(std::string("cannot load ") + TORVEX_DATAFILE_PATH);
    }
    // The enum value is the object's index in the datafile.
    return static_cast<FONT *>(datafile[object].dat);
}

// The 6-bit palette entry as an X server with 8 bits per channel shows it.
uint8_t eight_bit(int six_bit) {
    // Spreads 0..63 over 0..255 by repeating the top bits: 63 gives 252|3 = 255, 32 gives 128|2 =
    // 130.
    return static_cast<uint8_t>((six_bit << 2) | (six_bit >> 4));
}

} // namespace

TextMask render(FontObject object, const std::string &text) {
    FONT *f = font_object(object);
    TextMask mask;
    mask.width = text_length(f, text.c_str());
    mask.height = text_height(f);
    BITMAP *bmp = create_bitmap(mask.width, mask.height);
    // Colour 255 marks the background, and the text is drawn in colour 0 with no background fill,
    // so any pixel not 255 counts as ink.
    clear_to_color(bmp, 255);
    textout_ex(bmp, f, text.c_str(), 0, 0, 0, -1);
    mask.ink.resize(static_cast<size_t>(mask.width) * mask.height);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const bool inked = getpixel(bmp, x, y) != 255;
            mask.ink[static_cast<size_t>(y) * mask.width + x] = inked;
            mask.ink_pixels += inked;
        }
    destroy_bitmap(bmp);
    return mask;
}

int line_height(FontObject object) {
    return text_height(font_object(object));
}

const Picture &stimulus_picture(const std::string &assets_dir, int k, int width, int height) {
    // Cached by k alone, so a later call with the same k returns the first picture whatever width
    // and height it passes.
    static std::map<int, Picture> loaded;
    auto found = loaded.find(k);
    if (found != loaded.end())
        return found->second;
    start_allegro();
    PALETTE palette;
    // Stimulus k comes from file number k+1, so k = 0 reads S1.pcx.
    const std::string path = assets_dir + "/S" + std::to_string(k + 1) + ".pcx";
    BITMAP *source = load_pcx(path.c_str(), palette);
    if (source == nullptr)
        throw std::runtime_error("cannot load " + path);
    BITMAP *stretched = create_bitmap(width, height);
    stretch_blit(source, stretched, 0, 0, source->w, source->h, 0, 0, width, height);
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each stretched pixel is a palette index, looked up in the picture's own 6-bit
            // palette.
            const RGB &c = palette[getpixel(stretched, x, y)];
            picture.rgb.push_back(eight_bit(c.r));
            picture.rgb.push_back(eight_bit(c.g));
            picture.rgb.push_back(eight_bit(c.b));
        }
    destroy_bitmap(stretched);
    destroy_bitmap(source);
    // References into a std::map stay valid across later inserts, so the returned reference
    // outlives further loads.
    return loaded.emplace(k, std::move(picture)).first->second;
}

} // namespace reference
