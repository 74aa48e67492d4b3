// Recent evaluations of one search call, keyed by the whole blend. evaluate_blend is a pure
// function of the blend, so a value found here is exactly the value a fresh evaluation would
// give: the cache saves time and never changes a result. At low temperatures the search
// circles a handful of blends and nearly every trial finds its value here.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "model/storage.hpp"
#include "search/tally.hpp"

namespace tolvane {

// A direct-mapped table: each slot holds one blend and its fo. The blend's hash, the sum over
// the piles of lots x weight of the pile (modulo 2^32), is kept up to date by the search move
// by move, so a lookup costs one multiplication and a comparison of pile_count entries.
struct evaluation_cache {
  std::int32_t pile_count = 0;
  int_vector weights;  // pile_count odd numbers spread over the 32 bits, one per pile
  int_vector blends;   // slot_count rows of pile_count lots; an empty row holds -1 everywhere
  float_vector fo;
};

// Obtained through the storage helpers, so running out of memory ends the program with
// their message.
evaluation_cache make_evaluation_cache(std::int32_t pile_count);
void free_evaluation_cache(evaluation_cache& cache);

namespace detail {

inline constexpr std::uint32_t slot_bits = 10;

// Evaluates the blend and stores it, with its fo, over whatever held the slot.
float evaluate_into_slot(evaluation_cache& cache, const blend_instance& instance,
                         const edition_profile& profile, std::span<const std::int32_t> blend,
                         std::uint32_t slot, search_tally& work);

}  // namespace detail

std::uint32_t blend_hash(const evaluation_cache& cache, std::span<const std::int32_t> solution);

// The hash after one pile went from old_lots to new_lots.
inline std::uint32_t moved_hash(const evaluation_cache& cache, std::uint32_t hash,
                                std::int32_t pile, std::int32_t old_lots, std::int32_t new_lots) {
  const auto change = static_cast<std::uint32_t>(new_lots) - static_cast<std::uint32_t>(old_lots);
  return hash + change * static_cast<std::uint32_t>(cache.weights[pile]);
}

// fo of the blend whose hash is given: from the cache when it holds the blend, otherwise
// from evaluate_blend (counted in work.evaluations), then kept in the cache.
inline float cached_evaluate(evaluation_cache& cache, const blend_instance& instance,
                             const edition_profile& profile, std::span<const std::int32_t> solution,
                             std::uint32_t hash, search_tally& work) {
  // The top bits of a multiplication by the golden ratio spread neighbouring hashes apart.
  const std::uint32_t slot = (hash * 0x9e3779b9U) >> (32U - detail::slot_bits);
  const auto width = static_cast<std::size_t>(cache.pile_count);
  const std::int32_t* held = cache.blends.data.get() + std::size_t{slot} * width;
  // Every entry is compared, with no early exit: cheaper than a branch per pile.
  std::uint32_t differ = width == 0 ? 1U : 0U;
  for (std::size_t j = 0; j < width; ++j) {
    differ |= static_cast<std::uint32_t>(held[j] ^ solution[j]);
  }
  if (differ != 0) {
    return detail::evaluate_into_slot(cache, instance, profile, solution.first(width), slot, work);
  }
  return cache.fo[static_cast<std::int32_t>(slot)];
}

// The fo of the blends one move away from a search's current blend, filled as the moves are
// tried and forgotten as soon as the current blend changes. Once a search cools, its current
// blend stays put for long stretches and every trial finds its value here at the cost of
// one comparison.
struct neighbour_cache {
  float_vector fo;           // entry 2 x pile + 1: one lot added to pile; 2 x pile: one removed
  int_vector generation_of;  // the generation of the current blend each entry was filled in
  std::int32_t generation = 0;
};

neighbour_cache make_neighbour_cache(std::int32_t pile_count);
void free_neighbour_cache(neighbour_cache& neighbours);

inline std::int32_t neighbour_entry(std::int32_t pile, bool added) {
  return 2 * pile + (added ? 1 : 0);
}

// The held fo of the neighbour, or nullptr.
inline const float* held_neighbour(const neighbour_cache& neighbours, std::int32_t entry) {
  return neighbours.generation_of[entry] == neighbours.generation ? &neighbours.fo[entry] : nullptr;
}

inline void hold_neighbour(neighbour_cache& neighbours, std::int32_t entry, float fo) {
  neighbours.fo[entry] = fo;
  neighbours.generation_of[entry] = neighbours.generation;
}

// The current blend moved to its neighbour through `entry`: the blend it left, of fo
// `left_fo`, is the one neighbour known at once.
void move_to_neighbour(neighbour_cache& neighbours, std::int32_t entry, float left_fo);

}  // namespace tolvane
