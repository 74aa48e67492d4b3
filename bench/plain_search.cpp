// The programs' two search entries written as the plain form of the search
// (tests/support/literal_search.hpp): every draw evaluates the blend before the move afresh,
// every evaluation fills a heap scratch vector of its own, every Metropolis decision computes
// its exponential. Linked in place of search/anneal.cpp and search/temperature.cpp, it makes
// tolvane-band-plain and tolvane-target-plain, whose sessions the benchmark times beside the
// real programs'. The literal form gives the same blend, fo_star, lines and draws as the
// search for the same seed and start, so the plain programs print the same bytes.
//
// The real entries also refuse settings with which the levels or the heating could never end;
// the editions only ever pass their own fixed profiles, which those refusals never meet, so
// the plain programs leave them out.
#include "search/anneal.hpp"
#include "search/temperature.hpp"
#include "testkit/literal_search.hpp"

namespace tolvane {

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             std::int32_t trials_per_temperature, float final_temperature,
             float initial_temperature, float cooling_factor, const edition_profile& profile,
             const anneal_report& report, search_tally* tally) {
  return literal::anneal(instance, solution, trials_per_temperature, final_temperature,
                         initial_temperature, cooling_factor, profile, report, tally);
}

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   float heating_factor, float acceptance_ratio,
                                   std::int32_t probe_trials, const edition_profile& profile,
                                   search_tally* tally) {
  return literal::estimate_initial_temperature(instance, solution, heating_factor, acceptance_ratio,
                                               probe_trials, profile, tally);
}

}  // namespace tolvane
