// The body of the program: the order of the whole run, from start-up to the exit
// status.
#include "control/control.h"

int run_experiment() {
    start_up();
    end_experiment();
    return 0;
}
