// Program entry: takes no arguments and runs the experiment; start reading
// run_experiment() in run_sequence.cpp.
#include <allegro.h>

#include "common/secure_environment.h"
#include "control/control.h"

// The environment is made safe before any library call: the program may hold the right
// to raise its priority (file capabilities) that its user does not.
int main() {
    secure_the_environment(started_in_secure_execution());
    return run_experiment();
}
END_OF_MAIN()
