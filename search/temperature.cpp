#include "search/temperature.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "search/accelerator.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"

namespace tolvane {
namespace {

// The estimate's own rule: only a pile strictly between empty and full moves, whichever
// direction is drawn.
struct probe_rule {
  static bool allows(std::int32_t lots, std::int32_t capacity, std::int32_t /*direction*/) {
    return lots >= 1 && lots < capacity;
  }
};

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

float heated(float temperature, float heating_factor) {
  return static_cast<float>(static_cast<double>(heating_factor) * static_cast<double>(temperature));
}

// One pass: draw a move by the estimate's rule, get the fo of the moved blend, decide by the
// Metropolis rule, and undo the move, probe_trials times; returns how many were accepted.
// Every trial starts from the same blend, so fo_before is one value for the whole estimate;
// the accelerator holds it and compares the moved blend's fo with it.
std::int32_t run_probe_pass(const blend_instance& instance, std::span<std::int32_t> solution,
                            search_accelerator<probe_rule>& accelerator, float temperature,
                            std::int32_t probe_trials) {
  const draw_bound piles = bound_of(instance.pile_count);
  const metropolis_level level = metropolis_level_at(temperature);
  std::int32_t accepted = 0;
  for (std::int32_t trial = 0; trial < probe_trials; ++trial) {
    const pile_move move = draw_move(solution, piles, move_allowed(accelerator));
    moved_fo(accelerator, move);
    if (lowers_fo(accelerator) || metropolis_takes(accelerator, level, uniform_step_drawn())) {
      ++accepted;
    }
    undo_move(solution, move);
    move_undone(accelerator, move);
  }
  return accepted;
}

}  // namespace

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   float heating_factor, float acceptance_ratio,
                                   std::int32_t probe_trials, const edition_profile& profile,
                                   search_tally* tally) {
  refuse_endless_heating(profile.start_temperature, heating_factor);
  float temperature = profile.start_temperature;
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  if (probe_trials <= 0 || !some_move_allowed<probe_rule>(solution, instance.capacity)) {
    return temperature;
  }
  const double enough = static_cast<double>(probe_trials) * static_cast<double>(acceptance_ratio);
  search_accelerator<probe_rule> accelerator;
  start_accelerator(accelerator, instance, profile, solution);
  std::int64_t trials = 0;
  for (;;) {
    const std::int32_t accepted =
        run_probe_pass(instance, solution, accelerator, temperature, probe_trials);
    trials += probe_trials;
    if (static_cast<double>(accepted) >= enough) {
      break;
    }
    // A ratio that is never met would heat past the largest float: the last finite
    // temperature is the answer then.
    const float hotter = heated(temperature, heating_factor);
    if (!std::isfinite(hotter)) {
      break;
    }
    temperature = hotter;
  }
  if (tally != nullptr) {
    tally->trials += trials;
    tally->evaluations += accelerator.work.evaluations;
  }
  return temperature;
}

}  // namespace tolvane
