// What the subject sees apart from the pictures: frames composed in the buffer and
// copied whole to the screen, centred text rows, the two screens that wait for the
// space bar, and the fixation cross.
#pragma once

#include <allegro.h>

#include "common/display.h"
#include "recording/events_file.h"

// Shows the display cleared to BACKGROUND_COLOUR on the next refresh, through the
// palette already shown, files it in the events file as `event`, and clears the buffer.
// Returns the frame's onset.
FrameOnset blank_display(EventKind event);

// Shows the whole buffer on the next refresh through `palette` (the palette already
// shown when null) and files it as `event`. Returns the frame's onset.
FrameOnset present_buffer(EventKind event, const RGB *palette = nullptr);

// Draws `text` centred on SCREEN_W/2 into the buffer on `row` -1 (above), 0 (top at
// SCREEN_H/2) or +1 (below), each row text_height(font) high.
void draw_centred_line(const char *text, int row);

// Busy-waits until key[KEY_SPACE] is down; looks at no other key.
void wait_for_space();

// 250 ms of black, then the three instruction lines until the space bar is down.
void show_instruction_screen();

// 250 ms of black, then the wait line until the space bar is down.
void show_wait_screen();

// Clears the buffer and draws the fixation cross into it (the caller presents it).
void draw_fixation_cross();
