#include "search/temperature.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "search/annealing.hpp"
#include "search/search_kernel.hpp"

namespace tolvane {
namespace {

// The heating is made for a temperature that rises until a pass accepts enough, and ends at
// the last finite temperature at the latest. It is refused as a setting, whether or not a
// pass would fall short, when the temperature might not rise: a heating factor of 1 or less
// (NaN included), or a start that is not a finite normal float (at 0, or at a subnormal
// temperature, which a factor just above 1 rounds back to itself, a pass that falls short
// would be followed by the same pass for ever). A normal float times a factor above 1, rounded,
// is always a greater float.
void refuse_endless_heating(float start_temperature, float heating_factor) {
  if (!(start_temperature >= std::numeric_limits<float>::min()) || std::isinf(start_temperature)) {
    throw std::invalid_argument(
        "estimate_initial_temperature: a temperatura de partida deve ser um float normal "
        "positivo e finito");
  }
  if (!(heating_factor > 1.0f)) {
    throw std::invalid_argument(
        "estimate_initial_temperature: o fator de aquecimento deve ser maior que 1");
  }
}

}  // namespace

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   float heating_factor, float acceptance_ratio,
                                   std::int32_t probe_trials, const edition_profile& profile,
                                   search_tally* tally) {
  refuse_endless_heating(profile.start_temperature, heating_factor);
  return estimate_with<search_kernel>(instance, solution, heating_factor, acceptance_ratio,
                                      probe_trials, profile, tally);
}

}  // namespace tolvane
