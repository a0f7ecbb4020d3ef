// The subject's texts: every slot of every language byte for byte, the font object each
// language is drawn with, a real glyph (no fallback) for every byte of every language in
// the font chosen for it, and the six feedback screens after a correct trial that brings
// the total to 2. Set TORVEX_SCREENS_DIR to keep those screens as .bmp files.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "participant/feedback_texts.h"
#include "trials/trial.h"
#include "support/common_stub.h"

namespace {

// ISO 8859-1 bytes of a text written here in UTF-8 (only code points below 256 occur).
std::string latin1(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
            ++i;
        }
    }
    return out;
}

// The bytes of a text given as hexadecimal pairs, "D7 F2 EE".
std::string hex_bytes(const std::string &pairs) {
    std::string out;
    for (size_t i = 0; i < pairs.size(); i += 3)
        out += char(std::stoi(pairs.substr(i, 2), nullptr, 16));
    return out;
}

const char *const SLOT_NAMES[11] = {"press_text", "key_text",     "begin_text", "wait_text",
                                    "point_word", "points_word",  "have_text",  "win_text",
                                    "lose_text",  "correct_text", "wrong_text"};

std::vector<std::string> slots_of(const FeedbackTexts &t) {
    return {t.press_text, t.key_text, t.begin_text, t.wait_text,    t.point_word, t.points_word,
            t.have_text,  t.win_text, t.lose_text,  t.correct_text, t.wrong_text};
}

struct LanguageCase {
    const char *name;
    int language;
    int font_object;
    std::vector<std::string> texts; // in slot order, as the bytes each slot holds
};

void PrintTo(const LanguageCase &c, std::ostream *out) {
    *out << c.name;
}

std::vector<std::string> latin_texts(std::vector<std::string> utf8) {
    for (std::string &t : utf8)
        t = latin1(t);
    return utf8;
}

std::vector<std::string> hex_texts(std::vector<std::string> hex) {
    for (std::string &t : hex)
        t = hex_bytes(t);
    return hex;
}

const std::vector<LanguageCase> &languages() {
    static const std::vector<LanguageCase> cases = {
        {"English", 0, 1,
         latin_texts({"Press the", "SPACE BAR", "to begin", "Wait", "point", "points", "You have",
                      "You win", "You lose", "Correct !", "That's Wrong !"})},
        {"Italian", 1, 1,
         latin_texts({"premi la", "space bar", "per iniziare", "aspetta", "puntai", "puntai",
                      "Possiedi", "Hai vinto", "Hai perso", "risposta corretta !",
                      "risposta sbagliata !"})},
        {"Russian", 2, 3,
         hex_texts({"D7 F2 EE E1 FB 20 ED E0 F7 E0 F2 FA 2C",
                    "ED E0 E6 EC E8 20 EA EB E0 E2 E8 F8 F3", "CF D0 CE C1 C5 CB",
                    "CF EE E4 EE E6 E4 E8", "EE F7 EA EE 20 21", "EE F7 EA EE E2 20 21",
                    "D2 FB 20 ED E0 FA F0 E0 EB", "D2 FB 20 EF EE EB F3 F7 E0 E5 F8 FA",
                    "D2 FB 20 EF F0 EE E8 E3 F0 E0 EB", "CF F0 E0 E2 E8 EB FA ED EE 20 21",
                    "CE F8 E8 E1 EA E0 20 21"})},
        {"Swedish", 3, 1,
         latin_texts({"Press the", "SPACE BAR", "to begin", "Vänta", "Poäng", "Poäng", "Du har",
                      "Du vinner", "Du förlorar", "Rätt !", "Det är fel !"})},
        {"Finnish", 4, 1,
         latin_texts({"Press the", "SPACE BAR", "to begin", "ODOTA", "pisteen !", "pistettä !",
                      "Sinulla on", "Voitat", "Menetät", "Oikein !", "Väärin !"})},
        {"Afrikaans", 5, 1,
         latin_texts({"Press the", "SPACE BAR", "to begin", "Wag", "Punt", "Punte", "Jy het",
                      "Jy wen", "Jy verloor", "Reg !", "Verkeerd !"})},
    };
    return cases;
}

// A datafile of four objects whose data are markers, so the font chosen can be told apart.
struct MarkerDatafile {
    char markers[4] = {};
    DATAFILE objects[5] = {};
    MarkerDatafile() {
        for (int i = 0; i < 4; ++i)
            objects[i] = DATAFILE{&markers[i], DAT_FONT, 0, nullptr};
        objects[4] = DATAFILE{nullptr, DAT_END, 0, nullptr};
    }
};

} // namespace

