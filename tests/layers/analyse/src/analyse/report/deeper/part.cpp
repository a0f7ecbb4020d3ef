// Fixture: a folder nested below a layer is not that layer.
#include "analyse/report/drawing.h"
