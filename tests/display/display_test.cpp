// The display's choices, with the X Present client and the library's screen calls stood
// in: the first frame and the refresh check decide whether frames go through Present;
// each frame's onset and refresh come from Present's report and a later refresh than the
// one asked for is a miss; a fade shows every step of the library's pacing on its own
// refresh, interpolated from the palette it started from; and where Present stops
// answering, frames go the library's way from then on.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/experiment_state.h"
#include "common/platform_sync.h"
#include "common/scheduling.h"
#include "common/x_present.h"

namespace {

constexpr int64_t REFRESH_NS = 16666667;
constexpr int64_t FIRST_MSC = 5000;

// What the stand-ins were asked, one line each.
std::vector<std::string> calls;

struct Script {
    bool x11 = true;                 // present_connect finds Allegro's X11 window
    bool has_present = true;         // the server has Present
    int refreshes = 61;              // reports the refresh check gets
    int answer_frames = 1000000;     // frames Present answers before it falls silent
    int late_from = -1, late_by = 0; // from this frame on, each comes `late_by` refreshes late
    int window_width = 800, window_height = 600; // the screen is 800 x 600 whatever the window
};
Script script;
int64_t current_msc = FIRST_MSC; // the refresh the stand-in display is on
int frames_presented = 0;
bool released = false, disconnected = false;

std::string palette_text(const RGB *palette, int index) {
    char text[32];
    snprintf(text, sizeof text, "(%d,%d,%d)", palette[index].r, palette[index].g, palette[index].b);
    return text;
}

// " patch white at 0,560 size 40" where a patch is drawn over the frame, else "".
std::string patch_text(const PixelPatch &patch) {
    if (patch.size == 0)
        return "";
    return std::string(" patch ") + (patch.white ? "white" : "black") + " at " +
           std::to_string(patch.x) + "," + std::to_string(patch.y) + " size " +
           std::to_string(patch.size);
}

} // namespace

// ---- Stand-in: the trigger port (each code sent is a call, in its order) ---------------

TriggerWrite send_trigger(int code) {
    calls.push_back("send code " + std::to_string(code));
    return TriggerWrite{code, 1, TriggerStatus::sent, false};
}

// ---- Stand-ins: the X Present client ---------------------------------------------------

bool present_connect(XDisplayFacts *facts) {
    calls.push_back("connect");
    *facts = XDisplayFacts{};
    facts->vendor = "stand-in";
    facts->has_present = script.has_present;
    facts->format_supported = true;
    facts->screen_width = 800;
    facts->screen_height = 600;
    facts->window_width = script.window_width;
    facts->window_height = script.window_height;
    return script.x11;
}

bool present_measure_refresh(int count, int64_t, std::vector<RefreshSample> *samples) {
    calls.push_back("measure " + std::to_string(count));
    for (int i = 0; i < script.refreshes; ++i) {
        const int64_t ust = 100 * REFRESH_NS + i * REFRESH_NS;
        samples->push_back(RefreshSample{ust, current_msc + i, ust + 50000});
    }
    current_msc += script.refreshes;
    return true;
}

bool present_take_window() {
    calls.push_back("take window");
    return true;
}

void present_release_window() {
    released = true;
    calls.push_back("release window");
}

// Shows the frame on the refresh asked for (the next one for 0), or `late_by` later.
PresentDone present_frame(const BITMAP *frame, const RGB *palette, const PixelPatch &patch,
                          bool as_soon_as_possible, int64_t target_msc, int64_t) {
    ++frames_presented;
    calls.push_back(std::string("present ") + (frame == nullptr ? "cleared" : "frame") + " " +
                    palette_text(palette, BACKGROUND_COLOUR) +
                    (as_soon_as_possible ? " at once"
                                         : " on " + (target_msc > 0 ? std::to_string(target_msc)
                                                                    : std::string("next"))) +
                    patch_text(patch));
    if (frames_presented > script.answer_frames)
        return PresentDone{false, 0, 0, 0};
    const int64_t asked = as_soon_as_possible ? current_msc
                          : target_msc > 0    ? target_msc
                                              : current_msc + 1;
    int64_t shown = std::max(asked, current_msc);
    if (script.late_from >= 0 && frames_presented >= script.late_from)
        shown += script.late_by;
    current_msc = shown;
    return PresentDone{true, shown * REFRESH_NS, shown,
                       as_soon_as_possible ? 0 : (target_msc > 0 ? target_msc : asked)};
}

