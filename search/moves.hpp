// One-lot moves: the step of a pile, the two searches' rules for when a move is allowed, and
// the draw of a move as both searches make it (a direction, then a pile, drawn again until the
// search's own rule allows the move).
#pragma once

#include <cstdint>
#include <span>

#include "search/random.hpp"

namespace tolvane {

// Adds one lot when direction is 1 and removes one otherwise; the bounds are the caller's.
// The direction is a fair coin: a branch on it would be mispredicted every other move, so the
// step is computed from it, and the empty asm keeps the optimiser, which would otherwise know
// the comparison is 0 or 1, from turning the step back into a branch for what follows from it
// (measured: a fifth to a quarter off a trial of a cooled search).
inline void step_pile(std::span<std::int32_t> solution, std::int32_t pile, std::int32_t direction) {
  std::int32_t one = static_cast<std::int32_t>(direction == 1);
  asm("" : "+r"(one));
  solution[static_cast<std::size_t>(pile)] += 2 * one - 1;
}

// A search's move rule is a type whose allows(lots, capacity, direction) says whether a move
// of one lot in `direction` (1 adds, any other value removes) is allowed from a pile holding
// `lots` of `capacity`.

// The annealing's rule: a lot can be added below capacity and removed above empty.
struct anneal_rule {
  static bool allows(std::int32_t lots, std::int32_t capacity, std::int32_t direction) {
    if (direction == 1) {
      return lots >= 0 && lots < capacity;
    }
    return lots >= 1 && capacity >= lots;
  }
};

// The initial-temperature estimate's rule: only a pile strictly between empty and full moves,
// whichever direction is drawn.
struct probe_rule {
  static bool allows(std::int32_t lots, std::int32_t capacity, std::int32_t /*direction*/) {
    return lots >= 1 && lots < capacity;
  }
};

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

// Whether the rule allows a move of some pile of the blend:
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
