// Fixture for the layer check: control may include design.
#include "design/config_file.h"