class LanguageTexts : public ::testing::TestWithParam<LanguageCase> {
  protected:
    void SetUp() override {
        assets.datafile = datafile_.objects;
        // Leftovers of another language must not survive in any slot.
        std::memset(&feedback_texts, 'x', sizeof feedback_texts);
    }
    MarkerDatafile datafile_;
};

TEST_P(LanguageTexts, EverySlotHoldsTheLanguagesBytesAndTheFontIsItsObject) {
    const LanguageCase &c = GetParam();
    select_feedback_texts(c.language);
    const std::vector<std::string> slots = slots_of(feedback_texts);
    for (int s = 0; s < 11; ++s) {
        SCOPED_TRACE(SLOT_NAMES[s]);
        EXPECT_EQ(slots[s], c.texts[s]);
        EXPECT_LT(slots[s].size(), size_t(TEXT_SIZE));
    }
    EXPECT_EQ(static_cast<void *>(font), datafile_.objects[c.font_object].dat);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTexts, ::testing::ValuesIn(languages()),
                         [](const ::testing::TestParamInfo<LanguageCase> &info) {
                             return std::string(info.param.name);
                         });

#ifdef TORVEX_DATAFILE

namespace {

constexpr int SCREEN_WIDTH = 800, SCREEN_HEIGHT = 600;

// The pixels `f` draws for the one byte `code` in a box three line-heights wide, with
// the library's fallback glyph for missing characters set to `fallback`.
std::string rendered(FONT *f, unsigned char code, int fallback) {
    const int saved_fallback = allegro_404_char;
    allegro_404_char = fallback;
    const int h = text_height(f);
    BITMAP *box = create_bitmap_ex(8, 3 * h, h);
    clear_to_color(box, BACKGROUND_COLOUR);
    const char text[2] = {char(code), '\0'};
    textout_ex(box, f, text, 0, 0, INK_COLOUR, -1);
    std::string pixels;
    for (int y = 0; y < box->h; ++y)
        for (int x = 0; x < box->w; ++x)
            pixels += getpixel(box, x, y) == INK_COLOUR ? '#' : '.';
    destroy_bitmap(box);
    allegro_404_char = saved_fallback;
    return pixels;
}

bool in_a_range(FONT *f, int code) {
    for (int r = 0; r < get_font_ranges(f); ++r)
        if (get_font_range_begin(f, r) <= code && code <= get_font_range_end(f, r))
            return true;
    return false;
}

// True when `code` is drawn with a glyph of its own: inside one of the font's ranges, the
// same whichever fallback glyph is set (a missing one would turn into the fallback), and
// with ink unless it is the space.
bool has_own_glyph(FONT *f, unsigned char code) {
    const std::string with_caret = rendered(f, code, '^');
    const std::string with_hash = rendered(f, code, '#');
    const bool inked = with_caret.find('#') != std::string::npos;
    return in_a_range(f, code) && with_caret == with_hash && (inked || code == ' ');
}

} // namespace

// The real fonts, from the datafile the build appends to the program.
class RealFonts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        set_uformat(U_ASCII);
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        datafile_ = load_datafile(TORVEX_DATAFILE);
        ASSERT_NE(datafile_, nullptr) << TORVEX_DATAFILE;
    }
    void SetUp() override {
        ASSERT_NE(datafile_, nullptr);
        assets.datafile = datafile_;
    }
    static DATAFILE *datafile_;
};
DATAFILE *RealFonts::datafile_ = nullptr;

// The detector itself: a byte outside every font's ranges is seen as missing.
TEST_F(RealFonts, AByteWithoutGlyphIsSeenAsMissing) {
    for (int language : {0, 2}) {
        select_feedback_texts(language);
        EXPECT_FALSE(has_own_glyph(font, 0x81)) << "language " << language;
        EXPECT_TRUE(has_own_glyph(font, 'A')) << "language " << language;
    }
}

// Every byte the subject can be shown, in the font the language is drawn with: the eleven
// texts, and the digits and minus sign of the score in the feedback lines.
TEST_F(RealFonts, EveryByteOfEveryLanguageHasItsOwnGlyph) {
    for (const LanguageCase &c : languages()) {
        select_feedback_texts(c.language);
        std::string bytes = "-0123456789";
        for (const std::string &text : slots_of(feedback_texts))
            bytes += text;
        for (unsigned char code : bytes)
            EXPECT_TRUE(has_own_glyph(font, code))
                << c.name << ": no glyph of its own for byte " << std::hex << int(code);
    }
}

