// Placeholder until one trial runs here.
#include "trials/trial.h"

TrialOutcome run_trial(int) { return TrialOutcome{true, 0, 0, 0, "INC"}; }
