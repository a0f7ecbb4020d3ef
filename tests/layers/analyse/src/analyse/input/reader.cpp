// Fixture: reading the files uses recording, never the measures.
#include "analyse/measures/measures.h"
#include "recording/trial_data_reader.h"
