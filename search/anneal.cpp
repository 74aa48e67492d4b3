#include "search/anneal.hpp"

#include "model/storage.hpp"
#include "search/evaluation_cache.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"
#include "search/random.hpp"

namespace tolvane {
namespace {

// The annealing's own rule: a lot can be added below capacity and removed above empty.
bool anneal_move_allowed(std::int32_t lots, std::int32_t capacity, std::int32_t direction) {
  if (direction == 1) {
    return lots >= 0 && lots < capacity;
  }
  return lots >= 1 && capacity >= lots;
}

bool some_pile_can_move(std::span<const std::int32_t> solution,
                        std::span<const std::int32_t> capacity) {
  for (std::size_t j = 0; j < solution.size(); ++j) {
    if (anneal_move_allowed(solution[j], capacity[j], 1) ||
        anneal_move_allowed(solution[j], capacity[j], 0)) {
      return true;
    }
  }
  return false;
}

// The current blend and the best one, apart. `fo` is always the fresh evaluation of the
// current blend (never a carried sum of deltas, which drifts over millions of moves), so
// fo_star is exactly the fo of best_solution. `hash` follows the current blend move by move.
struct search_state {
  std::span<std::int32_t> solution;
  draw_bound piles;
  int_vector best_solution;
  evaluation_cache cache;
  neighbour_cache neighbours;
  std::uint32_t hash;
  float fo;
  float fo_star;
  search_tally work;
};

// fo of the moved blend: a neighbour already tried from the current blend, else a recent
// blend, else a fresh evaluation.
float neighbour_fo(const blend_instance& instance, const edition_profile& profile,
                   search_state& state, std::uint32_t moved_hash, std::int32_t entry) {
  if (const float* held = held_neighbour(state.neighbours, entry)) {
    return *held;
  }
  const float fo =
      cached_evaluate(state.cache, instance, profile, state.solution, moved_hash, state.work);
  hold_neighbour(state.neighbours, entry, fo);
  return fo;
}

void run_trial(const blend_instance& instance, const edition_profile& profile,
               const anneal_report& report, search_state& state, const metropolis_level& level) {
  const pile_move move =
      draw_and_apply_move(state.solution, instance.capacity, state.piles, anneal_move_allowed);
  ++state.work.trials;
  const std::int32_t new_lots = state.solution[static_cast<std::size_t>(move.pile)];
  const std::int32_t entry = neighbour_entry(move.pile, new_lots > move.old_lots);
  const std::uint32_t hash_after =
      moved_hash(state.cache, state.hash, move.pile, move.old_lots, new_lots);
  const float fo_after = neighbour_fo(instance, profile, state, hash_after, entry);
  const auto delta =
      static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(state.fo));
  if (!metropolis_accepts(delta, level)) {
    state.solution[static_cast<std::size_t>(move.pile)] = move.old_lots;
    return;
  }
  state.hash = hash_after;
  move_to_neighbour(state.neighbours, entry, state.fo);
  state.fo = fo_after;
  // Only an improving move can set a new best, and only a strictly lower one: a tie keeps
  // the earlier best.
  if (delta < 0.0f && state.fo < state.fo_star) {
    state.fo_star = state.fo;
    copy_solution(state.best_solution, state.solution, instance.pile_count);
    if (profile.report_progress && report.new_best) {
      report.new_best(state.fo_star);
    }
  }
}

}  // namespace

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             std::int32_t trials_per_temperature, float final_temperature,
             float initial_temperature, float cooling_factor, const edition_profile& profile,
             const anneal_report& report, search_tally* tally) {
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  search_state state{solution,
                     bound_of(instance.pile_count),
                     alloc_int_vector(instance.pile_count),
                     make_evaluation_cache(instance.pile_count),
                     make_neighbour_cache(instance.pile_count),
                     0,
                     0.0f,
                     0.0f,
                     {}};
  copy_solution(state.best_solution, solution, instance.pile_count);
  state.hash = blend_hash(state.cache, solution);
  state.fo = cached_evaluate(state.cache, instance, profile, solution, state.hash, state.work);
  state.fo_star = state.fo;

  if (some_pile_can_move(solution, instance.capacity)) {
    float temperature = initial_temperature;
    while (temperature > final_temperature) {
      const metropolis_level level = metropolis_level_at(temperature);
      for (std::int32_t trial = 0; trial < trials_per_temperature; ++trial) {
        run_trial(instance, profile, report, state, level);
      }
      temperature = static_cast<float>(static_cast<double>(cooling_factor) *
                                       static_cast<double>(temperature));
    }
  }

  copy_solution(solution, state.best_solution, instance.pile_count);
  free_vector(state.best_solution);
  free_evaluation_cache(state.cache);
  free_neighbour_cache(state.neighbours);
  if (tally != nullptr) {
    tally->trials += state.work.trials;
    tally->evaluations += state.work.evaluations;
  }
  if (profile.report_inside_search && report.best_found) {
    report.best_found(solution);
  }
  return state.fo_star;
}

}  // namespace tolvane
