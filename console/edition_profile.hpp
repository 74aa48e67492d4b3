// The two editions, each a named composition of the records it is made of: the objective the
// built-in problem is scored by, how its search runs, and which of the search's lines the
// dialogue shows.
#pragma once

#include "console/lines.hpp"
#include "model/instance.hpp"
#include "search/settings.hpp"

namespace tolvane {

struct edition_profile {
  blend_objective objective;
  search_settings search;
  print_switches print;
};

// tolvane-target: distance from the targets, a heavy mass weight, a long search that
// prints its progress.
inline constexpr edition_profile target_edition{
    .objective = target_objective,
    .search = target_search,
    .print = {.report_progress = true, .report_inside_search = true},
};

// tolvane-band: lower and upper quality limits, a light mass weight, a silent search.
inline constexpr edition_profile band_edition{
    .objective = band_objective,
    .search = band_search,
    .print = {.report_progress = false, .report_inside_search = false},
};

}  // namespace tolvane
