// Made-up instances of the limits model, of any size, for the search's tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "model/limits.hpp"

namespace tolvane {

struct limits_family {
  std::int32_t pile_count = 10;
  std::int32_t parameter_count = 4;
  std::uint32_t seed = 1;
  // Whether a compliant blend exists: with false, two parameters are drawn as complements of
  // each other and their limits cross, so no blend meets both (parameter_count >= 2).
  bool in_spec_possible = true;
  // The last parameter as each pile's moisture, and the mass on a dry basis.
  bool moisture = false;
  std::int64_t least_capacity = 5;  // lots a pile holds, drawn between the two
  std::int64_t most_capacity = 40;
  // A haulage cost of 1 - 4 per t on every pile and a demand weight of 5 per t, as a mine's own
  // costs run, in place of the small ones; the piles, the limits and the window are the same.
  bool haulage_costs = false;
};

// A made-up instance from a generator of its own (the program's is left alone), the same for
// the same family every time: grades spread around typical ore values, 10-t lots, a few piles
// with a least take above one lot, a few with a most below their capacity (one of 0 past six
// piles), costs on every third pile, and limits around the averages of a drawn reference blend
// within its rules, so that some but not all piles meet each limit; the mass window is that
// blend's mass -10 % .. +10 %, and the request its mass (haulage_costs changes the costs and the
// demand weight alone, from draws of their own). `reference`, when given, receives
// that blend (compliant when in_spec_possible).
limits_instance make_limits_family(const limits_family& family,
                                   std::vector<std::int64_t>* reference = nullptr);

}  // namespace tolvane
