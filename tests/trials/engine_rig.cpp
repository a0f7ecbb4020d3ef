// The simulated clock, keyboard and display behind the trial engine's unit tests
// (see engine_rig.h): the stand-in platform_sync, the interposed Allegro calls, and
// the fixture that gives each test a fresh driverless display.
#include "trials/engine_rig.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/display.h"
#include "common/experiment_state.h"
#include "common/key_presses.h"
#include "common/platform_sync.h"
#include "recording/events_file.h"
#include "support/common_stub.h"

namespace {

// advance_clock throws RunawayLoop rather than move ms_ticks past this. It checks the sum in 64
// bits, so a large step cannot overflow before the check.
constexpr int32_t CLOCK_LIMIT = 20 * 1000 * 1000; // ms, about five and a half hours
// SetUp arms the alarm with this many seconds and TearDown disarms it, so the limit applies to
// each test separately.
constexpr unsigned HANG_LIMIT_S = 20;             // real seconds any one test may take

// Set only by hold_keys. It is read again every time the clock moves and on each first polling
// pass, so a hold takes effect at its tick without the test doing anything more.
std::vector<rig::KeyHold> key_script;
std::vector<std::string> event_log;
// record() clears this, so a polling loop that records anything on every pass keeps taking the
// first-pass branch and never moves the clock.
bool polling = false; // true from a polling loop's first pass until another call is recorded

GFX_DRIVER test_driver;
// Reset to 0 by SetUp. frame_shown_now moves the clock by this much after it has taken the onset.
int32_t report_lag_ms = 0;
const RGB *shown_palette = nullptr; // the palette the stand-in display shows through
// newest_press reports staged_space_press only while this is set; SetUp clears it.
bool space_press_staged = false;
PressRecord staged_space_press{};
// Pre-incremented for each onset, so the first frame after SetUp gets number 1.
int64_t frames_shown = 0;
// Only their addresses matter: play_sample tells reward from punish by comparing pointers.
SAMPLE reward_sample_stand_in;
SAMPLE punish_sample_stand_in;

// The interval is half-open. For example, a hold {KEY_SPACE, 100, 200} is down at ticks 100 and
// 199 and up at 200. Overlapping holds are fine because any covering hold counts.
bool key_held(int scancode, int32_t tick) {
    for (const rig::KeyHold &hold : key_script)
        if (hold.scancode == scancode && hold.from <= tick && tick < hold.until)
            return true;
    return false;
}

// Only the KEY_SPACE and KEY_F6 entries of key[] are written; every other key keeps whatever value
// it has.
void apply_key_script() {
    const int32_t tick = ms_ticks;
    key[KEY_SPACE] = key_held(KEY_SPACE, tick) ? 1 : 0;
    key[KEY_F6] = key_held(KEY_F6, tick) ? 1 : 0;
}

std::string screen_state() {
    return "[" + rig::describe(screen) + "]";
}

// Matches by pointer identity, not by contents, so a copy of desktop_palette is named "other".
// desktop is tried first, then black, then the pictures.
std::string palette_name(const RGB *palette) {
    if (palette == desktop_palette)
        return "desktop";
    if (palette == black_palette)
        return "black";
    for (int n = 0; n < STIMULUS_COUNT; ++n)
        if (palette == assets.palettes[n])
            return "picture " + std::to_string(n);
    return "other";
}

// The fixation cross's number of ink pixels at the current display size.
int cross_ink_count(int w, int h) {
    // Worked for 800 x 600: thickness = 2 * 4 + 1 = 9 and length = 2 * 30 + 1 = 61. The two bars
    // give 2 * 9 * 61 = 1098 pixels, and the 9 x 9 square where they cross is counted once: 1098 -
    // 81 = 1017.
    const int thickness = 2 * (w / 200) + 1;
    const int length = 2 * (h / 20) + 1;
    return 2 * thickness * length - thickness * thickness;
}

BITMAP *make_picture(int n) {
    // This bitmap has the colour depth in force, which AllegroEnvironment::SetUp sets to 8 before
    // calling here.
    BITMAP *picture = create_bitmap(40, 30);
    clear_to_color(picture, rig::PICTURE_FILL + n);
    putpixel(picture, 39, 29, rig::PICTURE_CORNER + n);
    return picture;
}

void fill_english_texts() {
    struct Slot {
        char *text;
        const char *value;
    };
    // slot                          text
    const Slot slots[] = {
        {feedback_texts.press_text, "Press the"},      {feedback_texts.key_text, "SPACE BAR"},
        {feedback_texts.begin_text, "to begin"},       {feedback_texts.wait_text, "Wait"},
        {feedback_texts.point_word, "point"},          {feedback_texts.points_word, "points"},
        {feedback_texts.have_text, "You have"},        {feedback_texts.win_text, "You win"},
        {feedback_texts.lose_text, "You lose"},        {feedback_texts.correct_text, "Correct !"},
        {feedback_texts.wrong_text, "That's Wrong !"},
    };
    // snprintf bounds each copy to TEXT_SIZE bytes including the terminator.
    for (const Slot &slot : slots)
        snprintf(slot.text, TEXT_SIZE, "%s", slot.value);
}

// A loop that polls without ever reaching the stand-in platform_sync never moves the
// clock, so RunawayLoop cannot stop it; the alarm ends such a test instead of hanging.
void stop_hung_test(int) {
    // Uses only write and _exit, which may be called inside a signal handler. sizeof text - 1
    // leaves out the terminating NUL.
    static const char text[] = "\nA test hung: a polling loop never reached the clock.\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(1);
}

// Installs Allegro with no hardware driver before the first test and takes the test
// driver and bitmaps away again before the library shuts down at exit.
class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        // Must precede make_picture, whose create_bitmap takes the depth in force.
        set_color_depth(8);
        for (int n = 0; n < STIMULUS_COUNT; ++n) {
            assets.pictures[n] = make_picture(n);
            for (int c = 0; c < PAL_SIZE; ++c)
                assets.palettes[n][c] = RGB{static_cast<unsigned char>(n), 0, 0, 0};
        }
        assets.reward_sample = &reward_sample_stand_in;
        assets.punish_sample = &punish_sample_stand_in;
    }
    // Leaves assets.buffer as it is; only the screen bitmap and the driver pointer are cleared.
    void TearDown() override {
        if (screen != nullptr)
            destroy_bitmap(screen);
        screen = nullptr;
        gfx_driver = nullptr;
    }
};

