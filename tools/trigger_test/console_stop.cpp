// fatal_stop for the console wiring test: the configuration reader it shares with torvex
// can stop the program, which here means the message on standard error and status 1
// (no window, no library to shut down; the port is closed as at the run's end).
#include <cstdio>
#include <cstdlib>

#include "common/fatal_stop.h"
#include "common/trigger_port.h"

void fatal_stop(const char *text) {
    close_trigger_port();
    fprintf(stderr, "%s\n", text);
    exit(1);
}