void present_service() {}

void present_disconnect() {
    disconnected = true;
    calls.push_back("disconnect");
}

// ---- Stand-ins: the library's waiting and flushing, the polling pause -------------------

void process_pending_input() {}
void wait_for_input_handling() {}

void flush_display() {
    calls.push_back("flush");
}

void pause_between_polls() {
    ++retrace_count; // the library's retrace count moves on while a fade waits
}

extern "C" void vsync(void) {
    calls.push_back("vsync");
}

extern "C" void set_palette_range(const RGB *palette, int, int, int retracesync) {
    calls.push_back("palette " + palette_text(palette, BACKGROUND_COLOUR) +
                    (retracesync ? " after vsync" : " at once"));
}

namespace {

class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        set_color_depth(8);
        screen = create_bitmap(800, 600);
    }
};
[[maybe_unused]] ::testing::Environment *const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

// A palette whose BACKGROUND_COLOUR entry is (c, c, c), the rest black.
void grey_palette(PALETTE palette, int c) {
    for (int i = 0; i < PAL_SIZE; ++i)
        palette[i] = RGB{0, 0, 0, 0};
    palette[BACKGROUND_COLOUR] = RGB{static_cast<unsigned char>(c), static_cast<unsigned char>(c),
                                     static_cast<unsigned char>(c), 0};
}

std::vector<std::string> calls_starting(const std::string &prefix) {
    std::vector<std::string> found;
    for (const std::string &call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

// Each test opens the display afresh with the script it sets, and closes it after.
class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        script = Script{};
        current_msc = FIRST_MSC;
        frames_presented = 0;
        released = disconnected = false;
        calls.clear();
    }
    void TearDown() override { close_frame_display(); }

    static DisplayReport open(FrameOnset *first) {
        testing::internal::CaptureStderr();
        const DisplayReport report = open_frame_display(first);
        stderr_line = testing::internal::GetCapturedStderr();
        return report;
    }
    static inline std::string stderr_line;
};

TEST_F(Display, FirstFrameAndEveryFrameAfterGoThroughPresentWithItsReportsOnset) {
    FrameOnset first{};
    const DisplayReport report = open(&first);

    EXPECT_TRUE(report.check.present_used);
    EXPECT_EQ(first.source, OnsetSource::present);
    EXPECT_EQ(first.msc, FIRST_MSC + 1);
    EXPECT_EQ(first.onset_ns, (FIRST_MSC + 1) * REFRESH_NS);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2),
              (std::vector<std::string>{"connect", "take window"}));
    EXPECT_EQ(calls[2].rfind("present cleared ", 0), 0u) << calls[2];
    EXPECT_EQ(calls[2].substr(calls[2].size() - 8), " on next");
    EXPECT_EQ(calls[3], "measure 60");
    EXPECT_NE(stderr_line.find("frames on the refresh through X Present"), std::string::npos)
        << stderr_line;

    BITMAP *frame = create_bitmap(800, 600);
    clear_to_color(frame, 3);
    const FrameOnset onset = show_frame(frame, desktop_palette, FrameTiming::next_refresh);
    EXPECT_EQ(onset.source, OnsetSource::present);
    EXPECT_EQ(onset.msc, current_msc);
    EXPECT_FALSE(onset.missed);
    EXPECT_TRUE(calls_starting("vsync").empty()) << "the library's retrace is never waited for";
    EXPECT_TRUE(calls_starting("palette").empty()) << "nor its palette set";
    destroy_bitmap(frame);
}

