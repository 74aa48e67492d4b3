// The built-in blending problem and the two edition profiles.
#pragma once

#include <cstdint>

#include "model/storage.hpp"

namespace tolvane {

// How the evaluation scores a parameter: distance from its required value, or position
// against a lower and an upper limit.
enum class penalty_model { target, band };

// Every constant and switch in which the two editions differ.
struct edition_profile {
  tolvane::penalty_model penalty_model;
  std::int32_t requested_quantity;
  float demand_weight;
  std::int32_t probe_trials;
  float start_temperature;
  float heating_factor;
  float acceptance_ratio;
  std::int32_t trials_per_temperature;
  float final_temperature;
  float cooling_factor;
  bool report_progress;
  bool report_inside_search;
};

// tolvane-target: distance from the targets, a heavy mass weight, a long search that
// prints its progress.
inline constexpr edition_profile target_edition{
    .penalty_model = penalty_model::target,
    .requested_quantity = 6130,
    .demand_weight = 10000.0f,
    .probe_trials = 500,
    .start_temperature = 10.0f,
    .heating_factor = 2.0f,
    .acceptance_ratio = 0.9f,
    .trials_per_temperature = 5000,
    .final_temperature = 0.001f,
    .cooling_factor = 0.98f,
    .report_progress = true,
    .report_inside_search = true,
};

// tolvane-band: lower and upper quality limits, a light mass weight, a silent search.
inline constexpr edition_profile band_edition{
    .penalty_model = penalty_model::band,
    .requested_quantity = 6100,
    .demand_weight = 10.0f,
    .probe_trials = 500,
    .start_temperature = 10.0f,
    .heating_factor = 5.0f,
    .acceptance_ratio = 0.95f,
    .trials_per_temperature = 500,
    .final_temperature = 0.001f,
    .cooling_factor = 0.99f,
    .report_progress = false,
    .report_inside_search = false,
};

// The editions' earlier names, kept while code written against them is brought over.
inline constexpr const edition_profile& first_edition = target_edition;
inline constexpr const edition_profile& second_edition = band_edition;

// The problem an edition works on; read-only once built. The limits exist only in the
// band model (their count is 0 otherwise).
struct blend_instance {
  std::int32_t pile_count = 0;
  std::int32_t parameter_count = 0;
  float_matrix quality;  // pile_count rows of parameter_count qualities
  int_vector capacity;
  float_vector required_quality;
  float_vector lower_limit;
  float_vector upper_limit;
  std::int32_t lot_mass = 0;
  std::int32_t requested_quantity = 0;
};

// Obtains the storage of an instance of the given size, in the order the built-in one
// needs it (required quality, the limits in the band model, the quality matrix, the
// capacities), unfilled.
blend_instance allocate_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                 penalty_model model);

// The built-in problem of the edition.
blend_instance build_instance(const edition_profile& profile);

void free_instance(blend_instance& instance);

}  // namespace tolvane
