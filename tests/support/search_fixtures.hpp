// Small blending problems whose objective landscape is known in advance, and a way to see how
// far a search advanced the random generator. Shared by the tests of both searches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/instance.hpp"
#include "search/random.hpp"

namespace tolvane::fixtures {

struct fixture_pile {
  std::int32_t capacity;
  float quality;
};

// One quality parameter. The target model reads `required`; the band model `lower`/`upper`.
// The mass weight is 0 unless the test sets it.
struct fixture_recipe {
  std::vector<fixture_pile> piles;
  tolvane::penalty_model penalty_model = penalty_model::target;
  float required = 0.0f;
  float lower = 0.0f;
  float upper = 0.0f;
  std::int32_t lot_mass = 50;
  std::int32_t requested_quantity = 0;
  float demand_weight = 0.0f;
};

inline blend_instance build_fixture(const fixture_recipe& recipe) {
  const auto pile_count = static_cast<std::int32_t>(recipe.piles.size());
  blend_instance instance = allocate_instance(pile_count, 1,
                                              {.penalty_model = recipe.penalty_model,
                                               .requested_quantity = recipe.requested_quantity,
                                               .demand_weight = recipe.demand_weight});
  instance.required_quality[0] = recipe.required;
  if (recipe.penalty_model == penalty_model::band) {
    instance.lower_limit[0] = recipe.lower;
    instance.upper_limit[0] = recipe.upper;
  }
  for (std::int32_t j = 0; j < pile_count; ++j) {
    instance.quality[j][0] = recipe.piles[static_cast<std::size_t>(j)].quality;
    instance.capacity[j] = recipe.piles[static_cast<std::size_t>(j)].capacity;
  }
  instance.lot_mass = recipe.lot_mass;
  return instance;
}

// The recipe with the mass's distance from the request weighed by `demand_weight`.
inline fixture_recipe weighted(fixture_recipe recipe, float demand_weight) {
  recipe.demand_weight = demand_weight;
  return recipe;
}

// fo is 0 for every blend, the empty one included: quality 0 against a target of 0 and no
// weight on the mass. Every move has a delta of exactly 0.
inline fixture_recipe flat_landscape(const std::vector<std::int32_t>& capacities) {
  fixture_recipe recipe;
  for (const std::int32_t capacity : capacities) {
    recipe.piles.push_back({capacity, 0.0f});
  }
  return recipe;
}

// One pile of 10 lots of mass 1 and a request of 5: at 5 lots fo is 0, and a move either way
// costs exactly the mass weight.
inline fixture_recipe single_pile_at_request() {
  fixture_recipe recipe;
  recipe.piles = {{10, 0.0f}};
  recipe.lot_mass = 1;
  recipe.requested_quantity = 5;
  return recipe;
}

// A request far above what the piles hold, with quality 0 on target: with a mass weight of 1
// every added lot lowers fo by 50 and every removed one raises it by 50. The best blend is
// every pile full.
inline fixture_recipe request_beyond_capacity(const std::vector<std::int32_t>& capacities) {
  fixture_recipe recipe = flat_landscape(capacities);
  recipe.requested_quantity = 1000000;
  return recipe;
}

// Band model, limits 1 and 10: the band charges its whole width just inside the lower
// limit and almost nothing at it. From 18 lots of quality 0 and 1 lot of quality 20 (average
// 20/19, fo about 8500) every one-lot move lowers fo: adding quality 0 or removing quality 20
// reaches the lower limit, removing quality 0 or adding quality 20 moves up the band.
inline fixture_recipe just_inside_lower_limit() {
  fixture_recipe recipe;
  recipe.piles = {{30, 0.0f}, {5, 20.0f}};
  recipe.penalty_model = penalty_model::band;
  recipe.lower = 1.0f;
  recipe.upper = 10.0f;
  return recipe;
}
inline const std::vector<std::int32_t> just_inside_lower_limit_blend = {18, 1};

// How many generator steps `action` takes when the generator starts from `seed`, or -1 when
// it is more than `limit`. Both kinds of draw advance the one generator by one step, so the
// long-range draws that follow the action show where it stopped.
template <typename Action>
std::int64_t generator_steps(std::uint32_t seed, Action action, std::int64_t limit) {
  constexpr std::int32_t wide = std::numeric_limits<std::int32_t>::max();
  constexpr std::size_t window = 3;
  seed_generator(seed);
  action();
  std::vector<std::int32_t> after;
  for (std::size_t i = 0; i < window; ++i) {
    after.push_back(random_below(wide));
  }
  seed_generator(seed);
  std::vector<std::int32_t> sequence;
  for (std::int64_t i = 0; i < limit + static_cast<std::int64_t>(window); ++i) {
    sequence.push_back(random_below(wide));
  }
  for (std::size_t start = 0; start + window <= sequence.size(); ++start) {
    if (std::equal(after.begin(), after.end(), sequence.begin() + static_cast<long>(start))) {
      return static_cast<std::int64_t>(start);
    }
  }
  return -1;
}

}  // namespace tolvane::fixtures