TEST_F(Display, AFrameOnALaterRefreshThanAskedForIsMissed) {
    FrameOnset first{};
    open(&first);
    script.late_from = frames_presented + 1;
    script.late_by = 1;

    const FrameOnset late = show_cleared(desktop_palette, FrameTiming::next_refresh);
    const FrameOnset at_once = show_cleared(desktop_palette, FrameTiming::as_soon_as_possible);

    EXPECT_TRUE(late.missed);
    EXPECT_FALSE(at_once.missed) << "a frame asked for at once has no refresh to miss";
}

// Speed 32 takes positions 0, 16, 32 and 48 and then the target: five frames on five
// refreshes in a row. Speed 1 takes every position on every second refresh: 64 positions
// and the target, 128 refreshes after the first.
TEST_F(Display, FadeShowsEachStepOfTheLibrarysPacingOnItsOwnRefresh) {
    FrameOnset first{};
    open(&first);
    PALETTE bright;
    grey_palette(bright, 63);
    struct Case {
        int speed;
        size_t frames;
        int64_t last_after_first; // refreshes from the first step to the last
    };
    for (const Case &c : {Case{32, 5, 4}, Case{1, 65, 128}}) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        const std::vector<FrameOnset> steps = show_fade(black_palette, bright, c.speed);
        ASSERT_EQ(steps.size(), c.frames);
        EXPECT_EQ(steps.back().msc - steps.front().msc, c.last_after_first);
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_GT(steps[i].msc, steps[i - 1].msc);
        for (const FrameOnset &step : steps)
            EXPECT_FALSE(step.missed);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(displayed_palette()), sizeof(PALETTE)),
              std::string(reinterpret_cast<const char *>(bright), sizeof(PALETTE)));
}

// The end of a run fades from the palette on show, which every step replaces: the steps
// must still run evenly from that palette to black.
TEST_F(Display, FadeFromThePaletteOnShowRunsEvenlyToBlack) {
    FrameOnset first{};
    open(&first);
    PALETTE bright;
    grey_palette(bright, 63);
    show_cleared(bright, FrameTiming::next_refresh);
    calls.clear();

    show_fade(displayed_palette(), black_palette, 32);

    EXPECT_EQ(calls_starting("present"),
              (std::vector<std::string>{
                  "present cleared (62,62,62) on next",
                  "present cleared (46,46,46) on " + std::to_string(current_msc - 3),
                  "present cleared (30,30,30) on " + std::to_string(current_msc - 2),
                  "present cleared (14,14,14) on " + std::to_string(current_msc - 1),
                  "present cleared (0,0,0) on " + std::to_string(current_msc)}))
        << "positions 0, 16, 32, 48 of fade_interpolate from 63, then black";
}

TEST_F(Display, WithoutPresentFramesAreCopiedAndFlushedAndSaySo) {
    script.has_present = false;
    FrameOnset first{};
    const DisplayReport report = open(&first);

    EXPECT_FALSE(report.check.present_used);
    EXPECT_EQ(first.source, OnsetSource::xsync);
    EXPECT_EQ(first.msc, -1);
    EXPECT_TRUE(calls_starting("present").empty());
    EXPECT_EQ(calls_starting("take window").size(), 0u);
    EXPECT_NE(stderr_line.find("the X server has no Present extension"), std::string::npos);
    EXPECT_EQ(calls_starting("vsync").size(), 1u) << "the first frame waits for the retrace";
}

TEST_F(Display, TooFewRefreshesGiveTheWindowBackToTheLibrary) {
    script.refreshes = 3;
    FrameOnset first{};
    const DisplayReport report = open(&first);

    EXPECT_FALSE(report.check.present_used);
    EXPECT_EQ(first.source, OnsetSource::present) << "the first frame went through Present";
    EXPECT_TRUE(released);
    EXPECT_TRUE(disconnected);
    calls.clear();
    const FrameOnset next = show_cleared(displayed_palette(), FrameTiming::next_refresh);
    EXPECT_EQ(next.source, OnsetSource::xsync);
    EXPECT_EQ(calls, (std::vector<std::string>{"vsync", "flush"}));
}

