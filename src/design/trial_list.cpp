// Placeholder until the trial lists are built here.
#include "design/trial_list.h"

void build_trial_list(int) {}
