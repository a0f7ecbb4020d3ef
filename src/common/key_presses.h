// Presses of the space bar and F6 as the program's input handling took them, each with
// the X server's own timestamp: the queue the events file drains, the press a response
// window takes its time from, and the rule that picks a press's time.
#pragma once

#include <cstdint>
#include <vector>

// One press: the key going down, autorepeat left out.
struct PressRecord {
    int scancode;     // KEY_SPACE or KEY_F6
    int64_t seen_ns;  // CLOCK_MONOTONIC when the program's input handling took the press
    int64_t stamp_ms; // the server's timestamp on CLOCK_MONOTONIC, whole ms; -1 when unusable
    int64_t time_ns;  // the press's time as the program takes it (press_time_ns)
};

// The press's time on CLOCK_MONOTONIC, ns. The server's stamp says the press came
// within [stamp_ms, stamp_ms + span). The input handling takes an event 0.05 to 0.6 ms
// after the server stamped it while nothing holds it up, so the press also lies within
// [seen - 0.6 ms, seen - 0.05 ms]; the middle of what the two leave open is taken, within
// 0.28 ms of the press whenever the event came through in that time. Taken later than
// that after the stamp's span had ended (the input handling held up): the middle of the
// span, within half of it. Taken sooner after the stamp's start than 0.05 ms: the middle
// of the stamp's start .. the moment seen. Whatever the delay, the time stays within the
// stamp's span. (The middle of [stamp, seen] alone puts a press taken soon after its
// stamp early: by a quarter of a millisecond on average when taken at once.) Without a
// usable stamp (stamp_ms -1), or one that the moment seen contradicts, the moment seen.
int64_t press_time_ns(int64_t seen_ns, int64_t stamp_ms, int64_t stamp_span_ns);

// The server's 32-bit millisecond time of an event taken at `seen_ns`, widened to the
// whole CLOCK_MONOTONIC milliseconds. Returns -1 when it cannot be on this machine's
// monotonic clock: later than the moment it was seen, or more than two seconds before
// it (a display server on another machine, or one counting on another clock).
int64_t widen_server_time(uint32_t server_ms, int64_t seen_ns);

// How long a server timestamp's millisecond may span on this machine: one millisecond,
// plus the lag of the coarse monotonic clock where the X server would read that one
// (it does when the coarse clock ticks at least every millisecond).
int64_t server_stamp_span_ns();

// Adds a press taken by the input handling at `seen_ns` with the server time
// `server_ms`. Called by the X input handling (on whichever thread handles input).
void note_key_press(int scancode, int64_t seen_ns, uint32_t server_ms);

// The presses noted since the last call, oldest first, and forgets them.
std::vector<PressRecord> take_key_presses();

// The most recent press of `scancode` (whether taken yet or not) into `press`; false when
// the key has not been pressed since start-up or the input handling notes no presses.
bool newest_press(int scancode, PressRecord *press);
