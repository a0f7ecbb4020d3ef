// What a recovery scatter plot shows: one parameter of one model, true against recovered
// per simulated subject. Plain data, so the program's run can fill it without cairo.
#pragma once

#include <string>
#include <vector>

struct RecoveryPoint {
    double truth, recovered; // natural units
    bool at_bound = false;   // the fit sits on a bound: drawn with a mark of its own
};

struct RecoveryScatter {
    std::string model, parameter;
    bool log_scale = false; // drawn on logarithmic axes (a positive scale parameter)
    double correlation = 0; // r of true and recovered on that scale, shown in the title
    double r_low = 0, r_high = 0; // r's 95 % interval, shown below the title (NaN: none)
    std::vector<RecoveryPoint> points;
};
