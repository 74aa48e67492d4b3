// The programs' two search entries written as the plain form of the search
// (testkit/literal_search.hpp): every draw evaluates the blend before the move afresh, every
// evaluation fills a heap scratch vector of its own, every Metropolis decision computes its
// exponential. Linked in place of search/anneal.cpp and search/temperature.cpp, it makes
// tolvane-band-plain and tolvane-target-plain, whose sessions the benchmark times beside the
// real programs'. The literal form gives the same blend, fo_star, lines and draws as the
// search for the same seed and start, so the plain programs print the same bytes.
//
// The real entries also refuse settings with which the levels or the heating could never end;
// the editions only ever pass their own fixed settings, which those refusals never meet, so
// the plain programs leave them out.
#include "search/anneal.hpp"
#include "search/temperature.hpp"
#include "testkit/literal_search.hpp"

namespace tolvane {

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             float initial_temperature, const search_settings& settings, const anneal_hooks& hooks,
             search_tally* tally) {
  return literal::anneal(instance, solution, initial_temperature, settings, hooks, tally);
}

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   const search_settings& settings, search_tally* tally) {
  return literal::estimate_initial_temperature(instance, solution, settings, tally);
}

}  // namespace tolvane