// Runs at static initialisation, so the environment is registered before RUN_ALL_TESTS; gtest then
// owns the object.
[[maybe_unused]] ::testing::Environment *const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

namespace rig {

void hold_keys(std::vector<KeyHold> holds) {
    key_script = std::move(holds);
    // Applied at once, so a hold that covers the current tick is down before the clock next moves.
    apply_key_script();
}

int32_t now() {
    return ms_ticks;
}

// Example: at 19,999,999 a step of 1 reaches the limit and is allowed, while a step of 2 throws
// and leaves ms_ticks unchanged.
void advance_clock(int32_t ms) {
    if (ms_ticks + static_cast<int64_t>(ms) > CLOCK_LIMIT)
        throw RunawayLoop();
    ms_ticks += ms;
    apply_key_script();
}

void set_report_lag(int32_t ms) {
    report_lag_ms = ms;
}

void stage_space_press(int32_t time_ms) {
    space_press_staged = true;
    // The record holds KEY_SPACE, the time in ns, the time in ms, and the time in ns again. The
    // long long factor keeps, for example, 1300 ms, which is 1,300,000,000 ns, out of int
    // arithmetic.
    staged_space_press = PressRecord{KEY_SPACE, time_ms * 1000000LL, time_ms, time_ms * 1000000LL};
}

std::vector<std::string> &events() {
    return event_log;
}

void record(const std::string &event) {
    polling = false;
    event_log.push_back(event);
}

// compare limits the event to the prefix's length. An event shorter than the prefix never matches,
// and an empty prefix matches every event.
std::vector<std::string> events_starting(const std::string &prefix) {
    std::vector<std::string> found;
    for (const std::string &event : event_log)
        if (event.compare(0, prefix.size(), prefix) == 0)
            found.push_back(event);
    return found;
}

std::string describe(BITMAP *bitmap) {
    const int w = bitmap->w;
    const int h = bitmap->h;
    // A stretched picture is recognised from three samples: the top-left pixel and the centre in
    // its fill colour, and the bottom-right pixel in its corner colour.
    for (int n = 0; n < STIMULUS_COUNT; ++n)
        if (getpixel(bitmap, 0, 0) == PICTURE_FILL + n &&
            getpixel(bitmap, w / 2, h / 2) == PICTURE_FILL + n &&
            getpixel(bitmap, w - 1, h - 1) == PICTURE_CORNER + n)
            return "picture " + std::to_string(n);
    int ink = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int colour = getpixel(bitmap, x, y);
            if (colour == INK_COLOUR)
                ++ink;
            else if (colour != BACKGROUND_COLOUR)
                return "other";
        }
    if (ink == 0)
        return "blank";
    // The count alone could match text of the same ink area, so the centre pixel must also be
    // inked.
    if (ink == cross_ink_count(w, h) && getpixel(bitmap, w / 2, h / 2) == INK_COLOUR)
        return "cross";
    return "text";
}

