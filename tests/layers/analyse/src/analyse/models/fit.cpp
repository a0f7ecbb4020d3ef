// Fixture: a model may include the measures, design and common; its own folder too.
#include "analyse/measures/measures.h"
#include "analyse/models/fit.h"
#include "design/config_file.h"
