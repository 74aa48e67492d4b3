// The blending problem: its piles, its references and its objective; the built-in one.
#pragma once

#include <cstdint>

#include "model/storage.hpp"

namespace tolvane {

// How the evaluation scores a parameter: distance from its required value, or position
// against a lower and an upper limit.
enum class penalty_model { target, band };

// What a blend is scored against besides its quality references: how each parameter is
// scored, the mass asked for and the weight of the mass's distance from it.
struct blend_objective {
  tolvane::penalty_model penalty_model;
  std::int32_t requested_quantity;
  float demand_weight;
};

// The first edition's: distance from the targets, a heavy mass weight, a request of 122.6 lots.
inline constexpr blend_objective target_objective{
    .penalty_model = penalty_model::target,
    .requested_quantity = 6130,
    .demand_weight = 10000.0f,
};

// The second edition's: lower and upper quality limits, a light mass weight.
inline constexpr blend_objective band_objective{
    .penalty_model = penalty_model::band,
    .requested_quantity = 6100,
    .demand_weight = 10.0f,
};

// The problem a search works on, whole: the piles, the references and the objective, which the
// evaluation takes from here alone; read-only once built. The limits exist only in the band
// model (their count is 0 otherwise).
struct blend_instance {
  std::int32_t pile_count = 0;
  std::int32_t parameter_count = 0;
  float_matrix quality;  // pile_count rows of parameter_count qualities
  int_vector capacity;
  float_vector required_quality;
  float_vector lower_limit;
  float_vector upper_limit;
  std::int32_t lot_mass = 0;
  tolvane::penalty_model penalty_model = penalty_model::target;
  std::int32_t requested_quantity = 0;
  float demand_weight = 0.0f;
};

// Obtains the storage of an instance of the given size, in the order the built-in one
// needs it (required quality, the limits in the band model, the quality matrix, the
// capacities), unfilled; the objective is the given one with the model's limits.
blend_instance allocate_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                 const blend_objective& objective);

// The built-in problem of six piles and seven parameters, scored by the given objective.
blend_instance build_instance(const blend_objective& objective);

// The objective the instance holds.
blend_objective objective_of(const blend_instance& instance);

void free_instance(blend_instance& instance);

}  // namespace tolvane
