// When the start-up refresh check calls a display's refresh irregular: shared by the
// check itself and by the analysis, which names the limits where it flags a session
// whose check found the refresh irregular.
#pragma once

// An interval SD above this, or any single interval more than this share of the mean
// away from it, makes the refresh irregular.
constexpr double REFRESH_IRREGULAR_SD_MS = 0.5;
constexpr double REFRESH_IRREGULAR_SHARE = 0.25;
