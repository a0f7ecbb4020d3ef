// Everything the subject sees apart from the pictures: frames composed in the buffer
// and shown whole on the display's refresh (each filed in the events file), the three
// centred text rows, the instruction and wait screens that hold until the space bar,
// and the fixation cross.
#include "trials/screens.h"

#include <allegro.h>

#include "common/assets.h"
#include "common/experiment_state.h"
#include "common/platform_sync.h"
#include "common/scheduling.h"

FrameOnset blank_display(EventKind event) {
    const FrameOnset onset = show_cleared(displayed_palette(), FrameTiming::next_refresh);
    note_frame(event, onset);
    clear_to_color(assets.buffer, BACKGROUND_COLOUR);
    return onset;
}

FrameOnset present_buffer(EventKind event, const RGB *palette) {
    const RGB *through = palette != nullptr ? palette : displayed_palette();
    const FrameOnset onset = show_frame(assets.buffer, through, FrameTiming::next_refresh);
    note_frame(event, onset);
    return onset;
}

// Row -1 has its top one text height above the vertical centre, row 0 on it, row +1
// one text height below it; every row is centred on SCREEN_W/2. The library's
// state-based text calls are used on purpose: text_mode(-1), set by the waiting
// screens, also makes every later feedback line transparent.
void draw_centred_line(const char *text, int row) {
    const int y = SCREEN_H / 2 + row * text_height(font);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    textout_centre(assets.buffer, font, text, SCREEN_W / 2, y, INK_COLOUR);
#pragma GCC diagnostic pop
}

// Busy loop: the input is pumped and key[] read afresh on every pass; a pass that does
// not find the key pauses only when the program runs at a raised priority.
void wait_for_space() {
    for (;;) {
        process_pending_input();
        if (key[KEY_SPACE])
            return;
        pause_between_polls();
    }
}

// The opening of both waiting screens: black for 250 ms, then transparent text.
static void begin_waiting_screen() {
    blank_display(EVENT_BLANK);
    rest(250);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(-1);
#pragma GCC diagnostic pop
}

void show_instruction_screen() {
    begin_waiting_screen();
    draw_centred_line(feedback_texts.press_text, -1);
    draw_centred_line(feedback_texts.key_text, 0);
    draw_centred_line(feedback_texts.begin_text, +1);
    present_buffer(EVENT_INSTRUCTION);
    wait_for_space();
}

void show_wait_screen() {
    begin_waiting_screen();
    draw_centred_line(feedback_texts.wait_text, 0);
    present_buffer(EVENT_WAIT);
    wait_for_space();
}

// Each quotient is truncated on its own: both bars are H/20 long each way from the
// centre and W/200 thick each way, corners inclusive.
void draw_fixation_cross() {
    const int w = SCREEN_W;
    const int h = SCREEN_H;
    clear_to_color(assets.buffer, BACKGROUND_COLOUR);
    rectfill(assets.buffer, w / 2 - w / 200, h / 2 - h / 20, w / 2 + w / 200, h / 2 + h / 20,
             INK_COLOUR);
    rectfill(assets.buffer, w / 2 - h / 20, h / 2 - w / 200, w / 2 + h / 20, h / 2 + w / 200,
             INK_COLOUR);
}
