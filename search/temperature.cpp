#include "search/temperature.hpp"

#include <cmath>

#include "model/evaluation.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"

namespace tolvane {
namespace {

// The estimate's own rule: only a pile strictly between empty and full moves, whichever
// direction is drawn.
bool probe_move_allowed(std::int32_t lots, std::int32_t capacity, std::int32_t /*direction*/) {
  return lots >= 1 && lots < capacity;
}

bool some_pile_can_probe(std::span<const std::int32_t> solution,
                         std::span<const std::int32_t> capacity) {
  for (std::size_t j = 0; j < solution.size(); ++j) {
    if (probe_move_allowed(solution[j], capacity[j], 1)) {
      return true;
    }
  }
  return false;
}

// One pass: every move is judged and undone; returns how many were accepted. The solution
// is the same before every trial, so `fo_before` is one value for the whole pass.
std::int32_t run_probe_pass(const blend_instance& instance, const edition_profile& profile,
                            std::span<std::int32_t> solution, float fo_before, float temperature,
                            std::int32_t probe_trials) {
  std::int32_t accepted = 0;
  for (std::int32_t trial = 0; trial < probe_trials; ++trial) {
    const pile_move move = draw_and_apply_move(solution, instance.capacity, probe_move_allowed);
    const float fo_after = evaluate_blend(instance, profile, solution);
    const auto delta =
        static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(fo_before));
    if (metropolis_accepts(delta, temperature)) {
      ++accepted;
    }
    solution[static_cast<std::size_t>(move.pile)] = move.old_lots;
  }
  return accepted;
}

}  // namespace

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   float heating_factor, float acceptance_ratio,
                                   std::int32_t probe_trials, const edition_profile& profile) {
  float temperature = profile.start_temperature;
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  if (probe_trials <= 0 || !some_pile_can_probe(solution, instance.capacity)) {
    return temperature;
  }
  const double enough = static_cast<double>(probe_trials) * static_cast<double>(acceptance_ratio);
  const float fo_before = evaluate_blend(instance, profile, solution);
  for (;;) {
    const std::int32_t accepted =
        run_probe_pass(instance, profile, solution, fo_before, temperature, probe_trials);
    if (static_cast<double>(accepted) >= enough) {
      return temperature;
    }
    const auto hotter =
        static_cast<float>(static_cast<double>(heating_factor) * static_cast<double>(temperature));
    if (!std::isfinite(hotter)) {
      return temperature;
    }
    temperature = hotter;
  }
}

}  // namespace tolvane
