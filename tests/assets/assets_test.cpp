// The built assets: the datafile appended to build/torvex (fonts at objects 0, 1, 3),
// a real glyph for every byte the subject's texts use in every language, the six
// pictures with black at palette index 255, the two sounds, and a generator that
// writes the same bytes every time.
#include <allegro.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "participant/feedback_texts.h"
#include "support/common_stub.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t big_endian_32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Allegro with no hardware driver, once for the whole test program.
class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
        set_uformat(U_ASCII);
    }
};
const auto *const allegro_environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

// The datafile exedat appended to `program`, rebuilt as a stand-alone datafile (the
// uncompressed-packfile magic and the body); empty when nothing is appended. The tail
// of the program is: 8-byte chunk header, body, F_EXE_MAGIC, size of all that.
std::string appended_datafile(const std::string &program) {
    if (program.size() < 16 || big_endian_32(program, program.size() - 8) != F_EXE_MAGIC)
        return "";
    const size_t size = big_endian_32(program, program.size() - 4);
    if (size < 16 || size > program.size())
        return "";
    const std::string body = program.substr(program.size() - size + 8, size - 16);
    const std::string magic = {'s', 'l', 'h', '.'};
    return magic + body;
}

// Loads a datafile from `bytes` through a temporary file; null when Allegro refuses it.
DATAFILE *load_datafile_bytes(const std::string &bytes) {
    const fs::path path =
        fs::temp_directory_path() / ("torvex_assets_test_" + std::to_string(::getpid()) + ".dat");
    std::ofstream(path, std::ios::binary) << bytes;
    DATAFILE *datafile = load_datafile(path.string().c_str());
    fs::remove(path);
    return datafile;
}

int object_count(const DATAFILE *datafile) {
    int count = 0;
    while (datafile[count].type != DAT_END)
        ++count;
    return count;
}

// ---------------------------------------------------------------------------------
// The datafile carried by the program.

class AssetsDatafile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        carried = appended_datafile(read_bytes(TORVEX_BINARY));
        datafile = carried.empty() ? nullptr : load_datafile_bytes(carried);
    }
    static FONT *font_at(int object) {
        if (datafile == nullptr || object >= object_count(datafile) ||
            datafile[object].type != DAT_FONT)
            return nullptr;
        return static_cast<FONT *>(datafile[object].dat);
    }
    static inline std::string carried;
    static inline DATAFILE *datafile = nullptr;
};

TEST_F(AssetsDatafile, ProgramEndsWithTheBuiltDatafile) {
    ASSERT_FALSE(carried.empty()) << TORVEX_BINARY << " has no data appended by exedat";
    EXPECT_TRUE(carried == read_bytes(TORVEX_DATAFILE))
        << "the data appended to torvex is not " << TORVEX_DATAFILE;
}

TEST_F(AssetsDatafile, HoldsFontsAtObjectsZeroOneAndThree) {
    ASSERT_NE(datafile, nullptr) << "the appended data does not load as a datafile";
    ASSERT_GE(object_count(datafile), 4);
    for (int object : {0, 1, 3}) {
        EXPECT_EQ(datafile[object].type, DAT_FONT) << "object " << object;
        EXPECT_NE(font_at(object), nullptr) << "object " << object;
    }
}

TEST_F(AssetsDatafile, FontSizesSuitTheDialogAndTheSubjectScreens) {
    FONT *dialog = font_at(0), *latin = font_at(1), *cyrillic = font_at(3);
    ASSERT_TRUE(dialog && latin && cyrillic);
    // The dialog's rows are 20 pixels apart and its text objects 16 high.
    EXPECT_GE(text_height(dialog), 9);
    EXPECT_LE(text_height(dialog), 16);
    // Large enough to read at 800 x 600, and three lines still fit around the centre.
    EXPECT_GE(text_height(latin), 32);
    EXPECT_LE(text_height(latin), 40);
    EXPECT_EQ(text_height(cyrillic), text_height(latin));
    // The widest feedback line, with a four-digit negative total, fits the screen.
    EXPECT_LT(text_length(latin, "Sinulla on -1000 pistett\xE4 !"), 800);
}

