#include "search/settings.hpp"

#include <cmath>
#include <limits>

namespace tolvane {

// The heating is made for a temperature that rises until a pass accepts enough, and ends at
// the last finite temperature at the latest. It is refused as a setting, whether or not a
// pass would fall short, when the temperature might not rise: a heating factor of 1 or less
// (NaN included), or a start that is not a finite normal float (at 0, or at a subnormal
// temperature, which a factor just above 1 rounds back to itself, a pass that falls short
// would be followed by the same pass for ever). A normal float times a factor above 1, rounded,
// is always a greater float.
std::optional<std::string> heating_refusal(float start_temperature, float heating_factor) {
  if (!(start_temperature >= std::numeric_limits<float>::min()) || std::isinf(start_temperature)) {
    return "estimate_initial_temperature: a temperatura de partida deve ser um float normal "
           "positivo e finito";
  }
  if (!(heating_factor > 1.0f)) {
    return "estimate_initial_temperature: o fator de aquecimento deve ser maior que 1";
  }
  return std::nullopt;
}

// The levels are made for a temperature that falls to final_temperature. A cooling factor not
// strictly between 0 and 1 is refused as a setting, whether or not a level would run with it:
// at 1 or above the levels never end, and at 0 or below the "temperature" is none. With a
// good factor, levels that would run are refused when they could never end: from an infinite
// temperature (infinity times the factor stays infinite), or towards a final temperature
// below the least normal float (a normal float always shrinks when multiplied by a factor
// below 1 and rounded; below the least normal one the product can round back to itself).
std::optional<std::string> cooling_refusal(float initial_temperature, float final_temperature,
                                           float cooling_factor) {
  if (!(cooling_factor > 0.0f && cooling_factor < 1.0f)) {
    return "anneal: o fator de resfriamento deve estar entre 0 e 1 (exclusive)";
  }
  if (initial_temperature > final_temperature &&
      (std::isinf(initial_temperature) ||
       !(final_temperature >= std::numeric_limits<float>::min()))) {
    return "anneal: a temperatura nunca chegaria a temperatura final (temperatura inicial "
           "infinita, ou final abaixo do menor float normal)";
  }
  return std::nullopt;
}

std::optional<std::string> settings_refusal(const search_settings& settings) {
  if (auto refused = heating_refusal(settings.start_temperature, settings.heating_factor)) {
    return refused;
  }
  return cooling_refusal(settings.start_temperature, settings.final_temperature,
                         settings.cooling_factor);
}

}  // namespace tolvane