void open_display(int w, int h) {
    // The driver is reset before w and h are set, so no other driver field carries over from an
    // earlier call.
    test_driver = GFX_DRIVER{};
    test_driver.w = w;
    test_driver.h = h;
    gfx_driver = &test_driver;
    if (screen != nullptr)
        destroy_bitmap(screen);
    if (assets.buffer != nullptr)
        destroy_bitmap(assets.buffer);
    // Both bitmaps take the colour depth in force, which is 8 once the environment has run.
    screen = create_bitmap(w, h);
    assets.buffer = create_bitmap(w, h);
    clear_to_color(screen, UNUSED_COLOUR);
    clear_to_color(assets.buffer, UNUSED_COLOUR);
}

FONT *block_font() {
    // The font is built on the first call and then shared by every test in the executable.
    static FONT *font_made = nullptr;
    if (font_made != nullptr)
        return font_made;
    // The grid load_bitmap_font expects: glyphs for ' ' .. '~' in boxes separated by
    // colour 255; every glyph pixel set.
    const int glyphs = 95;
    const int per_row = 16;
    // Rounds up: (95 + 15) / 16 = 6 rows, so the grid is 16 * 7 + 1 = 113 by 6 * 15 + 1 = 91
    // pixels.
    const int rows = (glyphs + per_row - 1) / per_row;
    BITMAP *grid = create_bitmap(per_row * (GLYPH_W + 1) + 1, rows * (GLYPH_H + 1) + 1);
    clear_to_color(grid, 255);
    for (int i = 0; i < glyphs; ++i) {
        // Each box starts one pixel past a separator line. For example, glyph 17 sits at x = 1 + 1
        // * 7 = 8 and y = 1 + 1 * 15 = 16.
        const int x = 1 + (i % per_row) * (GLYPH_W + 1);
        const int y = 1 + (i / per_row) * (GLYPH_H + 1);
        rectfill(grid, x, y, x + GLYPH_W - 1, y + GLYPH_H - 1, 1);
    }
    font_made = grab_font_from_bitmap(grid);
    destroy_bitmap(grid);
    return font_made;
}

} // namespace rig

// The handler is installed before the alarm is armed, so an early expiry cannot hit the default
// action.
void EngineTest::SetUp() {
    signal(SIGALRM, stop_hung_test);
    alarm(HANG_LIMIT_S);
    // The clock is zeroed before hold_keys applies the empty script, so both keys start up at tick
    // 0.
    ms_ticks = 0;
    rig::hold_keys({});
    event_log.clear();
    polling = false;
    polling_pauses = 0;
    report_lag_ms = 0;
    shown_palette = desktop_palette;
    space_press_staged = false;
    frames_shown = 0;
    // The display must exist before the fonts and texts, because the engine's drawing reads screen
    // and assets.buffer.
    rig::open_display(800, 600);
    font = rig::block_font();
    _textmode = 0; // the library's own default
    fill_english_texts();
    language = LANGUAGE_ENGLISH;
    score = 0;
    experiment_config = ExperimentConfig{};
    trigger_settings = TriggerSettings{};
    trial_list = TrialList{};
    criterion_history = CriterionHistory{};
}

