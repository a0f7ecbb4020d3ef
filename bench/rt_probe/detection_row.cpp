// Chooses the screen row to watch for picture onsets (see detection_row.h), reading the
// pictures with Allegro's own PCX loader and no system driver.
#include "rt_probe/detection_row.h"

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace rt_probe {

constexpr int SCREEN_WIDTH = 800, SCREEN_HEIGHT = 600;

// For each screen row, the pixels of the stretched picture that differ in colour from
// the row's commonest colour.
static std::vector<int> marked_per_row(BITMAP *pic, const RGB *pal) {
    std::vector<int> marked(SCREEN_HEIGHT, 0);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const int sy = y * pic->h / SCREEN_HEIGHT;
        std::map<int, int> colours;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int index = getpixel(pic, x * pic->w / SCREEN_WIDTH, sy);
            const RGB &c = pal[index];
            ++colours[(c.r << 12) | (c.g << 6) | c.b];
        }
        int commonest = 0;
        for (const auto &entry : colours)
            commonest = std::max(commonest, entry.second);
        marked[static_cast<size_t>(y)] = SCREEN_WIDTH - commonest;
    }
    return marked;
}

DetectionRow choose_detection_row(const std::string &assets_dir) {
    DetectionRow result;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        result.error = "Allegro could not start without a system driver";
        return result;
    }
    set_color_depth(8);
    set_color_conversion(COLORCONV_NONE);
    std::vector<int> least(SCREEN_HEIGHT, SCREEN_WIDTH);
    for (int k = 1; k <= 6; ++k) {
        const std::string path = assets_dir + "/S" + std::to_string(k) + ".pcx";
        PALETTE pal;
        BITMAP *pic = load_pcx(path.c_str(), pal);
        if (pic == nullptr) {
            result.error = "cannot read " + path;
            return result;
        }
        const std::vector<int> marked = marked_per_row(pic, pal);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            least[static_cast<size_t>(y)] =
                std::min(least[static_cast<size_t>(y)], marked[static_cast<size_t>(y)]);
        destroy_bitmap(pic);
    }
    const auto best = std::max_element(least.begin(), least.end());
    if (*best == 0) {
        result.error = "no screen row shows every picture with two colours";
        return result;
    }
    result.y = static_cast<int>(best - least.begin());
    result.least_marked = *best;
    return result;
}

} // namespace rt_probe
