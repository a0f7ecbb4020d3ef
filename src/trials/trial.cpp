// One trial of the go/no-go task, in nine steps: fixation, picture, response window,
// blank, evaluation, sound and point, feedback lines, feedback shown, closing blank.
// This is the only place where the subject's response is measured and score changes.
#include "trials/trial.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>

#include "common/assets.h"
#include "common/clock.h"
#include "common/experiment_state.h"
#include "common/platform_sync.h"
#include "common/scheduling.h"
#include "trials/screens.h"

namespace {

// Pauses of the trial, ms.
constexpr int FIXATION_MS = 1000;
constexpr int BLANK_AFTER_RESPONSE_MS = 1000;
constexpr int FEEDBACK_MS = 3000;
constexpr int CLOSING_BLANK_MS = 2000;

constexpr int FADE_SPEED = 32;

// play_sample arguments: full volume, centre pan, the sample's own pitch, once.
constexpr int SAMPLE_VOLUME = 255;
constexpr int SAMPLE_PAN = 128;
constexpr int SAMPLE_PITCH = 1000;
constexpr int SAMPLE_LOOP = 0;

// What the response window saw.
struct WindowResult {
    bool aborted;         // F6 was down on some pass
    int responded;        // 1 when the space bar was down on some pass
    int response_time_ms; // ms since the window opened, read after the loop; 0 when aborted
};

} // namespace

// Step 1: the white cross on black under desktop_palette for one second.
static void show_fixation() {
    set_palette(desktop_palette);
    draw_fixation_cross();
    present_buffer();
    rest(FIXATION_MS);
}

// Step 2: the picture is stretched over the whole buffer and its palette faded in
// while the display still holds the blank frame; the picture then appears all at
// once. A stimulus outside 0..5 draws and fades nothing, so the display stays black.
static void show_stimulus(int stimulus) {
    blank_display();
    if (stimulus >= 0 && stimulus < STIMULUS_COUNT) {
        BITMAP *picture = assets.pictures[stimulus];
        stretch_blit(picture, assets.buffer, 0, 0, picture->w, picture->h, 0, 0, assets.buffer->w,
                     assets.buffer->h);
        fade_in(assets.palettes[stimulus], FADE_SPEED);
    }
    present_buffer();
}

// Step 3, the response window. Starts the clock as the picture reaches the display
// and polls: on every pass F6 is tested first (abort), then the space bar (response),
// then the clock: the window closes only once more than `response_window` ms have
// passed, so a press seen at exactly `response_window` still counts. The response time
// is read once more after the loop. The window is timed on the monotonic clock read on
// this thread (a WindowClock: the span since the window opened, rounded to whole
// milliseconds), not from ms_ticks, which lags the true count by up to the gap between
// the timer thread's wakes. A pass that ends nothing pauses briefly when the program
// runs at a raised priority (pause_between_polls).
static WindowResult poll_response_window(int response_window) {
    const WindowClock window = start_window_clock();
    WindowResult result{false, 0, 0};
    for (;;) {
        process_pending_input();
        if (key[KEY_F6]) {
            result.aborted = true;
            return result;
        }
        if (key[KEY_SPACE]) {
            result.responded = 1;
            break;
        }
        if (window_ms(window) > response_window) {
            result.responded = 0;
            break;
        }
        pause_between_polls();
    }
    result.response_time_ms = window_ms(window);
    return result;
}

// Step 4: the picture vanishes at once under black_palette while the screen is
// cleared; no retrace is awaited (set_palette would wait for one, so the palettes are
// set with set_palette_range and its wait turned off). Then a second of black under
// desktop_palette.
static void blank_after_response() {
    set_palette_range(black_palette, 0, PAL_SIZE - 1, FALSE);
    clear_to_color(screen, BACKGROUND_COLOUR);
    flush_display();
    set_palette_range(desktop_palette, 0, PAL_SIZE - 1, FALSE);
    clear_to_color(assets.buffer, BACKGROUND_COLOUR);
    rest(BLANK_AFTER_RESPONSE_MS);
}

// Step 6: starts the reward or punish sound (its result is not tested; the trial
// does not wait for it) and wins or loses the point.
static void play_sound_and_score(int correct) {
    const SAMPLE *sample = correct ? assets.reward_sample : assets.punish_sample;
    play_sample(sample, SAMPLE_VOLUME, SAMPLE_PAN, SAMPLE_PITCH, SAMPLE_LOOP);
    score += correct ? 1 : -1;
}

// The word after the total on the third feedback line: points_word, point_word for
// a total of exactly 1 or -1, and points_word whatever the total in Russian.
static const char *total_points_word(int total) {
    const char *word = feedback_texts.points_word;
    if (total == 1 || total == -1)
        word = feedback_texts.point_word;
    if (language == LANGUAGE_RUSSIAN)
        word = feedback_texts.points_word;
    return word;
}

// The two composed feedback lines. snprintf bounds each to the line buffer: a
// composition longer than TEXT_SIZE - 1 bytes is cut there, never written past it.
// The cut is intended, so GCC's notice that it may happen is silenced here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
static void compose_gain_line(char (&line)[TEXT_SIZE], int correct) {
    const char *verb = correct ? feedback_texts.win_text : feedback_texts.lose_text;
    snprintf(line, sizeof line, "%s 1 %s", verb, feedback_texts.point_word);
}

static void compose_total_line(char (&line)[TEXT_SIZE], int total) {
    snprintf(line, sizeof line, "%s %d %s", feedback_texts.have_text, total,
             total_points_word(total));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Step 7: the three feedback lines into the buffer that step 4 left cleared, the two
// composed ones made in turn in one line buffer.
void draw_feedback_lines(int correct) {
    char line[TEXT_SIZE];
    draw_centred_line(correct ? feedback_texts.correct_text : feedback_texts.wrong_text, -1);
    compose_gain_line(line, correct);
    draw_centred_line(line, 0);
    compose_total_line(line, score);
    draw_centred_line(line, +1);
}

// Step 8: the feedback frame is copied without waiting for a retrace and held.
static void show_feedback() {
    blit(assets.buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    flush_display();
    rest(FEEDBACK_MS);
}

// Returns the outcome of trial_list entry `trial_index`. When F6 ends the response
// window the outcome is only `aborted`: no sound, no point, no feedback, and the
// picture with its palette is left on the display.
TrialOutcome run_trial(int trial_index) {
    const int expected_response = trial_list.expected_response[trial_index];
    TrialOutcome outcome{};

    show_fixation();
    show_stimulus(trial_list.stimulus[trial_index]);
    const WindowResult window = poll_response_window(trial_list.response_window[trial_index]);
    if (window.aborted) {
        outcome.aborted = true;
        return outcome;
    }
    outcome.responded = window.responded;
    outcome.response_time_ms = window.response_time_ms;

    blank_after_response();
    outcome.correct = outcome.responded == expected_response ? 1 : 0;
    play_sound_and_score(outcome.correct);
    draw_feedback_lines(outcome.correct);
    show_feedback();
    blank_display(); // the closing blank
    snprintf(outcome.eval_label, sizeof outcome.eval_label, "%s", outcome.correct ? "COR" : "INC");
    rest(CLOSING_BLANK_MS);
    return outcome;
}