// ---------------------------------------------------------------------------------
// Every byte of every subject text has a glyph in its language's font.

// The feedback lines add the score to the texts: "%s 1 %s" and "%s %d %s".
const char *const SCORE_CHARACTERS = " -0123456789";

bool in_font_ranges(FONT *font, int code) {
    for (int range = 0; range < get_font_ranges(font); ++range)
        if (code >= get_font_range_begin(font, range) && code <= get_font_range_end(font, range))
            return true;
    return false;
}

// The pixels `font` draws for the single byte `code`, as a string of 0/1 per pixel of
// a fixed box (so glyphs of different widths compare unequal).
std::string glyph_pixels(FONT *font, int code) {
    const int width = 3 * text_height(font), height = text_height(font);
    BITMAP *box = create_bitmap_ex(8, width, height);
    clear_to_color(box, 0);
    const char text[2] = {static_cast<char>(code), '\0'};
    textout_ex(box, font, text, 0, 0, 1, -1);
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels += getpixel(box, x, y) != 0 ? '1' : '0';
    destroy_bitmap(box);
    return pixels;
}

bool has_ink(const std::string &pixels) {
    return pixels.find('1') != std::string::npos;
}

// The texts and the font the program itself selects for each language, taken from the
// datafile carried by the program.
TEST_F(AssetsDatafile, EveryByteOfEveryLanguageHasARealGlyph) {
    ASSERT_NE(datafile, nullptr);
    assets.datafile = datafile;
    for (int language = 0; language < LANGUAGE_COUNT; ++language) {
        select_feedback_texts(language);
        const FeedbackTexts &t = feedback_texts;
        const std::string missing = glyph_pixels(font, allegro_404_char);
        std::string bytes = SCORE_CHARACTERS;
        for (const char *text :
             {t.press_text, t.key_text, t.begin_text, t.wait_text, t.point_word, t.points_word,
              t.have_text, t.win_text, t.lose_text, t.correct_text, t.wrong_text}) {
            EXPECT_NE(text[0], '\0') << "language " << language << ": an empty text";
            bytes += text;
        }
        for (unsigned char code : bytes) {
            SCOPED_TRACE("language " + std::to_string(language) + ", byte " + std::to_string(code));
            EXPECT_TRUE(in_font_ranges(font, code));
            if (code == ' ')
                continue;
            const std::string pixels = glyph_pixels(font, code);
            EXPECT_TRUE(has_ink(pixels));
            if (code != allegro_404_char) {
                EXPECT_NE(pixels, missing);
            }
        }
    }
}

TEST_F(AssetsDatafile, LettersSitAtTheirCodePageCodes) {
    FONT *latin = font_at(1), *cyrillic = font_at(3);
    ASSERT_TRUE(latin && cyrillic);
    struct Case {
        const char *what;
        FONT *font_a;
        int code_a;
        FONT *font_b;
        int code_b;
        bool same;
    };
    const Case cases[] = {
        // what                                  font a    code  font b    code  same
        {"a-umlaut is not a", latin, 0xE4, latin, 'a', false},
        {"o-umlaut is not o", latin, 0xF6, latin, 'o', false},
        {"Cyrillic A at C0 looks like A", cyrillic, 0xC0, cyrillic, 'A', true},
        {"Cyrillic a at E0 looks like a", cyrillic, 0xE0, cyrillic, 'a', true},
        {"Cyrillic o at EE looks like o", cyrillic, 0xEE, cyrillic, 'o', true},
        {"Cyrillic de at E4 is not a-umlaut", cyrillic, 0xE4, latin, 0xE4, false},
        {"Cyrillic A at C0 is not A-grave", cyrillic, 0xC0, latin, 0xC0, false},
        {"Cyrillic ya at FF is not y-umlaut", cyrillic, 0xFF, latin, 0xFF, false},
    };
    for (const Case &c : cases) {
        const bool same = glyph_pixels(c.font_a, c.code_a) == glyph_pixels(c.font_b, c.code_b);
        EXPECT_EQ(same, c.same) << c.what;
    }
}

