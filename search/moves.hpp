// One-lot moves as both searches draw them: a direction, then a pile, drawn again until the
// search's own rule allows the move.
#pragma once

#include <cstdint>
#include <span>

#include "search/random.hpp"

namespace tolvane {

struct pile_move {
  std::int32_t pile;
  std::int32_t old_lots;
};

// Draws until `allowed(lots, capacity, direction)` holds, applies that move and returns it.
// The caller makes sure some draw can succeed. `piles` is bound_of(solution.size()), worked
// out once by the caller.
template <typename Rule>
pile_move draw_and_apply_move(std::span<std::int32_t> solution,
                              std::span<const std::int32_t> capacity, const draw_bound& piles,
                              Rule allowed) {
  for (;;) {
    const std::int32_t direction = random_below(2);
    const std::int32_t pile = random_below(piles);
    const auto index = static_cast<std::size_t>(pile);
    const std::int32_t lots = solution[index];
    if (allowed(lots, capacity[index], direction)) {
      step_pile(solution, pile, direction);
      return {pile, lots};
    }
  }
}

template <typename Rule>
pile_move draw_and_apply_move(std::span<std::int32_t> solution,
                              std::span<const std::int32_t> capacity, Rule allowed) {
  return draw_and_apply_move(solution, capacity,
                             bound_of(static_cast<std::int32_t>(solution.size())), allowed);
}

}  // namespace tolvane
