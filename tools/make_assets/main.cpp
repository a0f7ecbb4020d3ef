// make_assets: writes everything torvex loads besides its configuration: the six
// pictures and two sounds, and the sources of the fonts' datafile (glyph grids, font
// scripts and a filler object) that the build packs with Allegro's dat tool.
// Usage: make_assets <assets-dir> <font-source-dir>. The output depends only on the
// program and the typeface, so every build writes the same bytes.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "font_grid.h"
#include "pictures.h"
#include "sounds.h"

#ifndef TYPEFACE_DIR
#define TYPEFACE_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

const std::string SANS = std::string(TYPEFACE_DIR) + "/DejaVuSans.ttf";

// The datafile's objects in order; dat keeps the order they are added in, and the
// names sort the same way. Object 2 is a filler no one reads.
//   script             typeface  px  ranges: codes -> Unicode, grid image
const FontRecipe DIALOG_FONT = {
    "f0_dialog.txt",
    SANS,
    10,
    {{0x20, 0x7E, 0x20, "f0_dialog_20.pcx"}, {0xA0, 0xFF, 0xA0, "f0_dialog_a0.pcx"}}};
const FontRecipe LATIN_FONT = {
    "f1_latin.txt",
    SANS,
    30,
    {{0x20, 0x7E, 0x20, "f1_latin_20.pcx"}, {0xA0, 0xFF, 0xA0, "f1_latin_a0.pcx"}}};
const char *const FILLER_NAME = "f2_unused.bin";
const FontRecipe CYRILLIC_FONT = {
    "f3_cyrillic.txt",
    SANS,
    30,
    {{0x20, 0x7E, 0x20, "f3_cyrillic_20.pcx"}, {0xC0, 0xFF, 0x0410, "f3_cyrillic_c0.pcx"}}};

void write_filler(const std::string &directory) {
    std::ofstream file(directory + "/" + FILLER_NAME, std::ios::binary);
    file << "not used\n";
    if (!file.flush())
        throw std::runtime_error("cannot write " + directory + "/" + FILLER_NAME);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <assets-dir> <font-source-dir>\n", argv[0]);
        return 2;
    }
    const std::string assets_dir = argv[1], font_dir = argv[2];
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "make_assets: Allegro cannot start\n");
        return 1;
    }
    try {
        write_pictures(assets_dir);
        write_sounds(assets_dir);
        for (const FontRecipe *recipe : {&DIALOG_FONT, &LATIN_FONT, &CYRILLIC_FONT}) {
            const int height = write_font_sources(*recipe, font_dir);
            std::printf("make_assets: %s is %d px high\n", recipe->script_name.c_str(), height);
        }
        write_filler(font_dir);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_assets: %s\n", error.what());
        return 1;
    }
    return 0;
}
END_OF_MAIN()
