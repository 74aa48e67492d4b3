/*
 * Fills a blend instance with made-up grades, capacities and required qualities, all from one
 * generator seeded by the sizes and the variant. The draws go pile by pile, grades before
 * capacity, with the required qualities last, so a draw added early shifts the values after it.
 * The penalty model and demand weight stay out of the seed: both models get the same piles.
 */
#include "testkit/synthetic_instance.hpp"

#include <random>

namespace tolvane {
namespace {

constexpr std::int32_t lot_mass = 50;
constexpr std::int32_t least_capacity = 20;
// The remainder runs 0 to 20, so capacities run 20 to 40.
constexpr std::uint32_t capacity_spread = 21;

// Typical magnitudes of the built-in parameters, repeated for larger instances.
constexpr double typical_quality[] = {68.9, 0.65, 0.011, 0.235, 0.04, 1.5, 8.9};
constexpr std::size_t typical_count = sizeof typical_quality / sizeof typical_quality[0];

// A factor between 0.9 and 1.1, in steps of 0.001.
double spread(std::minstd_rand& draws) {
  return 0.9 + static_cast<double>(draws() % 201) * 0.001;
}

}  // namespace

blend_instance synthetic_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                  tolvane::penalty_model model, float demand_weight) {
  return synthetic_instance(pile_count, parameter_count, model, demand_weight, 0);
}

blend_instance synthetic_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                  tolvane::penalty_model model, float demand_weight,
                                  std::uint32_t variant) {
  std::minstd_rand draws(static_cast<std::uint32_t>(pile_count * 1000 + parameter_count) +
                         variant * 104729u);
  blend_instance instance =
      allocate_instance(pile_count, parameter_count, {model, 0, demand_weight});
  std::int32_t total_capacity = 0;
  for (std::int32_t j = 0; j < pile_count; ++j) {
    for (std::int32_t i = 0; i < parameter_count; ++i) {
      const double typical = typical_quality[static_cast<std::size_t>(i) % typical_count];
      instance.quality[j][i] = static_cast<float>(typical * spread(draws));
    }
    instance.capacity[j] = least_capacity + static_cast<std::int32_t>(draws() % capacity_spread);
    total_capacity += instance.capacity[j];
  }
  for (std::int32_t i = 0; i < parameter_count; ++i) {
    const double typical = typical_quality[static_cast<std::size_t>(i) % typical_count];
    instance.required_quality[i] = static_cast<float>(typical * spread(draws));
    // Limits are computed, not drawn, which keeps the draws alike for both models: a typical 0.65
    // gives 0.6305 to 0.6695.
    if (model == penalty_model::band) {
      instance.lower_limit[i] = static_cast<float>(typical * 0.97);
      instance.upper_limit[i] = static_cast<float>(typical * 1.03);
    }
  }
  instance.lot_mass = lot_mass;
  // The division drops the fraction before the lot mass comes in, so the request is whole lots: a
  // capacity of 101 gives 303 / 5 = 60 lots, or 3000.
  instance.requested_quantity = total_capacity * 3 / 5 * lot_mass;
  return instance;
}

}  // namespace tolvane
