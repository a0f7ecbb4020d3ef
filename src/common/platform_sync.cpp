// Immediate X11 input handling and display flushing (see platform_sync.h).
#include "common/platform_sync.h"

void process_pending_input() {}

void flush_display() {}