TEST_F(Display, WherePresentFallsSilentTheFrameAndAllAfterGoTheLibrarysWay) {
    FrameOnset first{};
    open(&first);
    script.answer_frames = frames_presented; // the next one gets no report
    calls.clear();
    testing::internal::CaptureStderr();

    const FrameOnset lost = show_cleared(desktop_palette, FrameTiming::next_refresh);
    const FrameOnset after = show_cleared(desktop_palette, FrameTiming::as_soon_as_possible);

    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost.source, OnsetSource::xsync);
    EXPECT_EQ(after.source, OnsetSource::xsync);
    EXPECT_EQ(calls_starting("present").size(), 1u);
    EXPECT_NE(said.find("X Present stopped reporting frames"), std::string::npos) << said;
}

// Present gives up in the middle of a run: from then on the library's screen shows its
// frames through the library's own palette, not the one Present last showed. A frame
// under that last palette must therefore have it set (through black) the library's way.
TEST_F(Display, WherePresentGivesUpTheLibrarysPaletteIsInForceAgain) {
    PALETTE library, shown;
    grey_palette(library, 20);
    grey_palette(shown, 33);
    memcpy(_current_palette, library, sizeof(PALETTE)); // what get_palette gives
    FrameOnset first{};
    open(&first);
    show_cleared(shown, FrameTiming::next_refresh); // through Present
    script.answer_frames = frames_presented;        // the next one gets no report
    calls.clear();
    testing::internal::CaptureStderr();

    const FrameOnset lost = show_cleared(shown, FrameTiming::as_soon_as_possible);

    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost.source, OnsetSource::xsync);
    EXPECT_EQ(calls_starting("palette"),
              (std::vector<std::string>{"palette (0,0,0) at once", "palette (33,33,33) at once"}));
    EXPECT_EQ(palette_text(displayed_palette(), BACKGROUND_COLOUR), "(33,33,33)");
}

// The library's way shows a frame under a new palette black first, so the old frame
// never shows through the new palette.
TEST_F(Display, LibraryFrameUnderANewPaletteGoesThroughBlack) {
    script.has_present = false;
    FrameOnset first{};
    open(&first);
    PALETTE bright;
    grey_palette(bright, 40);
    calls.clear();

    show_cleared(bright, FrameTiming::as_soon_as_possible);

    EXPECT_EQ(calls, (std::vector<std::string>{"palette (0,0,0) at once",
                                               "palette (40,40,40) at once", "flush"}));
}

// ---- Trigger codes and the photodiode patch -----------------------------------------

// A marked frame's code goes out once the frame's report has come (never before), and
// the next frame sends none. The patch is drawn in the window's pixels over every frame:
// white on the one that sends a code, black on the others, in the corner asked for.
TEST_F(Display, AMarkedFrameSendsItsCodeOnceShownAndShowsThePatchWhite) {
    struct Case {
        PatchCorner corner;
        const char *at;
    };
    for (const Case &c :
         {Case{PatchCorner::bottom_left, "0,560"}, Case{PatchCorner::bottom_right, "760,560"},
          Case{PatchCorner::top_left, "0,0"}, Case{PatchCorner::top_right, "760,0"}}) {
        SCOPED_TRACE(c.at);
        SetUp();
        trigger_settings.patch_size = 40;
        trigger_settings.patch_corner = c.corner;
        FrameOnset first{};
        open(&first);
        calls.clear();

        mark_next_frame(20);
        const FrameOnset coded = show_cleared(desktop_palette, FrameTiming::next_refresh);
        const FrameOnset plain = show_cleared(desktop_palette, FrameTiming::as_soon_as_possible);

        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].substr(calls[0].find(" patch")),
                  std::string(" patch white at ") + c.at + " size 40");
        EXPECT_EQ(calls[1], "send code 20") << "after the frame's report, not before";
        EXPECT_EQ(calls[2].substr(calls[2].find(" patch")),
                  std::string(" patch black at ") + c.at + " size 40");
        EXPECT_EQ(coded.trigger.code, 20);
        EXPECT_EQ(plain.trigger.status, TriggerStatus::none);
        close_frame_display();
    }
    trigger_settings = TriggerSettings{};
}

