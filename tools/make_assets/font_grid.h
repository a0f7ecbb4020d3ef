// Bitmap fonts for the datafile: renders a typeface with FreeType, thresholds every
// glyph to one bit and writes the glyphs as grid images plus the font script that
// Allegro's dat tool grabs them with.
#pragma once

#include <string>
#include <vector>

// One run of consecutive character codes and how each code maps to a Unicode point.
struct GlyphRange {
    int first_code;         // first single-byte code of the range
    int last_code;          // last code, inclusive
    int first_unicode;      // Unicode point drawn at first_code; the rest follow in order
    std::string image_name; // grid image written for the range, e.g. "f1_latin_20.pcx"
};

// A font to be packed as one datafile object.
struct FontRecipe {
    std::string script_name;   // the font script dat grabs, e.g. "f1_latin.txt"
    std::string typeface_path; // TrueType file rendered
    int pixel_size;            // FreeType pixel size (em height in pixels)
    std::vector<GlyphRange> ranges;
};

// Renders `recipe` and writes its grid images and its font script into `directory`.
// Returns the height in pixels of every glyph cell (the font's text height). Throws
// std::runtime_error when the typeface cannot be read or lacks a glyph for one of the
// codes: a font that silently shows blanks is worse than no build.
int write_font_sources(const FontRecipe &recipe, const std::string &directory);
