// Immediate X11 input handling and display flushing (see platform_sync.h): the only
// code in the program that knows X11. It works through what Allegro's X11 driver
// exports (the _xwin record, its lock and its input and flush routines), always under
// that driver's own lock, and does nothing on any other driver.
#include "common/platform_sync.h"

#if TORVEX_PLATFORM_SYNC

#include <allegro.h>
#include <xalleg.h>

#include "common/x_present.h"

// True while Allegro runs on its X11 system driver. The display connection itself is
// checked under the lock, since allegro_exit() closes it.
static bool x11_driver_in_use() {
    return system_driver != nullptr && system_driver->id == SYSTEM_XWINDOWS;
}

// Reads whatever the X server has already sent without a round trip to it; only when
// an event is waiting does the driver's own handler run (it also syncs with the
// server and hands each key event to the keyboard driver, which updates key[]). The
// program's own connection is served too (a repaint after an exposure).
void process_pending_input() {
    if (!x11_driver_in_use())
        return;
    XLOCK();
    if (_xwin.display != nullptr && XEventsQueued(_xwin.display, QueuedAfterReading) > 0)
        _xwin_handle_input();
    XUNLOCK();
    present_service();
}

// The driver handles input only under its lock: taking the lock waits for a pass in
// progress on the background thread.
void wait_for_input_handling() {
    if (!x11_driver_in_use())
        return;
    XLOCK();
    XUNLOCK();
}

// Drawing on `screen` has already converted the touched lines into the driver's
// XImage and queued the image request in Xlib's output buffer; XSync sends it and
// returns once the server has processed it, so the frame is on the display.
void flush_display() {
    if (!x11_driver_in_use())
        return;
    XLOCK();
    if (_xwin.display != nullptr)
        XSync(_xwin.display, False);
    XUNLOCK();
}

#else // Built without the main-thread calls: Allegro's background thread does it all.

void process_pending_input() {}

void wait_for_input_handling() {}

void flush_display() {}

#endif
