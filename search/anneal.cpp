#include "search/anneal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "search/annealing.hpp"
#include "search/search_kernel.hpp"

namespace tolvane {
namespace {

// The levels are made for a temperature that falls to final_temperature. A cooling factor not
// strictly between 0 and 1 is refused as a setting, whether or not a level would run with it:
// at 1 or above the levels never end, and at 0 or below the "temperature" is none. With a
// good factor, levels that would run are refused when they could never end: from an infinite
// temperature (infinity times the factor stays infinite), or towards a final temperature
// below the least normal float (a normal float always shrinks when multiplied by a factor
// below 1 and rounded; below the least normal one the product can round back to itself).
void refuse_endless_levels(float initial_temperature, float final_temperature,
                           float cooling_factor) {
  if (!(cooling_factor > 0.0f && cooling_factor < 1.0f)) {
    throw std::invalid_argument(
        "anneal: o fator de resfriamento deve estar entre 0 e 1 (exclusive)");
  }
  if (initial_temperature > final_temperature &&
      (std::isinf(initial_temperature) ||
       !(final_temperature >= std::numeric_limits<float>::min()))) {
    throw std::invalid_argument(
        "anneal: a temperatura nunca chegaria a temperatura final (temperatura inicial "
        "infinita, ou final abaixo do menor float normal)");
  }
}

}  // namespace

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             std::int32_t trials_per_temperature, float final_temperature,
             float initial_temperature, float cooling_factor, const edition_profile& profile,
             const anneal_report& report, search_tally* tally) {
  refuse_endless_levels(initial_temperature, final_temperature, cooling_factor);
  return anneal_with<search_kernel>(instance, solution, trials_per_temperature, final_temperature,
                                    initial_temperature, cooling_factor, profile, report, tally);
}

}  // namespace tolvane
