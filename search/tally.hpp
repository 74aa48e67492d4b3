// What a search call did, for measurement.
#pragma once

#include <cstdint>

namespace tolvane {

// Trials run, and blends evaluated afresh: a value the search already held is no evaluation.
struct search_tally {
  std::int64_t trials = 0;
  std::int64_t evaluations = 0;
};

}  // namespace tolvane
