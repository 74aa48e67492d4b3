// Random walks of one-lot moves within the capacities, for the tests that hold a form of the
// bounds against evaluate_blend at every blend of a walk.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "model/instance.hpp"

namespace tolvane::fixtures {

// Every pile at half its capacity.
inline std::vector<std::int32_t> half_stock(const blend_instance& instance) {
  std::vector<std::int32_t> solution(static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    solution[static_cast<std::size_t>(j)] = instance.capacity[j] / 2;
  }
  return solution;
}

// `moves` random moves of `walker`, which has pile_count(), allows(pile, step),
// keep(pile, step) and neighbours_hold(), the check made at every blend on the way.
template <typename Walker>
::testing::AssertionResult random_walk(Walker& walker, std::mt19937& draws, std::int32_t moves) {
  for (std::int32_t n = 0; n < moves; ++n) {
    ::testing::AssertionResult result = walker.neighbours_hold();
    if (!result) {
      return result << " after " << n << " moves";
    }
    const auto piles = static_cast<std::uint32_t>(walker.pile_count());
    std::int32_t pile = 0;
    std::int32_t step = 0;
    do {
      pile = static_cast<std::int32_t>(draws() % piles);
      step = draws() % 2 == 0 ? -1 : 1;
    } while (!walker.allows(pile, step));
    walker.keep(pile, step);
  }
  return walker.neighbours_hold();
}

}  // namespace tolvane::fixtures
