// The minimiser behind every fit: NLopt's BOBYQA in a box of bounded parameters, from
// several seeded starting points, each parameter searched on a unit interval (scale
// parameters on the log scale) so that one step size suits them all; and the same steps
// on search coordinates of the caller's own (the group fit's, scaled by its prior).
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

// A box of search coordinates, lower and upper per coordinate.
struct SearchBox {
    std::vector<double> lower, upper;
};

// Minimises g (over search coordinates) within `box`: a local search from each of
// `starts`, stopped coarsely, the best polished; its x in search coordinates, at_bound
// within a millionth of the box's width. Ties go to the earlier start. The steps of
// minimise_in_box, for a search on coordinates of the caller's own.
BoxMinimum minimise_from_points(const std::function<double(const double *)> &g,
                                const SearchBox &box,
                                const std::vector<std::vector<double>> &starts,
                                double initial_step);

// minimise_in_box's starting points for `starts` and `seed`, in natural units.
std::vector<std::vector<double>> seeded_starts(const std::vector<ParameterTraits> &parameters,
                                               int starts, std::uint64_t seed);

} // namespace models
