// Fixture: the report may draw what the models give; it knows nothing of BIDS.
#include "analyse/bids/bids_dataset.h"
#include "analyse/models/fit.h"
#include "analyse/output/text_utf8.h"
