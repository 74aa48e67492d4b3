// The fo bounds of the blends one move away from a search's current blend, filled as the
// moves are tried and forgotten as soon as the current blend changes. Once a search cools,
// its current blend stays put for long stretches and nearly every trial finds its bounds
// here at the cost of one comparison. Fixed storage; off for an instance of more than
// most_neighbour_piles piles.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "search/fo_bounds.hpp"

namespace tolvane {

namespace detail {

inline constexpr std::int32_t most_neighbour_piles = 256;

}  // namespace detail

struct neighbour_cache {
  bool on;
  std::int32_t generation;
  // entry 2 x pile + 1: one lot added to pile; 2 x pile: one removed
  std::array<fo_bounds, 2 * detail::most_neighbour_piles> fo;
  // the generation of the current blend each entry was filled in; -1 for never
  std::array<std::int32_t, 2 * detail::most_neighbour_piles> generation_of;
};

inline void start_neighbour_cache(neighbour_cache& neighbours, std::int32_t pile_count) {
  neighbours.on = pile_count <= detail::most_neighbour_piles;
  neighbours.generation = 0;
  neighbours.generation_of.fill(-1);
}

inline std::int32_t neighbour_entry(std::int32_t pile, bool added) {
  return 2 * pile + (added ? 1 : 0);
}

// The held bounds of the neighbour, or nullptr.
inline const fo_bounds* held_neighbour(const neighbour_cache& neighbours, std::int32_t entry) {
  if (!neighbours.on) {
    return nullptr;
  }
  const auto index = static_cast<std::size_t>(entry);
  return neighbours.generation_of[index] == neighbours.generation ? &neighbours.fo[index] : nullptr;
}
inline fo_bounds* held_neighbour(neighbour_cache& neighbours, std::int32_t entry) {
  return const_cast<fo_bounds*>(held_neighbour(std::as_const(neighbours), entry));
}

inline void hold_neighbour(neighbour_cache& neighbours, std::int32_t entry, fo_bounds fo) {
  if (neighbours.on) {
    const auto index = static_cast<std::size_t>(entry);
    neighbours.fo[index] = fo;
    neighbours.generation_of[index] = neighbours.generation;
  }
}

// The current blend moved to its neighbour through `entry`: the blend it left, of bounds
// `left`, is the one neighbour known at once.
inline void move_to_neighbour(neighbour_cache& neighbours, std::int32_t entry, fo_bounds left) {
  if (!neighbours.on) {
    return;
  }
  if (neighbours.generation == std::numeric_limits<std::int32_t>::max()) {
    // Every entry forgotten before the count could wrap.
    neighbours.generation_of.fill(-1);
    neighbours.generation = -1;
  }
  ++neighbours.generation;
  hold_neighbour(neighbours, entry ^ 1, left);
}

}  // namespace tolvane
