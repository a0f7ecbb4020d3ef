// The minimiser behind every fit: NLopt's BOBYQA in a box of bounded parameters, from
// several seeded starting points, each parameter searched on a unit interval (scale
// parameters on the log scale) so that one step size suits them all.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analyse/models/models.h"

namespace models {

struct BoxMinimum {
    std::vector<double> x;      // natural units
    std::vector<bool> at_bound; // per parameter: on (or within a millionth of) a bound
    double value = 0;           // the lowest value found
    int starts = 0;
    int starts_at_best = 0; // local searches that ended within BEST_TOLERANCE of `value`
};

// Minimises f over the box of `parameters`' bounds from `starts` local searches: the
// first from the middle of the box, the others from points drawn with `seed`. Ties go to
// the earlier start. f must be finite inside the box.
BoxMinimum minimise_in_box(const std::function<double(const double *)> &f,
                           const std::vector<ParameterTraits> &parameters, int starts,
                           std::uint64_t seed);

// One local search from `start` (natural units, within the box) polished as the best
// start of minimise_in_box is: for a minimum that moved a little since the last search.
BoxMinimum minimise_from(const std::function<double(const double *)> &f,
                         const std::vector<ParameterTraits> &parameters,
                         const std::vector<double> &start);

} // namespace models
