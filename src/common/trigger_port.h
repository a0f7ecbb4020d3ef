// The EEG trigger port: opening and checking the device a TriggerPort line names (a
// serial trigger box in raw mode 8N1, a parallel port through ppdev, or the dry run that
// sends nothing), writing one raw byte per code, and the thread that writes the 0 when a
// code's pulse is over. Every failure is said in words a lab can act on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "common/experiment_state.h"

// What became of one code.
enum class TriggerStatus {
    none,      // no code was due
    sent,      // the byte went out
    shortened, // it went out, and the next code came while it was still on the lines, so
               // the 0 before that next code ended its pulse early (set by the recorder)
    failed,    // the write failed: the EEG lacks this marker
    logged,    // the dry run: decided and timed, nothing sent
};

// One code's write.
struct TriggerWrite {
    int code = 0;           // 1..255; 0: nothing was due
    int64_t written_ns = 0; // CLOCK_MONOTONIC ns when the write returned (dry run: when it
                            // would have been made); 0 when it failed
    TriggerStatus status = TriggerStatus::none;
    bool cut_previous = false; // the code before was still on the lines: a 0 went first
};

// The calls through which the port reaches its device and waits, in one table so that a
// unit test can stand in for the parallel port's ioctls, fail a write on cue or let the
// reset thread's sleep end when it says (the table holds the real calls unless a test
// has changed it).
struct TriggerPortCalls {
    int (*ioctl)(int fd, unsigned long request, void *argument);
    ssize_t (*write)(int fd, const void *data, size_t size);
    // Sleeps until CLOCK_MONOTONIC reaches `deadline_ns` (clock_nanosleep, TIMER_ABSTIME).
    void (*sleep_until)(int64_t deadline_ns);
};
extern TriggerPortCalls trigger_port_calls;

// The table with every entry the real call.
TriggerPortCalls real_trigger_port_calls();

// Opens and checks `port` for codes with pulses of `pulse_ms` ms (0: the device resets
// itself): a serial device must exist, open for writing, be a terminal and take raw mode
// 8N1 at its rate without flow control (checked by reading the mode back); a parallel
// port must open and take PPCLAIM, and its lines are set to 0; the dry run opens
// nothing. Then starts the reset thread where there is a pulse. Returns ""
// when the port is ready, else the reason, naming the device (for example "Trigger port
// /dev/ttyUSB0 cannot be opened: permission denied; ..."). A port already open is closed
// first. Kind none opens nothing and returns "". A port left open is closed when the
// process exits.
std::string open_trigger_port(const TriggerPort &port, int pulse_ms);

// True between a successful open_trigger_port of a port (any kind but none) and
// close_trigger_port.
bool trigger_port_open();

// Writes `code` (1..255) at once as one raw byte. A code still on the lines gets its 0
// first (cut_previous). The reset thread writes the 0 `pulse_ms` after the write. A
// failed write is said once on standard error for the whole run and the program goes
// on. Returns what happened; with no port open, or a code outside 1..255, nothing
// happens and the status is none.
TriggerWrite send_trigger(int code);

// Waits until the code on the lines has had its 0 (at most its pulse), then stops the
// reset thread, leaves the lines at 0 (a parallel port released), and closes the
// device. Harmless when nothing is open.
void close_trigger_port();

// The run's end, however it came (its last phase, the trial limit, F6, a fatal error):
// sends `run_end_code` (0: none) where any code went out since the open (a run stopped
// before its first code sends none), then closes the port as close_trigger_port does,
// so the lines are left at 0 after a whole pulse of it.
void end_trigger_run(int run_end_code);

// How many writes (codes and 0s) have failed since the port was opened.
int trigger_write_failures();
