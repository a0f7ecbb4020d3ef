// Unit tests of the screens: the fixation cross's pixels, the three text rows, the
// frame operations and the two screens that wait for the space bar.
#include <allegro.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/experiment_state.h"
#include "common/assets.h"
#include "common/clock.h"
#include "support/common_stub.h"
#include "trials/engine_rig.h"
#include "trials/screens.h"

namespace {

using rig::FOREVER;
using rig::KeyHold;

struct Box {
    int x0, y0, x1, y1; // inclusive corners
    bool contains(int x, int y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

// Every pixel of `bitmap` is INK_COLOUR inside one of `boxes` and BACKGROUND_COLOUR
// elsewhere; returns the first pixel that is not, as "x,y colour", or "".
std::string first_wrong_pixel(BITMAP *bitmap, const std::vector<Box> &boxes) {
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x) {
            bool inside = false;
            for (const Box &box : boxes)
                inside = inside || box.contains(x, y);
            const int expected = inside ? INK_COLOUR : BACKGROUND_COLOUR;
            const int colour = getpixel(bitmap, x, y);
            if (colour != expected)
                return std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(colour);
        }
    return "";
}

// The box a line of `chars` block glyphs inks when its top is at y, centred on cx.
Box line_box(int chars, int cx, int y) {
    const int width = chars * rig::GLYPH_W;
    return Box{cx - width / 2, y, cx - width / 2 + width - 1, y + rig::GLYPH_H - 1};
}

// ---- Fixation cross -------------------------------------------------------------------

struct CrossCase {
    const char *name;
    int w, h;
    Box vertical, horizontal;
};

void PrintTo(const CrossCase &c, std::ostream *os) {
    *os << c.name;
}

class FixationCross : public EngineTest, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(FixationCross, InksExactlyTheTwoBarsIntoTheBufferOnly) {
    const CrossCase &c = GetParam();
    rig::open_display(c.w, c.h);

    draw_fixation_cross();

    EXPECT_EQ(first_wrong_pixel(assets.buffer, {c.vertical, c.horizontal}), "");
    EXPECT_EQ(getpixel(screen, c.w / 2, c.h / 2), rig::UNUSED_COLOUR) << "the screen was drawn on";
}

// 801/2 = 400 and 801/200 = 4, each quotient truncated on its own; at 1190 x 619,
// (W - W/100)/2 or W * 0.495 would give 589 instead of 590, and H * 0.45 278, not 279.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, FixationCross, ::testing::Values(
    //        name          W     H    vertical bar x0,y0,x1,y1  horizontal bar x0,y0,x1,y1
    CrossCase{"w800_h600",  800,  600, {396, 270, 404, 330},     {370, 296, 430, 304}},
    CrossCase{"w801_h600",  801,  600, {396, 270, 404, 330},     {370, 296, 430, 304}},
    CrossCase{"w1024_h768", 1024, 768, {507, 346, 517, 422},     {474, 379, 550, 389}},
    CrossCase{"w799_h619",  799,  619, {396, 279, 402, 339},     {369, 306, 429, 312}},
    CrossCase{"w1190_h619", 1190, 619, {590, 279, 600, 339},     {565, 304, 625, 314}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Text rows ------------------------------------------------------------------------

struct RowCase {
    const char *name;
    int w, h, row;
    int x, y; // where the line is centred and where its top lies
};

void PrintTo(const RowCase &c, std::ostream *os) {
    *os << c.name;
}

class TextRows : public EngineTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(TextRows, LineIsCentredOnTheRowsTopAndInkedInTheBufferOnly) {
    const RowCase &c = GetParam();
    rig::open_display(c.w, c.h);
    clear_to_color(assets.buffer, BACKGROUND_COLOUR);

    draw_centred_line("Press the", c.row);

    ASSERT_EQ(rig::events_starting("text").size(), 1u);
    EXPECT_EQ(rig::events_starting("text")[0], "text Press the at " + std::to_string(c.x) + "," +
                                                   std::to_string(c.y) + " ink 0 bg 0");
    EXPECT_EQ(first_wrong_pixel(assets.buffer, {line_box(9, c.x, c.y)}), "");
    EXPECT_EQ(getpixel(screen, c.x, c.y), rig::UNUSED_COLOUR) << "the screen was drawn on";
}

// The block font is 14 pixels high.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, TextRows, ::testing::Values(
    //      name              W    H    row  x    y
    RowCase{"above",          800, 600, -1,  400, 286},
    RowCase{"middle",         800, 600,  0,  400, 300},
    RowCase{"below",          800, 600, +1,  400, 314},
    RowCase{"above_odd_size", 641, 481, -1,  320, 226},
    RowCase{"below_odd_size", 641, 481, +1,  320, 254}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Frame operations -----------------------------------------------------------------

using FrameOperations = EngineTest;

TEST_F(FrameOperations, BlankDisplayShowsTheClearedScreenOnTheNextRefreshAndClearsTheBuffer) {
    blank_display(EVENT_CLOSING_BLANK);

    EXPECT_EQ(rig::events(),
              (std::vector<std::string>{"show [blank] desktop next refresh", "row closing_blank"}));
    EXPECT_EQ(rig::describe(screen), "blank");
    EXPECT_EQ(rig::describe(assets.buffer), "blank");
}

TEST_F(FrameOperations, PresentBufferShowsTheWholeBufferOnTheNextRefresh) {
    stretch_blit(assets.pictures[4], assets.buffer, 0, 0, 40, 30, 0, 0, 800, 600);

    present_buffer(EVENT_PICTURE, assets.palettes[4]);
    present_buffer(EVENT_PICTURE);

    EXPECT_EQ(rig::events(),
              (std::vector<std::string>{"show [picture 4] picture 4 next refresh", "row picture",
                                        "show [picture 4] picture 4 next refresh", "row picture"}))
        << "without a palette, the one already shown";
}

// ---- Waiting for the space bar --------------------------------------------------------

struct WaitCase {
    const char *name;
    std::vector<KeyHold> keys;
    int32_t returns_at;
};

void PrintTo(const WaitCase &c, std::ostream *os) {
    *os << c.name;
}

class WaitForSpace : public EngineTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForSpace, ReturnsOnTheFirstPassThatFindsTheSpaceBarDown) {
    rig::hold_keys(GetParam().keys);

