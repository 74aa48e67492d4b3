#include "search/temperature.hpp"

#include <cmath>

#include "search/evaluation_cache.hpp"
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

// The blend every trial of the estimate starts from, with its hash and fo. It is the same
// before every trial, so `fo_before` is one value for the whole estimate, and the moved
// blends are the few neighbours of this one: after the first pass the cache holds them all.
struct probe_base {
  std::span<std::int32_t> solution;
  std::uint32_t hash;
  float fo_before;
};

// One pass: every move is judged and undone; returns how many were accepted.
std::int32_t run_probe_pass(const blend_instance& instance, const edition_profile& profile,
                            const probe_base& base, evaluation_cache& cache, float temperature,
                            std::int32_t probe_trials, search_tally& work) {
  const std::span<std::int32_t> solution = base.solution;
  const draw_bound piles = bound_of(instance.pile_count);
  const metropolis_level level = metropolis_level_at(temperature);
  std::int32_t accepted = 0;
  for (std::int32_t trial = 0; trial < probe_trials; ++trial) {
    const pile_move move =
        draw_and_apply_move(solution, instance.capacity, piles, probe_move_allowed);
    ++work.trials;
    const std::uint32_t hash = moved_hash(base.hash, move.pile, move.old_lots,
                                          solution[static_cast<std::size_t>(move.pile)]);
    const float fo_after = cached_evaluate(cache, instance, profile, solution, hash, work);
    const float fo_before = base.fo_before;
    const auto delta =
        static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(fo_before));
    if (metropolis_accepts(delta, level)) {
      ++accepted;
    }
    solution[static_cast<std::size_t>(move.pile)] = move.old_lots;
  }
  return accepted;
}

}  // namespace

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   float heating_factor, float acceptance_ratio,
                                   std::int32_t probe_trials, const edition_profile& profile,
                                   search_tally* tally) {
  float temperature = profile.start_temperature;
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  if (probe_trials <= 0 || !some_pile_can_probe(solution, instance.capacity)) {
    return temperature;
  }
  const double enough = static_cast<double>(probe_trials) * static_cast<double>(acceptance_ratio);
  evaluation_cache cache;
  start_evaluation_cache(cache, instance.pile_count);
  search_tally work;
  const std::uint32_t hash = blend_hash(solution);
  const probe_base base{solution, hash,
                        cached_evaluate(cache, instance, profile, solution, hash, work)};
  for (;;) {
    const std::int32_t accepted =
        run_probe_pass(instance, profile, base, cache, temperature, probe_trials, work);
    const auto hotter =
        static_cast<float>(static_cast<double>(heating_factor) * static_cast<double>(temperature));
    if (static_cast<double>(accepted) >= enough || !std::isfinite(hotter)) {
      break;
    }
    temperature = hotter;
  }
  if (tally != nullptr) {
    tally->trials += work.trials;
    tally->evaluations += work.evaluations;
  }
  return temperature;
}

}  // namespace tolvane