namespace {

struct InkBox {
    int left = SCREEN_WIDTH, right = -1, top = SCREEN_HEIGHT, bottom = -1;
};

// Bounds of the ink between rows `from` (inclusive) and `to` (exclusive).
InkBox ink_between(BITMAP *bmp, int from, int to) {
    InkBox box;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < bmp->w; ++x)
            if (getpixel(bmp, x, y) == INK_COLOUR) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

} // namespace

// The feedback after a correct trial that brings the total to 2, drawn by the trial's
// own code into the buffer: the three intended lines, whole, centred at x 400 on rows
// 300 - th, 300 and 300 + th, and nothing else.
TEST_F(RealFonts, FeedbackScreensAfterACorrectTrialFitAndAreCentred) {
    const char *keep_dir = std::getenv("TORVEX_SCREENS_DIR");
    GFX_DRIVER display{}; // SCREEN_W and SCREEN_H read it
    display.w = SCREEN_WIDTH;
    display.h = SCREEN_HEIGHT;
    gfx_driver = &display;
    assets.buffer = create_bitmap_ex(8, SCREEN_WIDTH, SCREEN_HEIGHT);
    _textmode = -1; // transparent, as the instruction screen leaves it before any trial
    for (const LanguageCase &c : languages()) {
        SCOPED_TRACE(c.name);
        select_feedback_texts(c.language);
        clear_to_color(assets.buffer, BACKGROUND_COLOUR);
        score = 2;
        draw_feedback_lines(1);
        BITMAP *frame = assets.buffer;

        // The lines intended, with room to spare, so that a line cut short by the
        // trial's 80-byte line buffer shows as a difference.
        char lines[3][4 * TEXT_SIZE];
        snprintf(lines[0], sizeof lines[0], "%s", feedback_texts.correct_text);
        snprintf(lines[1], sizeof lines[1], "%s 1 %s", feedback_texts.win_text,
                 feedback_texts.point_word);
        snprintf(lines[2], sizeof lines[2], "%s %d %s", feedback_texts.have_text, 2,
                 feedback_texts.points_word);
        const int th = text_height(font);
        const int tops[3] = {SCREEN_HEIGHT / 2 - th, SCREEN_HEIGHT / 2, SCREEN_HEIGHT / 2 + th};
        BITMAP *intended = create_bitmap_ex(8, SCREEN_WIDTH, SCREEN_HEIGHT);
        clear_to_color(intended, BACKGROUND_COLOUR);
        for (int row = 0; row < 3; ++row)
            textout_centre_ex(intended, font, lines[row], SCREEN_WIDTH / 2, tops[row], INK_COLOUR,
                              -1);
        int differing = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                differing += getpixel(frame, x, y) != getpixel(intended, x, y);
        EXPECT_EQ(differing, 0) << "the trial drew other than the three intended lines";
        destroy_bitmap(intended);

        EXPECT_EQ(ink_between(frame, 0, tops[0]).right, -1) << "ink above the first line";
        EXPECT_EQ(ink_between(frame, tops[2] + th, SCREEN_HEIGHT).right, -1)
            << "ink below the last line";
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(lines[row]);
            const InkBox ink = ink_between(frame, tops[row], tops[row] + th);
            EXPECT_LE(text_length(font, lines[row]), SCREEN_WIDTH) << "line wider than the screen";
            EXPECT_LT(std::strlen(lines[row]), size_t(TEXT_SIZE)) << "longer than a line buffer";
            ASSERT_GE(ink.right, 0) << "line left no ink";
            // Centred: the margins left and right of the ink differ by less than a glyph.
            const int left_margin = ink.left, right_margin = SCREEN_WIDTH - 1 - ink.right;
            EXPECT_LT(std::abs(left_margin - right_margin), th);
        }
        if (keep_dir != nullptr) {
            const std::string path = std::string(keep_dir) + "/feedback_" + c.name + ".bmp";
            EXPECT_EQ(save_bitmap(path.c_str(), frame, desktop_palette), 0) << path;
        }
    }
    destroy_bitmap(assets.buffer);
    assets.buffer = nullptr;
    gfx_driver = nullptr;
}

#endif
