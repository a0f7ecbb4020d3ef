// The one place that knows the display system underneath Allegro. On X11, Allegro's
// background thread handles input and pushes screen updates only every 10 ms; these
// two calls do that work at once on the calling thread so that key presses and
// frames are seen without that lag. Both are harmless no-ops on any other driver.
#pragma once

// Handles every X input event already queued, so that key[] is current when it
// returns. Called on every pass of every key-polling loop.
void process_pending_input();

// Returns once input handling in progress on another thread (Allegro's background
// pass) is done, so that whatever key[] shows has been noted in full.
void wait_for_input_handling();

// Pushes what was just copied to or cleared on `screen` out to the display and waits
// until the display has taken it. Called right after every copy or clear of `screen`.
void flush_display();
