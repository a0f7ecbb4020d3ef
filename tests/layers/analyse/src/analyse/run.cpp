// Fixture: the run may include every analysis folder below it.
#include "analyse/bids/bids_dataset.h"
#include "analyse/report/plots.h"
#include "analyse/models/fit.h"
