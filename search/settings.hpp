// How a search runs: the estimate of its initial temperature and its cooling, apart from the
// problem it searches. The search owns the rule of which settings it takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

struct search_settings {
  std::int32_t probe_trials;            // trials in each pass of the estimate
  float start_temperature;              // the first temperature the estimate tries
  float heating_factor;                 // the estimate's factor after a pass that falls short
  float acceptance_ratio;               // the share of accepted trials that ends the estimate
  std::int32_t trials_per_temperature;  // annealing trials at each temperature
  float final_temperature;              // the annealing goes on while strictly above it
  float cooling_factor;                 // the factor after each temperature's trials
};

// The first edition's: a long search, cooling slowly over many trials.
inline constexpr search_settings target_search{
    .probe_trials = 500,
    .start_temperature = 10.0f,
    .heating_factor = 2.0f,
    .acceptance_ratio = 0.9f,
    .trials_per_temperature = 5000,
    .final_temperature = 0.001f,
    .cooling_factor = 0.98f,
};

// The second edition's.
inline constexpr search_settings band_search{
    .probe_trials = 500,
    .start_temperature = 10.0f,
    .heating_factor = 5.0f,
    .acceptance_ratio = 0.95f,
    .trials_per_temperature = 500,
    .final_temperature = 0.001f,
    .cooling_factor = 0.99f,
};

// Why the estimate refuses to heat from `start_temperature` by `heating_factor`: the heating
// might never end. Nothing when it takes them.
std::optional<std::string> heating_refusal(float start_temperature, float heating_factor);

// Why the annealing refuses to cool from `initial_temperature` by `cooling_factor` towards
// `final_temperature`: a factor that is no cooling, or levels that would run and never end.
// Nothing when it takes them.
std::optional<std::string> cooling_refusal(float initial_temperature, float final_temperature,
                                           float cooling_factor);

// Why the search refuses these settings, whatever the blend: the estimate's heating, or the
// annealing's cooling from the start temperature. Nothing when it takes them.
std::optional<std::string> settings_refusal(const search_settings& settings);

}  // namespace tolvane
