// One-lot moves as both searches draw them: a direction, then a pile, drawn again until the
// search's own rule allows the move.
#pragma once

#include <cstdint>
#include <span>

#include "search/random.hpp"

namespace tolvane {

// A move applied to the current blend: the pile went from old_lots to new_lots.
struct pile_move {
  std::int32_t pile;
  std::int32_t old_lots;
  std::int32_t new_lots;
};

// Draws a direction, then a pile, until `allowed(pile, direction)` holds for the current
// blend, applies that move and returns it. The caller makes sure some draw can succeed.
// `piles` is bound_of(solution.size()), worked out once by the caller.
template <typename Allowed>
pile_move draw_move(std::span<std::int32_t> solution, const draw_bound& piles, Allowed allowed) {
  for (;;) {
    const std::int32_t direction = random_below(2);
    const std::int32_t pile = random_below(piles);
    if (allowed(pile, direction)) {
      const auto index = static_cast<std::size_t>(pile);
      const std::int32_t old_lots = solution[index];
      step_pile(solution, pile, direction);
      return {pile, old_lots, solution[index]};
    }
  }
}

// Sets the pile back to the lots it held before the move.
inline void undo_move(std::span<std::int32_t> solution, const pile_move& move) {
  solution[static_cast<std::size_t>(move.pile)] = move.old_lots;
}

// A search's move rule is a type whose allows(lots, capacity, direction) says whether a move
// of one lot in `direction` (1 adds, any other value removes) is allowed from a pile holding
// `lots` of `capacity`. Whether it allows a move of some pile of the blend:
template <typename Rule>
bool some_move_allowed(std::span<const std::int32_t> solution,
                       std::span<const std::int32_t> capacity) {
  for (std::size_t j = 0; j < solution.size(); ++j) {
    if (Rule::allows(solution[j], capacity[j], 1) || Rule::allows(solution[j], capacity[j], 0)) {
      return true;
    }
  }
  return false;
}

}  // namespace tolvane
