/*
 * Builds the built-in blending problem in two steps: allocate_instance sizes the storage and
 * copies the objective, then build_instance copies the constant tables into it and sets the lot
 * mass. The penalty model decides whether the limit vectors are obtained at all, so code that
 * touches them has to sit behind the same test. free_instance gives the storage back when the
 * instance is no longer needed.
 */
#include "model/instance.hpp"

namespace tolvane {
namespace {

constexpr std::int32_t builtin_piles = 6;
constexpr std::int32_t builtin_parameters = 7;
constexpr std::int32_t builtin_lot_mass = 50;

constexpr float builtin_quality[builtin_piles][builtin_parameters] = {
    {68.8f, 0.8f, 0.01f, 0.22f, 0.037f, 0.0f, 8.8f},
    {69.02f, 0.53f, 0.011f, 0.24f, 0.04f, 0.0f, 9.2f},
    {69.04f, 0.6f, 0.012f, 0.23f, 0.052f, 0.0f, 9.4f},
    {68.63f, 0.83f, 0.011f, 0.25f, 0.04f, 0.0f, 8.5f},
    {68.86f, 0.76f, 0.01f, 0.24f, 0.039f, 0.0f, 8.9f},
    {69.04f, 0.53f, 0.01f, 0.23f, 0.029f, 0.0f, 8.4f},
};
constexpr float builtin_required[builtin_parameters] = {68.5f, 0.65f, 0.01f, 0.25f,
                                                        0.05f, 0.0f,  7.0f};
// In the sixth parameter both limits and every pile's quality are 0, so its band term is 0 for any
// blend.
constexpr float builtin_lower[builtin_parameters] = {68.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr float builtin_upper[builtin_parameters] = {70.0f, 0.8f, 0.017f, 0.4f, 0.09f, 0.0f, 8.5f};
// Counted in lots: the six add up to 200, a mass of 10000 at 50 per lot, which is above both
// requests, 6130 and 6100.
constexpr std::int32_t builtin_capacity[builtin_piles] = {40, 40, 30, 20, 40, 30};

}  // namespace

// Leaves lot_mass at 0, so a caller that fills the instance itself must set it along with the
// tables.
blend_instance allocate_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                 const blend_objective& objective) {
  blend_instance instance;
  instance.pile_count = pile_count;
  instance.parameter_count = parameter_count;
  instance.penalty_model = objective.penalty_model;
  instance.requested_quantity = objective.requested_quantity;
  instance.demand_weight = objective.demand_weight;
  instance.required_quality = alloc_float_vector(parameter_count);
  if (objective.penalty_model == penalty_model::band) {
    instance.lower_limit = alloc_float_vector(parameter_count);
    instance.upper_limit = alloc_float_vector(parameter_count);
  }
  instance.quality = alloc_float_matrix(pile_count, parameter_count);
  instance.capacity = alloc_int_vector(pile_count);
  return instance;
}

blend_instance build_instance(const blend_objective& objective) {
  blend_instance instance = allocate_instance(builtin_piles, builtin_parameters, objective);
  const bool band = objective.penalty_model == penalty_model::band;
  for (std::int32_t i = 0; i < builtin_parameters; ++i) {
    instance.required_quality[i] = builtin_required[i];
    // The same test as in allocate_instance; without it the target model would write into limit
    // vectors that were never obtained.
    if (band) {
      instance.lower_limit[i] = builtin_lower[i];
      instance.upper_limit[i] = builtin_upper[i];
    }
  }
  for (std::int32_t j = 0; j < builtin_piles; ++j) {
    for (std::int32_t i = 0; i < builtin_parameters; ++i) {
      instance.quality[j][i] = builtin_quality[j][i];
    }
    instance.capacity[j] = builtin_capacity[j];
  }
  instance.lot_mass = builtin_lot_mass;
  return instance;
}

// Passing the result to build_instance gives an instance scored in the same way.
blend_objective objective_of(const blend_instance& instance) {
  return {.penalty_model = instance.penalty_model,
          .requested_quantity = instance.requested_quantity,
          .demand_weight = instance.demand_weight};
}

// The counts keep their values although the storage behind them is gone, so the instance must not
// be evaluated afterwards.
void free_instance(blend_instance& instance) {
  free_float_matrix(instance.quality);
  free_vector(instance.capacity);
  free_vector(instance.required_quality);
  free_vector(instance.lower_limit);
  free_vector(instance.upper_limit);
}

}  // namespace tolvane
