// Fixture: the BIDS export shares the tables' column descriptions.
#include "analyse/tables/column_docs.h"
