// Fixture for the layer check: a design file that includes program control.
#include "control/control.h"
