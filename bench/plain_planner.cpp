// The planner with the plain form of the search in place of the search: the yardstick of the
// whole-session benchmark. These definitions take the place of the search's own (defined in
// the executable, they are found before the library's); everything else is the programs' code.
#include "search/anneal.hpp"
#include "search/reference/plain_search.hpp"
#include "search/temperature.hpp"

namespace tolvane {

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   float heating_factor, float acceptance_ratio,
                                   std::int32_t probe_trials, const edition_profile& profile,
                                   search_tally* tally) {
  return plain::estimate_initial_temperature(instance, solution, heating_factor, acceptance_ratio,
                                             probe_trials, profile, tally);
}

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             std::int32_t trials_per_temperature, float final_temperature,
             float initial_temperature, float cooling_factor, const edition_profile& profile,
             const anneal_report& report, search_tally* tally) {
  return plain::anneal(instance, solution, trials_per_temperature, final_temperature,
                       initial_temperature, cooling_factor, profile, report, tally);
}

}  // namespace tolvane