    wait_for_space();

    EXPECT_EQ(rig::now(), GetParam().returns_at);
    // Each pass that did not find the key paused once (and moved the clock 1 ms); the
    // pass that found it returned at once.
    EXPECT_EQ(polling_pauses, GetParam().returns_at);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, WaitForSpace, ::testing::Values(
    //       name             keys                                              returns at
    WaitCase{"pressed_later", {{KEY_SPACE, 5000, 5080}},                        5000},
    WaitCase{"already_held",  {{KEY_SPACE, 0, FOREVER}},                        0},
    WaitCase{"F6_is_ignored", {{KEY_F6, 0, FOREVER}, {KEY_SPACE, 3000, 3001}},  3000},
    WaitCase{"one_ms_tap",    {{KEY_SPACE, 700, 701}},                          700}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- Instruction and wait screens -----------------------------------------------------

using WaitingScreens = EngineTest;

TEST_F(WaitingScreens, InstructionScreenIsBlackFor250msThenThreeTransparentLinesUntilSpace) {
    rig::hold_keys({{KEY_SPACE, 1000, 1100}});

    show_instruction_screen();

    EXPECT_EQ(rig::events(), (std::vector<std::string>{
                                 "show [blank] desktop next refresh",
                                 "row blank",
                                 "rest 250 [blank]",
                                 "text Press the at 400,286 ink 0 bg -1",
                                 "text SPACE BAR at 400,300 ink 0 bg -1",
                                 "text to begin at 400,314 ink 0 bg -1",
                                 "show [text] desktop next refresh",
                                 "row instruction",
                                 "poll 250 [text]",
                             }));
    EXPECT_EQ(rig::now(), 1000);
    // The three rows stack without a gap on a cleared frame.
    EXPECT_EQ(first_wrong_pixel(
                  screen, {line_box(9, 400, 286), line_box(9, 400, 300), line_box(8, 400, 314)}),
              "");
    EXPECT_EQ(_textmode, -1) << "later feedback lines must stay transparent";
}

TEST_F(WaitingScreens, WaitScreenIsBlackFor250msThenTheWaitLineUntilSpace) {
    rig::hold_keys({{KEY_F6, 0, FOREVER}, {KEY_SPACE, 4000, 4100}});

    show_wait_screen();

    EXPECT_EQ(rig::events(), (std::vector<std::string>{
                                 "show [blank] desktop next refresh",
                                 "row blank",
                                 "rest 250 [blank]",
                                 "text Wait at 400,300 ink 0 bg -1",
                                 "show [text] desktop next refresh",
                                 "row wait",
                                 "poll 250 [text]",
                             }));
    EXPECT_EQ(rig::now(), 4000) << "only the space bar leaves the screen";
    EXPECT_EQ(first_wrong_pixel(screen, {line_box(4, 400, 300)}), "");
}

TEST_F(WaitingScreens, SpaceAlreadyHeldLeavesRightAfterTheTextIsShown) {
    rig::hold_keys({{KEY_SPACE, 0, FOREVER}});

    show_instruction_screen();

    EXPECT_EQ(rig::events().back(), "poll 250 [text]");
    EXPECT_EQ(rig::now(), 250);
}

} // namespace
