// Program entry: takes no arguments and runs the experiment; start reading
// run_experiment() in run_sequence.cpp.
#include <allegro.h>

#include "control/control.h"

int main() {
    return run_experiment();
}
END_OF_MAIN()
