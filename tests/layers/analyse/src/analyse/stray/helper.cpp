// Fixture: a folder below analyse that has no layer.
#include "common/clock.h"
