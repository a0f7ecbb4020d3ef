// The server's timestamp of every press of the space bar and F6, read as Allegro's X11
// driver handles the key event (on whichever thread handles input), without taking the
// event from it: the program's definition of the driver's key handler comes first in
// the link order, notes the press, and passes the event on to the library's own.
#include <dlfcn.h>

#include <allegro.h>
#include <xalleg.h>

#include "common/key_presses.h"
#include "common/monotonic_time.h"

using KeyHandler = void (*)(XKeyEvent *, int);

// Allegro's own handler: the next definition after this program's.
static KeyHandler library_key_handler() {
    static const auto handler =
        reinterpret_cast<KeyHandler>(dlsym(RTLD_NEXT, "_xwin_keyboard_handler"));
    return handler;
}

// The library's handler updates key[]; a key that goes down through it is a press (an
// autorepeat finds it down already). The moment is read before the library runs: the
// event has then been taken from the server.
extern "C" void _xwin_keyboard_handler(XKeyEvent *event, int dga2_hack) {
    const KeyHandler handler = library_key_handler();
    if (handler == nullptr)
        return;
    const int64_t seen_ns = monotonic_ns();
    const bool space_was_down = key[KEY_SPACE] != 0;
    const bool f6_was_down = key[KEY_F6] != 0;
    handler(event, dga2_hack);
    const auto server_ms = static_cast<uint32_t>(event->time);
    if (!space_was_down && key[KEY_SPACE] != 0)
        note_key_press(KEY_SPACE, seen_ns, server_ms);
    if (!f6_was_down && key[KEY_F6] != 0)
        note_key_press(KEY_F6, seen_ns, server_ms);
}