// ---------------------------------------------------------------------------------
// Pictures and sounds.

std::string asset(const std::string &name) {
    return std::string(TORVEX_ASSETS_DIR) + "/" + name;
}

// A picture as the subject sees it: every pixel's palette colour, packed as RGB.
std::vector<int> seen_colours(BITMAP *picture, const PALETTE palette) {
    std::vector<int> colours;
    for (int y = 0; y < picture->h; ++y)
        for (int x = 0; x < picture->w; ++x) {
            const RGB &c = palette[getpixel(picture, x, y)];
            colours.push_back(c.r << 12 | c.g << 6 | c.b);
        }
    return colours;
}

TEST(AssetsPictures, LoadWithBlackAtIndex255AndDifferFromEachOther) {
    std::vector<std::vector<int>> seen;
    for (int n = 1; n <= 6; ++n) {
        const std::string name = "S" + std::to_string(n) + ".pcx";
        SCOPED_TRACE(name);
        PALETTE palette;
        BITMAP *picture = load_pcx(asset(name).c_str(), palette);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(bitmap_color_depth(picture), 8);
        EXPECT_EQ(palette[255].r + palette[255].g + palette[255].b, 0) << "index 255 not black";
        seen.push_back(seen_colours(picture, palette));
        destroy_bitmap(picture);
    }
    for (size_t a = 0; a < seen.size(); ++a)
        for (size_t b = a + 1; b < seen.size(); ++b) {
            ASSERT_EQ(seen[a].size(), seen[b].size());
            size_t differing = 0;
            for (size_t i = 0; i < seen[a].size(); ++i)
                differing += seen[a][i] != seen[b][i];
            // A different shape in a different colour: a large share of the picture.
            EXPECT_GT(differing, seen[a].size() / 20) << "S" << a + 1 << " vs S" << b + 1;
        }
}

TEST(AssetsSounds, LoadAsShortAudibleSamples) {
    for (const char *name : {"reward.wav", "punish.wav"}) {
        SCOPED_TRACE(name);
        SAMPLE *sample = load_sample(asset(name).c_str());
        ASSERT_NE(sample, nullptr);
        const double seconds = static_cast<double>(sample->len) / sample->freq;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 1.0);
        ASSERT_EQ(sample->bits, 16);
        ASSERT_EQ(sample->stereo, 0);
        // Allegro keeps 16-bit samples unsigned around 0x8000.
        const auto *data = static_cast<const uint16_t *>(sample->data);
        int peak = 0;
        for (unsigned long i = 0; i < sample->len; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(data[i]) - 0x8000));
        EXPECT_GT(peak, 0x8000 / 5) << "too quiet";
        EXPECT_LT(peak, 0x7FFF) << "clipped";
        destroy_sample(sample);
    }
}

// ---------------------------------------------------------------------------------
// The generator itself.

TEST(AssetsGenerator, WritesTheSameBytesEveryTime) {
    const fs::path out =
        fs::temp_directory_path() / ("torvex_make_assets_" + std::to_string(::getpid()));
    fs::remove_all(out);
    fs::create_directories(out / "assets");
    fs::create_directories(out / "fonts");
    const std::string command = std::string("'") + MAKE_ASSETS + "' '" + (out / "assets").string() +
                                "' '" + (out / "fonts").string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char *name :
         {"S1.pcx", "S2.pcx", "S3.pcx", "S4.pcx", "S5.pcx", "S6.pcx", "reward.wav", "punish.wav"})
        EXPECT_TRUE(read_bytes(out / "assets" / name) == read_bytes(asset(name))) << name;
    // Every font source of the build, made again: none may be missing or differ.
    int compared = 0;
    for (const auto &entry : fs::directory_iterator(FONT_SOURCES_DIR)) {
        const fs::path again = out / "fonts" / entry.path().filename();
        EXPECT_TRUE(fs::exists(again)) << again << " was not generated";
        EXPECT_TRUE(read_bytes(entry.path()) == read_bytes(again)) << again;
        ++compared;
    }
    EXPECT_GE(compared, 10) << "the build's font sources are missing";
    fs::remove_all(out);
}

} // namespace
