// Renders the fonts' glyphs with FreeType into one-bit cells of equal height and lays
// them out as the glyph grids Allegro grabs fonts from: cells separated by lines of
// colour 255, background 0 and ink 1 inside each cell, one grid image per range.
#include "font_grid.h"

#include <allegro.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int GRID_COLOUR = 255; // separates the cells; the grabber looks for it
constexpr int PAPER_COLOUR = 0;  // glyph background, transparent in the font
constexpr int INK_COLOUR = 1;    // glyph pixels
constexpr int CELLS_PER_ROW = 16;

// One glyph thresholded to one bit, `width` x `height` pixels, row by row.
struct Cell {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
};

// Owns the FreeType library and one face at one pixel size.
class Typeface {
  public:
    Typeface(const std::string &path, int pixel_size) {
        if (FT_Init_FreeType(&library_) != 0)
            throw std::runtime_error("FreeType cannot start");
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0)
            throw std::runtime_error("cannot read typeface " + path);
        if (FT_Set_Pixel_Sizes(face_, 0, pixel_size) != 0)
            throw std::runtime_error("typeface " + path + " cannot be scaled");
        ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) / 64);
        descent_ = static_cast<int>((-face_->size->metrics.descender + 63) / 64);
    }
    ~Typeface() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Typeface(const Typeface &) = delete;
    Typeface &operator=(const Typeface &) = delete;

    int cell_height() const { return ascent_ + descent_; }

    // Renders `unicode` to one bit per pixel into a cell as wide as the glyph's advance
    // (wider if the ink reaches past it). The typeface is hinted for one-bit output
    // and FreeType's monochrome rasteriser decides each pixel: ink where the pixel's
    // centre lies inside the outline, with dropout control so thin joins stay
    // closed (a plain 50% cut of the grey rendering opens the bowls of b and d at
    // the dialog's size). Throws when the typeface has no glyph for the point.
    Cell render(int unicode) const {
        FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(unicode));
        if (index == 0)
            throw std::runtime_error("typeface has no glyph for U+" + hex(unicode));
        if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) != 0)
            throw std::runtime_error("cannot render U+" + hex(unicode));
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        const int left = std::max(0, slot->bitmap_left);
        const int advance = static_cast<int>((slot->advance.x + 32) / 64);

        Cell cell;
        cell.width = std::max({1, advance, left + static_cast<int>(bitmap.width)});
        cell.height = cell_height();
        cell.ink.assign(static_cast<size_t>(cell.width * cell.height), false);
        const int top = ascent_ - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < 0 || y >= cell.height)
                continue; // taller than the line: cut, like any text clipped to its row
            const unsigned char *source = bitmap.buffer + row * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                if (source[column / 8] & (0x80 >> (column % 8)))
                    cell.ink[static_cast<size_t>(y * cell.width + left + column)] = true;
            }
        }
        return cell;
    }

  private:
    static std::string hex(int value) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", value);
        return text;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int ascent_ = 0;
    int descent_ = 0;
};

// Lays `cells` out CELLS_PER_ROW to a row, each cell framed by grid lines, and saves
// the grid as an 8-bit PCX. Throws when the file cannot be written.
void save_grid(const std::vector<Cell> &cells, const std::string &path) {
    const int height = cells.front().height;
    const int rows = (static_cast<int>(cells.size()) + CELLS_PER_ROW - 1) / CELLS_PER_ROW;
    int image_width = 0;
    for (size_t first = 0; first < cells.size(); first += CELLS_PER_ROW) {
        int row_width = 1;
        for (size_t i = first; i < std::min(cells.size(), first + CELLS_PER_ROW); ++i)
            row_width += cells[i].width + 1;
        image_width = std::max(image_width, row_width);
    }
    BITMAP *grid = create_bitmap_ex(8, image_width, rows * (height + 1) + 1);
    clear_to_color(grid, GRID_COLOUR);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int row = static_cast<int>(i) / CELLS_PER_ROW;
        int x = 1;
        for (size_t j = i - i % CELLS_PER_ROW; j < i; ++j)
            x += cells[j].width + 1;
        const int y = 1 + row * (height + 1);
        const Cell &cell = cells[i];
        for (int cy = 0; cy < cell.height; ++cy)
            for (int cx = 0; cx < cell.width; ++cx)
                putpixel(grid, x + cx, y + cy,
                         cell.ink[static_cast<size_t>(cy * cell.width + cx)] ? INK_COLOUR
                                                                             : PAPER_COLOUR);
    }
    PALETTE palette;
    for (int i = 0; i < PAL_SIZE; ++i)
        palette[i] = RGB{0, 0, 0, 0};
    palette[INK_COLOUR] = RGB{63, 63, 63, 0};
    palette[GRID_COLOUR] = RGB{63, 0, 63, 0};
    const int failed = save_pcx(path.c_str(), grid, palette);
    destroy_bitmap(grid);
    if (failed != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int write_font_sources(const FontRecipe &recipe, const std::string &directory) {
    const Typeface typeface(recipe.typeface_path, recipe.pixel_size);
    std::ofstream script(directory + "/" + recipe.script_name);
    for (const GlyphRange &range : recipe.ranges) {
        std::vector<Cell> cells;
        for (int code = range.first_code; code <= range.last_code; ++code)
            cells.push_back(typeface.render(range.first_unicode + (code - range.first_code)));
        save_grid(cells, directory + "/" + range.image_name);
        char line[128];
        std::snprintf(line, sizeof line, "%s 0x%02X 0x%02X\n", range.image_name.c_str(),
                      range.first_code, range.last_code);
        script << line;
    }
    if (!script.flush())
        throw std::runtime_error("cannot write " + directory + "/" + recipe.script_name);
    return typeface.cell_height();
}
