// Frames to the display (see display.h): the choice between X Present and the library's
// copy, the palette in force and a copy of the frame on show. Before open_frame_display,
// and wherever Present is missing or stops answering, frames go the library's way.
#include "common/display.h"

#include <cstdio>
#include <cstring>

#include "common/experiment_state.h"
#include "common/monotonic_time.h"
#include "common/platform_sync.h"
#include "common/scheduling.h"
#include "common/x_present.h"

namespace {

constexpr int FADE_STEPS = 64;                           // fade_interpolate's positions 0..63
constexpr int REFRESHES_CHECKED = 60;                    // about a second at 60 Hz
constexpr int64_t REFRESH_CHECK_TIMEOUT_NS = 1500000000; // waited for those reports at most
constexpr int64_t FRAME_TIMEOUT_NS = 1000000000;         // a frame's report waited for at most

bool through_present = false;   // frames go through X Present
PALETTE in_force;               // the palette the display shows its frame through
bool palette_known = false;     // in_force holds the library's palette or a shown one
BITMAP *shown = nullptr;        // a copy of the frame on show (palette indices)
bool shown_cleared = true;      // the frame on show is all BACKGROUND_COLOUR
int marked_code = 0;            // the code the next frame sends (mark_next_frame); 0: none
int window_w = 0, window_h = 0; // the window's size, pixels, once the display is open

const RGB *palette_in_force() {
    if (!palette_known) {
        get_palette(in_force);
        palette_known = true;
    }
    return in_force;
}

bool same_palette(const RGB *a, const RGB *b) {
    return memcmp(a, b, sizeof(PALETTE)) == 0;
}

void remember_shown(const BITMAP *frame, const RGB *palette) {
    if (palette != in_force)
        memcpy(in_force, palette, sizeof(PALETTE));
    palette_known = true;
    shown_cleared = frame == nullptr;
    if (frame == nullptr || frame == shown)
        return;
    if (shown == nullptr || shown->w != frame->w || shown->h != frame->h) {
        if (shown != nullptr)
            destroy_bitmap(shown);
        shown = create_bitmap_ex(8, frame->w, frame->h);
    }
    blit(const_cast<BITMAP *>(frame), shown, 0, 0, 0, 0, frame->w, frame->h);
}

FrameOnset library_onset() {
    return FrameOnset{monotonic_ns(), -1, OnsetSource::xsync, false};
}

// The code the frame being shown sends, taken so that the frames after it send none.
int take_marked_code() {
    const int code = marked_code;
    marked_code = 0;
    return code;
}

// The photodiode patch of a `w` x `h` window in its corner, white where the frame sends
// `code`; size 0 without a patch.
PixelPatch patch_for(int code, int w, int h) {
    const int size = trigger_settings.patch_size;
    const PatchCorner corner = trigger_settings.patch_corner;
    const bool right = corner == PatchCorner::bottom_right || corner == PatchCorner::top_right;
    const bool bottom = corner == PatchCorner::bottom_left || corner == PatchCorner::bottom_right;
    return PixelPatch{right ? w - size : 0, bottom ? h - size : 0, size, code > 0};
}

// The library's way has only the palette's colours: the patch in the palette's nearest to
// white or black (exact under desktop_palette).
void draw_library_patch(const RGB *palette, int code) {
    const PixelPatch patch = patch_for(code, screen->w, screen->h);
    if (patch.size == 0)
        return;
    const int level = patch.white ? 63 : 0;
    const int colour = bestfit_color(palette, level, level, level);
    rectfill(screen, patch.x, patch.y, patch.x + patch.size - 1, patch.y + patch.size - 1, colour);
}

// The frame is on the display: its code goes out now.
FrameOnset with_trigger(FrameOnset onset, int code) {
    if (code > 0)
        onset.trigger = send_trigger(code);
    return onset;
}

// The library's way: a wait for the (library's) retrace where asked, then the copy or
// the clear, flushed to the X server. A new palette goes in around it, black first, so
// the old frame never shows through the new palette.
FrameOnset library_frame(const BITMAP *frame, const RGB *palette, FrameTiming timing, int code) {
    if (timing == FrameTiming::next_refresh)
        vsync();
    const bool new_palette = !same_palette(palette, palette_in_force());
    if (new_palette)
        set_palette_range(black_palette, 0, PAL_SIZE - 1, FALSE);
    if (frame == nullptr)
        clear_to_color(screen, BACKGROUND_COLOUR);
    else
        blit(const_cast<BITMAP *>(frame), screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    draw_library_patch(palette, code);
    if (new_palette)
        set_palette_range(palette, 0, PAL_SIZE - 1, FALSE);
    flush_display();
    return with_trigger(library_onset(), code);
}

// Frames go the library's way from here on: Present stopped answering.
void give_up_present() {
    through_present = false;
    present_release_window();
    present_disconnect();
    get_palette(in_force); // what the library's screen is shown through
    palette_known = true;
    fprintf(stderr, "torvex: X Present stopped reporting frames; from here on frames are "
                    "copied and flushed with XSync\n");
}

// Shows the frame and sends the marked code once its onset is known.
FrameOnset present_or_library(const BITMAP *frame, const RGB *palette, FrameTiming timing,
                              int64_t target_msc = 0) {
    const int code = take_marked_code();
    if (through_present) {
        const bool at_once = timing == FrameTiming::as_soon_as_possible;
        const PresentDone done = present_frame(frame, palette, patch_for(code, window_w, window_h),
                                               at_once, target_msc, FRAME_TIMEOUT_NS);
        if (done.ok)
            return with_trigger(FrameOnset{done.ust_ns, done.msc, OnsetSource::present,
                                           done.target_msc > 0 && done.msc > done.target_msc},
                                code);
        give_up_present();
    }
    return library_frame(frame, palette, timing, code);
}

// The frame on show, for a fade step: null when it is all BACKGROUND_COLOUR.
const BITMAP *frame_on_show() {
    return shown_cleared ? nullptr : shown;
}

// A fade the library's way, paced as fade_from paces it: by the library's retrace count.
std::vector<FrameOnset> library_fade(const RGB *from, const RGB *to, int speed) {
    std::vector<FrameOnset> onsets;
    PALETTE step;
    const int start = retrace_count;
    int last = -1;
    int c;
    while ((c = (retrace_count - start) * speed / 2) < FADE_STEPS) {
        if (c == last) {
            pause_between_polls();
            continue;
        }
        fade_interpolate(from, to, step, c, 0, PAL_SIZE - 1);
        set_palette_range(step, 0, PAL_SIZE - 1, TRUE);
        flush_display();
        onsets.push_back(with_trigger(library_onset(), take_marked_code()));
        last = c;
    }
    set_palette_range(to, 0, PAL_SIZE - 1, TRUE);
    flush_display();
    onsets.push_back(with_trigger(library_onset(), take_marked_code()));
    return onsets;
}

// A fade through Present: position c on refresh first + n, n the first refresh count at
// which fade_from's pacing (n * speed / 2) reaches c; the target palette where that
// reaches 64.
std::vector<FrameOnset> present_fade(const RGB *from, const RGB *to, int speed) {
    std::vector<FrameOnset> onsets;
    PALETTE step;
    int64_t first = 0; // the refresh count of position 0, once shown
    bool first_shown = false;
    int last = -1;
    for (int n = 0;; ++n) {
        const int c = n * speed / 2;
        if (c == last)
            continue;
        const bool done = c >= FADE_STEPS;
        if (!done)
            fade_interpolate(from, to, step, c, 0, PAL_SIZE - 1);
        const RGB *palette = done ? to : step;
        const FrameOnset onset = present_or_library(
            frame_on_show(), palette, FrameTiming::next_refresh, first_shown ? first + n : 0);
        remember_shown(frame_on_show(), palette);
        onsets.push_back(onset);
        if (!through_present) { // Present gave up: the rest the library's way
            if (!done) {
                std::vector<FrameOnset> rest = library_fade(step, to, speed);
                onsets.insert(onsets.end(), rest.begin(), rest.end());
            }
            return onsets;
        }
        if (!first_shown) {
            first = onset.msc;
            first_shown = true;
        }
        if (done)
            return onsets;
        last = c;
    }
}

// Watches the refreshes and decides whether frames go on through Present (which has
// shown the first frame where it could).
RefreshCheck check_refresh(XDisplayFacts *facts) {
    std::vector<RefreshSample> samples;
    if (facts->has_present)
        present_measure_refresh(REFRESHES_CHECKED, REFRESH_CHECK_TIMEOUT_NS, &samples);
    RefreshCheck check = judge_refresh(*facts, samples);
#if !TORVEX_PRESENT
    if (check.present_used) {
        check.present_used = false;
        check.why_not = "this build copies frames without X Present (the comparison build)";
    }
#endif
    if (check.present_used && !through_present) {
        check.present_used = false;
        check.why_not = "the window could not be taken over for X Present";
    }
    return check;
}

// Whether to try Present for the first frame: the server has it, the window's pixels
// can be made, and this build uses it.
bool present_worth_trying(const XDisplayFacts &facts) {
    return TORVEX_PRESENT && facts.has_present && facts.format_supported;
}

} // namespace

DisplayReport open_frame_display(FrameOnset *first_frame) {
    DisplayReport report{};
    report.x11 = present_connect(&report.facts);
    through_present = report.x11 && present_worth_trying(report.facts) && present_take_window();
    window_w = report.x11 ? report.facts.window_width : SCREEN_W;
    window_h = report.x11 ? report.facts.window_height : SCREEN_H;
    *first_frame = show_cleared(palette_in_force(), FrameTiming::next_refresh);
    if (!report.x11) {
        report.facts.window_width = report.facts.screen_width = SCREEN_W;
        report.facts.window_height = report.facts.screen_height = SCREEN_H;
        fprintf(stderr, "%s\n", no_x11_report_line().c_str());
        return report;
    }
    report.check = check_refresh(&report.facts);
    if (!report.check.present_used) {
        present_release_window();
        present_disconnect();
        through_present = false;
    }
    fprintf(stderr, "%s\n", refresh_report_line(report.check).c_str());
    return report;
}

void mark_next_frame(int code) {
    marked_code = code >= 1 && code <= 255 ? code : 0;
}

const RGB *displayed_palette() {
    return palette_in_force();
}

FrameOnset show_cleared(const RGB *palette, FrameTiming timing) {
    const FrameOnset onset = present_or_library(nullptr, palette, timing);
    remember_shown(nullptr, palette);
    return onset;
}

FrameOnset show_frame(const BITMAP *frame, const RGB *palette, FrameTiming timing) {
    const FrameOnset onset = present_or_library(frame, palette, timing);
    remember_shown(frame, palette);
    return onset;
}

// Both palettes are copied first: `from` may be the palette in force itself, which every
// step of the fade replaces.
std::vector<FrameOnset> show_fade(const RGB *from, const RGB *to, int speed) {
    PALETTE start, end;
    memcpy(start, from, sizeof(PALETTE));
    memcpy(end, to, sizeof(PALETTE));
    palette_in_force();
    if (through_present)
        return present_fade(start, end, speed);
    std::vector<FrameOnset> onsets = library_fade(start, end, speed);
    remember_shown(frame_on_show(), end);
    return onsets;
}

bool display_shows(const BITMAP *frame, const RGB *palette) {
    if (!same_palette(palette, palette_in_force()))
        return false;
    for (int y = 0; y < frame->h; ++y)
        for (int x = 0; x < frame->w; ++x) {
            const int on_show = shown_cleared ? BACKGROUND_COLOUR : shown->line[y][x];
            if (frame->line[y][x] != on_show)
                return false;
        }
    return true;
}

void close_frame_display() {
    present_disconnect();
    through_present = false;
}