// Without Present the code goes out once XSync has returned (the flush); the patch is in
// the palette's colours nearest white and black. A fade's code is its first step's.
TEST_F(Display, WithoutPresentTheCodeFollowsTheFlushAndAFadesGoesWithItsFirstStep) {
    script.has_present = false;
    trigger_settings.patch_size = 10;
    FrameOnset first{};
    open(&first);
    show_cleared(desktop_palette, FrameTiming::as_soon_as_possible); // the palette in force
    calls.clear();

    mark_next_frame(13);
    const FrameOnset coded = show_cleared(desktop_palette, FrameTiming::as_soon_as_possible);
    EXPECT_EQ(calls, (std::vector<std::string>{"flush", "send code 13"}));
    EXPECT_EQ(coded.trigger.code, 13);
    EXPECT_EQ(getpixel(screen, 0, 599), bestfit_color(desktop_palette, 63, 63, 63));
    EXPECT_EQ(getpixel(screen, 10, 599), BACKGROUND_COLOUR) << "the patch is 10 pixels wide";
    show_cleared(desktop_palette, FrameTiming::as_soon_as_possible);
    EXPECT_EQ(getpixel(screen, 0, 599), bestfit_color(desktop_palette, 0, 0, 0));

    calls.clear();
    mark_next_frame(60);
    const std::vector<FrameOnset> steps = show_fade(desktop_palette, black_palette, 32);
    ASSERT_GT(steps.size(), 2u);
    EXPECT_EQ(steps.front().trigger.code, 60);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].trigger.code, 0) << i;
    EXPECT_EQ(calls_starting("send").size(), 1u);
    trigger_settings = TriggerSettings{};
}

// The patch sits in the corner of the window, not of the screen, where the two differ
// (a window smaller than the screen); and a code is 1..255: 255 is sent, while 0, 256
// and a negative leave the frame unmarked (its patch black, nothing sent).
TEST_F(Display, ThePatchIsInTheWindowsCornerAndOnlyCodes1To255AreSent) {
    script.window_width = 640;
    script.window_height = 480;
    trigger_settings.patch_size = 20;
    trigger_settings.patch_corner = PatchCorner::bottom_right;
    FrameOnset first{};
    open(&first);
    const struct {
        int code;
        const char *patch;
        int sent;
    } cases[] = {
        {255, " patch white at 620,460 size 20", 255}, {1, " patch white at 620,460 size 20", 1},
        {0, " patch black at 620,460 size 20", 0},     {256, " patch black at 620,460 size 20", 0},
        {-20, " patch black at 620,460 size 20", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        calls.clear();
        mark_next_frame(c.code);
        const FrameOnset onset = show_cleared(desktop_palette, FrameTiming::as_soon_as_possible);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].substr(calls[0].find(" patch")), c.patch);
        EXPECT_EQ(onset.trigger.code, c.sent);
        EXPECT_EQ(calls_starting("send").size(), c.sent > 0 ? 1u : 0u);
    }
    trigger_settings = TriggerSettings{};
}

// The library's way has only the palette's colours, and a picture's palette need not hold
// white: the patch takes the colour nearest white on the palette's own 0..63 scale (here
// the grey, nearer than the full red).
TEST_F(Display, WithoutPresentThePatchTakesThePalettesColourNearestWhite) {
    script.has_present = false;
    trigger_settings.patch_size = 10;
    FrameOnset first{};
    open(&first);
    PALETTE no_white;
    for (int i = 0; i < PAL_SIZE; ++i)
        no_white[i] = RGB{0, 0, 0, 0};
    no_white[1] = RGB{63, 0, 0, 0};
    no_white[2] = RGB{40, 40, 40, 0};
    mark_next_frame(20);
    show_cleared(no_white, FrameTiming::as_soon_as_possible);
    EXPECT_EQ(getpixel(screen, 0, 599), 2);
    trigger_settings = TriggerSettings{};
}

} // namespace
