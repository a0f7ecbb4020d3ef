// fatal_stop: the convention for fatal errors, shared by every subsystem.
#include "common/fatal_stop.h"

#include <allegro.h>

#include <cstdlib>

void fatal_stop(const char *text) {
    allegro_message("%s", text);
    allegro_exit();
    exit(0);
}