void EngineTest::TearDown() {
    alarm(0);
}

// ---- The stand-in platform_sync ------------------------------------------------------

void process_pending_input() {
    // Later passes move the clock by 1 ms each, and advance_clock applies the key script. For
    // example, with a loop starting at 1000 and space held from 1005, the first pass logs "poll
    // 1000", and the fifth later pass reaches 1005 with the key down.
    if (polling) {
        rig::advance_clock(1);
        return;
    }
    rig::record("poll " + std::to_string(rig::now()) + " " + screen_state());
    polling = true;
    apply_key_script();
}

void wait_for_input_handling() {}

void flush_display() {
    rig::record("flush " + screen_state());
}

// ---- The stand-in display, key presses and events file ---------------------------------

namespace {

const char *timing_name(FrameTiming timing) {
    return timing == FrameTiming::next_refresh ? "next refresh" : "at once";
}

// The frame shown now, reported after the lag.
FrameOnset frame_shown_now() {
    // The onset is the tick before any lag, in ns. For example, at tick 1000 with a lag of 16, the
    // onset is 1,000,000,000 ns and the call returns with the clock at 1016.
    const FrameOnset onset{static_cast<int64_t>(rig::now()) * 1000000, ++frames_shown,
                           OnsetSource::present, false};
    if (report_lag_ms > 0)
        rig::advance_clock(report_lag_ms);
    return onset;
}

std::string event_name(EventKind kind) {
    static const char *const names[] = {"instruction", "wait",    "fixation", "fade",
                                        "picture",     "blank",   "feedback", "closing_blank",
                                        "press_space", "press_f6"};
    // Indexes by the enumerator's value, so the list follows EventKind's order.
    return names[kind];
}

} // namespace

const RGB *displayed_palette() {
    return shown_palette;
}

FrameOnset show_cleared(const RGB *palette, FrameTiming timing) {
    // The screen is cleared before the record, so the logged state reads "blank".
    clear_to_color(screen, BACKGROUND_COLOUR);
    shown_palette = palette;
    rig::record("show " + screen_state() + " " + palette_name(palette) + " " + timing_name(timing));
    return frame_shown_now();
}

FrameOnset show_frame(const BITMAP *frame, const RGB *palette, FrameTiming timing) {
    // Copies the frame's full size to 0,0 before recording, so the line describes what is now on
    // screen.
    blit(const_cast<BITMAP *>(frame), screen, 0, 0, 0, 0, frame->w, frame->h);
    shown_palette = palette;
    rig::record("show " + screen_state() + " " + palette_name(palette) + " " + timing_name(timing));
    return frame_shown_now();
}

// As many steps as fade_from's pacing makes: every distinct n * speed / 2 below 64,
// then the target palette.
std::vector<FrameOnset> show_fade(const RGB *from, const RGB *to, int speed) {
    rig::record("fade " + palette_name(from) + " to " + palette_name(to) + " speed " +
                std::to_string(speed) + " " + screen_state());
    // Set before the steps are taken, so displayed_palette gives the target during the fade.
    shown_palette = to;
    std::vector<FrameOnset> onsets;
    int last = -1;
    for (int n = 0;; ++n) {
        // Example: speed 32 gives c = 0, 16, 32, 48, 64, which is five onsets. Speed 1 repeats
        // each value twice; the repeats are skipped, leaving 65 onsets.
        const int c = n * speed / 2;
        if (c == last)
            continue;
        onsets.push_back(frame_shown_now());
        // The step that reaches 64 is still pushed before returning, so the last onset is the
        // target palette's.
        if (c >= 64)
            return onsets;
        last = c;
    }
}

bool newest_press(int scancode, PressRecord *press) {
    // When this returns false, *press is left untouched.
    if (scancode != KEY_SPACE || !space_press_staged)
        return false;
    *press = staged_space_press;
    return true;
}

void note_frame(EventKind kind, const FrameOnset &) {
    rig::record("row " + event_name(kind));
}

