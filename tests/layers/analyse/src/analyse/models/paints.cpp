// Fixture: a model draws nothing and reads no file.
#include "analyse/input/subject_data.h"
#include "analyse/output/output_file.h"
#include "analyse/report/drawing.h"
