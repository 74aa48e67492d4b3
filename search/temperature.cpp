/*
 * Turns a refusal of the heating settings into an exception, and otherwise leaves the whole
 * estimate to the shared template.
 */
#include "search/temperature.hpp"

#include <stdexcept>

#include "search/algorithm.hpp"
#include "search/search_kernel.hpp"

namespace tolvane {

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   const search_settings& settings, search_tally* tally) {
  // Must precede the heating: a factor of 1 would keep a start of 10 at 10 for ever. Cooling
  // settings are not checked here.
  if (const auto refused = heating_refusal(settings.start_temperature, settings.heating_factor)) {
    throw std::invalid_argument(*refused);
  }
  return estimate_with<search_kernel>(instance, solution, settings, tally);
}

}  // namespace tolvane
