// Fixture: the experiment does not include the analysis program.
#include "analyse/input/subject_data.h"
