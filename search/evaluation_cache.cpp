/*
 * Prepares and fills the two stores of fo values that the header's inline functions read. Each
 * store must be started before its first lookup, since that sets the sizes and marks the lookups
 * rely on. When cached_evaluate misses, evaluate_into_slot computes the fo and overwrites the
 * slot.
 */
#include "search/evaluation_cache.hpp"

#include <algorithm>

#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// Generations count up from 0: an entry marked with this one was never filled.
constexpr std::int32_t never_filled = -1;

}  // namespace

void start_evaluation_cache(evaluation_cache& cache, std::int32_t pile_count) {
  cache.pile_count = pile_count;
  cache.slot_bits = 0;
  cache.slot_count = 0;
  if (pile_count > 0 && pile_count <= detail::cached_lots) {
    // With 10 piles there is room for 819 slots, and doubling stops at 512 with slot_bits 9; the
    // shift in cached_evaluate needs a power of two.
    const std::int32_t room = std::min(detail::most_slots, detail::cached_lots / pile_count);
    cache.slot_count = 1;
    while (cache.slot_count * 2 <= room) {
      cache.slot_count *= 2;
      ++cache.slot_bits;
    }
  }
  // The rows are cleared as well, so that a lookup compares only values that were written.
  std::fill_n(cache.blends.begin(), cache.slot_count * pile_count, 0);
  cache.filled.fill(false);
}

void start_neighbour_cache(neighbour_cache& neighbours, std::int32_t pile_count) {
  neighbours.on = pile_count <= detail::most_neighbour_piles;
  neighbours.generation = 0;
  neighbours.generation_of.fill(never_filled);
}

std::uint32_t blend_hash(std::span<const std::int32_t> solution) {
  std::uint32_t hash = 0;
  for (std::size_t j = 0; j < solution.size(); ++j) {
    // Counting each pile up from 0 lots gives the same sum as move-by-move updates.
    hash = moved_hash(hash, static_cast<std::int32_t>(j), 0, solution[j]);
  }
  return hash;
}

void detail::restart_generations(neighbour_cache& neighbours) {
  neighbours.generation_of.fill(never_filled);
  // move_to_neighbour increments this to 0 at once, so the cleared entries don't match.
  neighbours.generation = -1;
}

float detail::evaluate_into_slot(evaluation_cache& cache, const blend_instance& instance,
                                 const edition_profile& profile,
                                 std::span<const std::int32_t> blend, std::uint32_t slot,
                                 search_tally& work) {
  const float fo = evaluate_blend(instance, profile, blend);
  ++work.evaluations;
  // Without slots, a blend can be wider than the whole table.
  if (cache.slot_count != 0) {
    std::int32_t* held = cache.blends.data() + std::size_t{slot} * blend.size();
    for (std::size_t j = 0; j < blend.size(); ++j) {
      held[j] = blend[j];
    }
    cache.fo[slot] = fo;
    cache.filled[slot] = true;
  }
  return fo;
}

}  // namespace tolvane
