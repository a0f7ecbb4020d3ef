// One trial of the go/no-go task, in nine steps: fixation, picture, response window,
// blank, evaluation, sound and point, feedback lines, feedback shown, closing blank.
// This is the only place where the subject's response is measured and score changes;
// every frame it shows is filed in the events file with its onset.
#include "trials/trial.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>

#include "common/assets.h"
#include "common/clock.h"
#include "common/display.h"
#include "common/experiment_state.h"
#include "common/key_presses.h"
#include "common/platform_sync.h"
#include "common/scheduling.h"
#include "recording/events_file.h"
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
    int responded;        // 1 when the space bar was pressed within the window
    int response_time_ms; // ms from the picture's onset to the press or the window's end
    int64_t press_ns;     // the press's time (CLOCK_MONOTONIC) with a response
};

} // namespace

// The code of an event (0: none is sent); trigger_settings holds 0 for every event in a
// run without a trigger port.
static int code_of(TriggerEvent event) {
    return trigger_settings.codes[event];
}

// Step 1: the white cross on black under desktop_palette for one second. Its code is
// phase_start's on a phase's first trial (where phase_start has one), else fixation's.
static void show_fixation(int trial_index) {
    draw_fixation_cross();
    const bool phase_start = trial_index == 0 && code_of(TRIGGER_PHASE_START) > 0;
    mark_next_frame(code_of(phase_start ? TRIGGER_PHASE_START : TRIGGER_FIXATION));
    present_buffer(EVENT_FIXATION, desktop_palette);
    rest(FIXATION_MS);
}

// Step 2: the picture is stretched over the whole buffer and its palette faded in
// while the display still holds the blank frame; the picture then appears all at
// once. A stimulus outside 0..5 draws and fades nothing, so the display stays black.
// The picture's code is picture_go's or picture_nogo's by the trial's expected response.
// Returns the picture frame's onset.
static FrameOnset show_stimulus(int stimulus, int expected_response) {
    blank_display(EVENT_BLANK);
    if (stimulus >= 0 && stimulus < STIMULUS_COUNT) {
        BITMAP *picture = assets.pictures[stimulus];
        stretch_blit(picture, assets.buffer, 0, 0, picture->w, picture->h, 0, 0, assets.buffer->w,
                     assets.buffer->h);
        note_frames(EVENT_FADE, show_fade(black_palette, assets.palettes[stimulus], FADE_SPEED));
    }
    mark_next_frame(code_of(expected_response ? TRIGGER_PICTURE_GO : TRIGGER_PICTURE_NOGO));
    return present_buffer(EVENT_PICTURE);
}

// The time of the press that put the space bar down: the input handling's record of it
// (see press_time_ns) once any handling in progress is done, else the moment the loop
// found the key down.
static int64_t space_press_time() {
    const int64_t seen_ns = clock_now_ns();
    wait_for_input_handling();
    PressRecord press{};
    if (newest_press(KEY_SPACE, &press))
        return press.time_ns;
    return seen_ns;
}

// Step 3, the response window, timed from the picture's onset (`onset_ns`, reported
// by the display a little before the program learns of it) on the monotonic clock, read
// on this thread: on every pass F6 is tested first (abort), then the space bar
// (response), then the clock: the window closes only once more than `response_window`
// ms have passed, so a press at exactly `response_window` still counts. The response
// time is the press's time minus the onset, rounded to whole milliseconds; a press the
// loop saw late (held up) but made after the window had closed is no response, and the
// window then ends at `response_window` + 1. Without a response the time is read once
// more after the loop. A pass that ends nothing pauses briefly when the program runs at
// a raised priority (pause_between_polls). The press's trigger code goes out as soon as
// the loop sees the space bar down, before its time is looked up.
static WindowResult poll_response_window(int response_window, int64_t onset_ns) {
    const WindowClock window = window_clock_from(onset_ns);
    WindowResult result{false, 0, 0, 0};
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
    if (result.responded == 0) {
        result.response_time_ms = window_ms(window);
        return result;
    }
    const TriggerWrite press_code = send_trigger(code_of(TRIGGER_PRESS));
    result.press_ns = space_press_time();
    note_press_trigger(result.press_ns, press_code);
    result.response_time_ms = window_ms_at(window, result.press_ns);
    if (result.response_time_ms > response_window) {
        result.responded = 0;
        result.response_time_ms = response_window + 1;
    }
    return result;
}

// Step 4: the picture vanishes at once, the display cleared under desktop_palette
// without waiting for a refresh; then a second of black.
static void blank_after_response() {
    note_frame(EVENT_BLANK, show_cleared(desktop_palette, FrameTiming::as_soon_as_possible));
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

// Step 8: the feedback frame is shown without waiting for a refresh, with the code of
// the trial's outcome, and held.
static void show_feedback(int correct) {
    mark_next_frame(code_of(correct ? TRIGGER_FEEDBACK_CORRECT : TRIGGER_FEEDBACK_INCORRECT));
    note_frame(EVENT_FEEDBACK,
               show_frame(assets.buffer, displayed_palette(), FrameTiming::as_soon_as_possible));
    rest(FEEDBACK_MS);
}

// Returns the outcome of trial_list entry `trial_index`. When F6 ends the response
// window the outcome is only `aborted`: no sound, no point, no feedback, and the
// picture with its palette is left on the display.
TrialOutcome run_trial(int trial_index) {
    const int expected_response = trial_list.expected_response[trial_index];
    TrialOutcome outcome{};

    show_fixation(trial_index);
    const FrameOnset picture = show_stimulus(trial_list.stimulus[trial_index], expected_response);
    const WindowResult window =
        poll_response_window(trial_list.response_window[trial_index], picture.onset_ns);
    if (window.aborted) {
        outcome.aborted = true;
        return outcome;
    }
    outcome.responded = window.responded;
    outcome.response_time_ms = window.response_time_ms;
    if (window.responded)
        note_response_time(window.press_ns);

    blank_after_response();
    outcome.correct = outcome.responded == expected_response ? 1 : 0;
    play_sound_and_score(outcome.correct);
    draw_feedback_lines(outcome.correct);
    show_feedback(outcome.correct);
    blank_display(EVENT_CLOSING_BLANK);
    snprintf(outcome.eval_label, sizeof outcome.eval_label, "%s", outcome.correct ? "COR" : "INC");
    rest(CLOSING_BLANK_MS);
    return outcome;
}
