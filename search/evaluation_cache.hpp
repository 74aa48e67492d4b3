// The pieces behind the search accelerator (search/accelerator.hpp): a hash of the blend kept
// move by move, a table of recent blends keyed by it, and the fo of the current blend's
// neighbours. evaluate_blend is a pure function of the blend, so a value found here is
// exactly the value a fresh evaluation would give: they save time and never change a result.
//
// Both live in storage of a fixed size: an instance too wide for them is searched with fewer
// slots, or none.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "model/instance.hpp"
#include "search/tally.hpp"

namespace tolvane {

namespace detail {

// Lots the slots of the cache hold in all (32 KiB), and the most slots there are.
inline constexpr std::int32_t cached_lots = 8192;
inline constexpr std::int32_t most_slots = 1024;
// The most piles whose neighbours the neighbour cache holds.
inline constexpr std::int32_t most_neighbour_piles = 64;
// The most piles whose hash weights are kept in a table rather than worked out when needed.
inline constexpr std::int32_t most_weighted_piles = 256;

// An odd 32-bit number that looks random, different for every pile.
constexpr std::uint32_t mixed_weight(std::int32_t pile) {
  std::uint64_t x = static_cast<std::uint64_t>(pile) + 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(x ^ (x >> 31U)) | 1U;
}

constexpr std::array<std::uint32_t, most_weighted_piles> weight_table() {
  std::array<std::uint32_t, most_weighted_piles> weights{};
  for (std::int32_t pile = 0; pile < most_weighted_piles; ++pile) {
    weights[static_cast<std::size_t>(pile)] = mixed_weight(pile);
  }
  return weights;
}

inline constexpr std::array<std::uint32_t, most_weighted_piles> pile_weights = weight_table();

inline std::uint32_t pile_weight(std::int32_t pile) {
  return pile < most_weighted_piles ? pile_weights[static_cast<std::size_t>(pile)]
                                    : mixed_weight(pile);
}

}  // namespace detail

// A direct-mapped table: each slot holds one blend and its fo. The blend's hash, the sum over
// the piles of lots x weight of the pile (modulo 2^32), is kept up to date by the search move
// by move, so a lookup costs one multiplication and a comparison of pile_count entries.
struct evaluation_cache {
  std::int32_t pile_count;
  std::uint32_t slot_bits;  // slot_count = 2^slot_bits
  std::int32_t slot_count;  // 0 when even one slot would not fit: every lookup evaluates
  std::array<std::int32_t, detail::cached_lots> blends;
  std::array<float, detail::most_slots> fo;
  // Whether the slot holds a blend: a slot never filled matches no blend whatever its rows
  // hold, so no lookup reads an fo that was never stored.
  std::array<bool, detail::most_slots> filled;
};

// Empties the cache and sizes its slots for blends of pile_count piles.
void start_evaluation_cache(evaluation_cache& cache, std::int32_t pile_count);

namespace detail {

// Evaluates the blend and, when the cache has slots, stores it with its fo over whatever
// held the slot.
float evaluate_into_slot(evaluation_cache& cache, const blend_instance& instance,
                         const edition_profile& profile, std::span<const std::int32_t> blend,
                         std::uint32_t slot, search_tally& work);

}  // namespace detail

std::uint32_t blend_hash(std::span<const std::int32_t> solution);

// The hash after one pile went from old_lots to new_lots.
inline std::uint32_t moved_hash(std::uint32_t hash, std::int32_t pile, std::int32_t old_lots,
                                std::int32_t new_lots) {
  const auto change = static_cast<std::uint32_t>(new_lots) - static_cast<std::uint32_t>(old_lots);
  return hash + change * detail::pile_weight(pile);
}

// fo of the blend whose hash is given: from the cache when it holds the blend, otherwise
// from evaluate_blend (counted in work.evaluations), then kept in the cache.
inline float cached_evaluate(evaluation_cache& cache, const blend_instance& instance,
                             const edition_profile& profile, std::span<const std::int32_t> solution,
                             std::uint32_t hash, search_tally& work) {
  // The top bits of a multiplication by the golden ratio spread neighbouring hashes apart.
  const auto slot =
      static_cast<std::uint32_t>((std::uint64_t{hash * 0x9e3779b9U} << cache.slot_bits) >> 32U);
  const auto width = static_cast<std::size_t>(cache.pile_count);
  const std::int32_t* held = cache.blends.data() + std::size_t{slot} * width;
  // Every entry is compared, with no early exit: cheaper than a branch per pile. Without
  // slots nothing is held, and nothing is read.
  const std::size_t compared = cache.slot_count == 0 ? 0 : width;
  std::uint32_t differ = 0;
  for (std::size_t j = 0; j < compared; ++j) {
    differ |= static_cast<std::uint32_t>(held[j] ^ solution[j]);
  }
  if (!cache.filled[slot] || differ != 0) {
    return detail::evaluate_into_slot(cache, instance, profile, solution.first(width), slot, work);
  }
  return cache.fo[slot];
}

// The fo of the blends one move away from a search's current blend, filled as the moves are
// tried and forgotten as soon as the current blend changes. Once a search cools, its current
// blend stays put for long stretches and every trial finds its value here at the cost of
// one comparison. Off for an instance of more than most_neighbour_piles piles.
struct neighbour_cache {
  bool on;
  std::int32_t generation;
  // entry 2 x pile + 1: one lot added to pile; 2 x pile: one removed
  std::array<float, 2 * detail::most_neighbour_piles> fo;
  // the generation of the current blend each entry was filled in
  std::array<std::int32_t, 2 * detail::most_neighbour_piles> generation_of;
};

void start_neighbour_cache(neighbour_cache& neighbours, std::int32_t pile_count);

inline std::int32_t neighbour_entry(std::int32_t pile, bool added) {
  return 2 * pile + (added ? 1 : 0);
}

// The held fo of the neighbour, or nullptr.
inline const float* held_neighbour(const neighbour_cache& neighbours, std::int32_t entry) {
  if (!neighbours.on) {
    return nullptr;
  }
  const auto index = static_cast<std::size_t>(entry);
  return neighbours.generation_of[index] == neighbours.generation ? &neighbours.fo[index] : nullptr;
}

inline void hold_neighbour(neighbour_cache& neighbours, std::int32_t entry, float fo) {
  if (neighbours.on) {
    const auto index = static_cast<std::size_t>(entry);
    neighbours.fo[index] = fo;
    neighbours.generation_of[index] = neighbours.generation;
  }
}

namespace detail {

// Forgets every entry and starts the generations again, before their count could wrap.
void restart_generations(neighbour_cache& neighbours);

}  // namespace detail

// The current blend moved to its neighbour through `entry`: the blend it left, of fo
// `left_fo`, is the one neighbour known at once.
inline void move_to_neighbour(neighbour_cache& neighbours, std::int32_t entry, float left_fo) {
  if (!neighbours.on) {
    return;
  }
  if (neighbours.generation == std::numeric_limits<std::int32_t>::max()) {
    detail::restart_generations(neighbours);
  }
  ++neighbours.generation;
  hold_neighbour(neighbours, entry ^ 1, left_fo);
}

}  // namespace tolvane