void note_frames(EventKind kind, const std::vector<FrameOnset> &onsets) {
    rig::record("rows " + event_name(kind) + " x" + std::to_string(onsets.size()));
}

void note_response_time(int64_t press_ns) {
    rig::record("response at " + std::to_string(press_ns / 1000000));
}

void set_event_phase(int phase_column) {
    rig::record("events phase " + std::to_string(phase_column));
}

void set_event_trial(int trial, int trl, int stim) {
    rig::record("events trial " + std::to_string(trial) + " trl " + std::to_string(trl) + " stim " +
                std::to_string(stim));
}

void end_event_trial() {
    rig::record("events end trial");
}

void append_event_rows() {
    rig::record("events append");
}

// Trigger codes: recorded only where one is due, so runs without codes record nothing.
void mark_next_frame(int code) {
    if (code > 0)
        rig::record("mark code " + std::to_string(code));
}

// A code of 0 or less gives a default TriggerWrite and records nothing; note_press_trigger then
// stays silent too.
TriggerWrite send_trigger(int code) {
    if (code <= 0)
        return TriggerWrite{};
    rig::record("send code " + std::to_string(code));
    return TriggerWrite{code, static_cast<int64_t>(rig::now()) * 1000000, TriggerStatus::sent,
                        false};
}

void note_press_trigger(int64_t press_ns, const TriggerWrite &write) {
    if (write.code > 0)
        rig::record("press code " + std::to_string(write.code) + " at " +
                    std::to_string(press_ns / 1000000));
}

// ---- Allegro calls interposed by this executable ---------------------------------------
// These definitions take the place of liballeg's for every call made from the test
// executable: vsync, set_palette and set_palette_range would call the test driver's
// empty hooks, rest and fade_in would wait on real time, the others would need hardware.

extern "C" {

void rest(unsigned int time) {
    // Recorded before the clock moves, which also ends any polling streak.
    rig::record("rest " + std::to_string(time) + " " + screen_state());
    rig::advance_clock(static_cast<int32_t>(time));
}

void vsync(void) {
    rig::record("vsync");
}

void set_palette(const RGB *palette) {
    rig::record("palette " + palette_name(palette));
}

void set_palette_range(const RGB *palette, int from, int to, int retracesync) {
    rig::record("palette " + palette_name(palette) + " " + std::to_string(from) + ".." +
                std::to_string(to) + (retracesync ? " after vsync" : " at once"));
}

// Only recorded: neither the clock nor shown_palette changes.
void fade_in(const RGB *palette, int speed) {
    rig::record("fade_in " + palette_name(palette) + " " + std::to_string(speed) + " " +
                screen_state());
}

int play_sample(const SAMPLE *sample, int vol, int pan, int freq, int loop) {
    const char *which = sample == assets.reward_sample   ? "reward"
                        : sample == assets.punish_sample ? "punish"
                                                         : "other";
    rig::record(std::string("play ") + which + " " + std::to_string(vol) + " " +
                std::to_string(pan) + " " + std::to_string(freq) + " " + std::to_string(loop));
    return 0;
}

void allegro_message(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Messages longer than 1023 bytes are cut short.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    rig::record(std::string("message ") + text);
}

void clear_keybuf(void) {
    rig::record("clear_keybuf");
}

// Recorded, then drawn by the library's own textout_centre_ex.
void textout_centre_ex(BITMAP *bitmap, const FONT *f, const char *text, int x, int y, int colour,
                       int bg) {
    using Textout = void (*)(BITMAP *, const FONT *, const char *, int, int, int, int);
    // RTLD_NEXT finds the next definition after this executable's, which is liballeg's, and the
    // lookup is done once, on the first call.
    static const auto library_textout =
        reinterpret_cast<Textout>(dlsym(RTLD_NEXT, "textout_centre_ex"));
    // Records the centre x and top y as passed in, before the library draws.
    rig::record(std::string("text ") + text + " at " + std::to_string(x) + "," + std::to_string(y) +
                " ink " + std::to_string(colour) + " bg " + std::to_string(bg));
    library_textout(bitmap, f, text, x, y, colour, bg);
}

} // extern "C"
