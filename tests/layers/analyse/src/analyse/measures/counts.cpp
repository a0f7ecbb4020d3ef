// Fixture: the measures stand below the tables and the run.
#include "analyse/analyse_run.h"
#include "analyse/input/subject_data.h"
#include "analyse/tables/tables.h"
