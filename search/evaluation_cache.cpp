#include "search/evaluation_cache.hpp"

#include <algorithm>
#include <limits>

#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// 1024 slots: far more than the blends a cool search comes back to, and small enough to
// stay in the processor's nearest caches for the built-in instance.
constexpr std::uint32_t slot_count = 1U << detail::slot_bits;
// No search ever looks up a blend with every pile at -1: no pile of it can move.
constexpr std::int32_t empty_mark = -1;

// An odd 32-bit number that looks random, different for every pile.
std::uint32_t weight_of(std::int32_t pile) {
  std::uint64_t x = static_cast<std::uint64_t>(pile) + 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(x ^ (x >> 31U)) | 1U;
}

}  // namespace

evaluation_cache make_evaluation_cache(std::int32_t pile_count) {
  evaluation_cache cache;
  cache.pile_count = pile_count;
  cache.weights = alloc_int_vector(pile_count);
  for (std::int32_t j = 0; j < pile_count; ++j) {
    cache.weights[j] = static_cast<std::int32_t>(weight_of(j));
  }
  cache.blends = alloc_int_vector(static_cast<std::int32_t>(slot_count) * pile_count);
  cache.fo = alloc_float_vector(static_cast<std::int32_t>(slot_count));
  std::fill(cache.blends.view().begin(), cache.blends.view().end(), empty_mark);
  return cache;
}

void free_evaluation_cache(evaluation_cache& cache) {
  free_vector(cache.weights);
  free_vector(cache.blends);
  free_vector(cache.fo);
}

std::uint32_t blend_hash(const evaluation_cache& cache, std::span<const std::int32_t> solution) {
  std::uint32_t hash = 0;
  for (std::int32_t j = 0; j < cache.pile_count; ++j) {
    hash = moved_hash(cache, hash, j, 0, solution[static_cast<std::size_t>(j)]);
  }
  return hash;
}

neighbour_cache make_neighbour_cache(std::int32_t pile_count) {
  neighbour_cache neighbours;
  neighbours.fo = alloc_float_vector(2 * pile_count);
  neighbours.generation_of = alloc_int_vector(2 * pile_count);
  std::fill(neighbours.generation_of.view().begin(), neighbours.generation_of.view().end(),
            empty_mark);
  return neighbours;
}

void free_neighbour_cache(neighbour_cache& neighbours) {
  free_vector(neighbours.fo);
  free_vector(neighbours.generation_of);
}

void move_to_neighbour(neighbour_cache& neighbours, std::int32_t entry, float left_fo) {
  // Generations count up from 0 and entries never filled hold -1; before the count could
  // wrap, every entry is forgotten and the count starts again.
  if (neighbours.generation == std::numeric_limits<std::int32_t>::max()) {
    std::fill(neighbours.generation_of.view().begin(), neighbours.generation_of.view().end(),
              empty_mark);
    neighbours.generation = -1;
  }
  ++neighbours.generation;
  hold_neighbour(neighbours, entry ^ 1, left_fo);
}

float detail::evaluate_into_slot(evaluation_cache& cache, const blend_instance& instance,
                                 const edition_profile& profile,
                                 std::span<const std::int32_t> blend, std::uint32_t slot,
                                 search_tally& work) {
  const float fo = evaluate_blend(instance, profile, blend);
  ++work.evaluations;
  std::int32_t* held = cache.blends.data.get() + std::size_t{slot} * blend.size();
  for (std::size_t j = 0; j < blend.size(); ++j) {
    held[j] = blend[j];
  }
  cache.fo[static_cast<std::int32_t>(slot)] = fo;
  return fo;
}

}  // namespace tolvane
