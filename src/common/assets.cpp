// Storage for the loaded assets declared in assets.h; zero until start-up fills it.
#include "common/assets.h"

Assets assets;
