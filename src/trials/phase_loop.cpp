// Placeholder until the phase loop runs here.
#include "trials/phase_loop.h"

void run_phases() {}
