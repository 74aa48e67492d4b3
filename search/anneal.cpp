/*
 * Runs the annealing template with one kernel fixed at compile time, once the cooling schedule has
 * been checked.
 */
#include "search/anneal.hpp"

#include <stdexcept>

#include "search/algorithm.hpp"
#include "search/search_kernel.hpp"

namespace tolvane {

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             float initial_temperature, const search_settings& settings, const anneal_hooks& hooks,
             search_tally* tally) {
  // anneal_with has no such check: at a factor of 1, a temperature of 5 stays 5 and never falls to
  // a final 1. Refusing here leaves `solution` untouched.
  if (const auto refused = cooling_refusal(initial_temperature, settings.final_temperature,
                                           settings.cooling_factor)) {
    throw std::invalid_argument(*refused);
  }
  return anneal_with<search_kernel>(instance, solution, initial_temperature, settings, hooks,
                                    tally);
}

}  // namespace tolvane
