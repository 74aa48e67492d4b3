#include "search/anneal.hpp"

#include <algorithm>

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

// For up to this many piles the rule's answers for the current blend fit in one 64-bit
// mask, bit 2 x pile + direction, so a draw is judged without reading the blend.
constexpr std::int32_t piles_in_a_mask = 32;

std::uint64_t allowed_moves_of(std::int32_t pile, std::int32_t lots, std::int32_t capacity) {
  const std::uint64_t removal = anneal_move_allowed(lots, capacity, 0) ? 1U : 0U;
  const std::uint64_t addition = anneal_move_allowed(lots, capacity, 1) ? 2U : 0U;
  return (removal | addition) << (2 * pile);
}

std::uint64_t allowed_moves_of(std::span<const std::int32_t> solution,
                               std::span<const std::int32_t> capacity) {
  std::uint64_t moves = 0;
  for (std::size_t j = 0; j < solution.size(); ++j) {
    moves |= allowed_moves_of(static_cast<std::int32_t>(j), solution[j], capacity[j]);
  }
  return moves;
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
  bool moves_in_mask;
  std::uint64_t allowed_moves;  // when moves_in_mask: the rule's answers for the current blend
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
                   search_state& state, const pile_move& move, std::int32_t entry) {
  if (const float* held = held_neighbour(state.neighbours, entry)) {
    return *held;
  }
  const std::uint32_t hash = moved_hash(state.hash, move.pile, move.old_lots,
                                        state.solution[static_cast<std::size_t>(move.pile)]);
  const float fo =
      cached_evaluate(state.cache, instance, profile, state.solution, hash, state.work);
  hold_neighbour(state.neighbours, entry, fo);
  return fo;
}

// draw_and_apply_move with the annealing's rule, the same draws and the same answers.
pile_move draw_move(const blend_instance& instance, search_state& state) {
  if (!state.moves_in_mask) {
    return draw_and_apply_move(state.solution, instance.capacity, state.piles, anneal_move_allowed);
  }
  for (;;) {
    const std::int32_t direction = random_below(2);
    const std::int32_t pile = random_below(state.piles);
    if (((state.allowed_moves >> (2 * pile + direction)) & 1U) != 0) {
      const std::int32_t lots = state.solution[static_cast<std::size_t>(pile)];
      step_pile(state.solution, pile, direction);
      return {pile, lots};
    }
  }
}

void run_trial(const blend_instance& instance, const edition_profile& profile,
               const anneal_report& report, search_state& state, const metropolis_level& level) {
  const pile_move move = draw_move(instance, state);
  const std::int32_t new_lots = state.solution[static_cast<std::size_t>(move.pile)];
  const std::int32_t entry = neighbour_entry(move.pile, new_lots > move.old_lots);
  const float fo_after = neighbour_fo(instance, profile, state, move, entry);
  const auto delta =
      static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(state.fo));
  if (!metropolis_accepts(delta, level)) {
    state.solution[static_cast<std::size_t>(move.pile)] = move.old_lots;
    return;
  }
  state.hash = moved_hash(state.hash, move.pile, move.old_lots, new_lots);
  if (state.moves_in_mask) {
    state.allowed_moves = (state.allowed_moves & ~(std::uint64_t{3} << (2 * move.pile))) |
                          allowed_moves_of(move.pile, new_lots, instance.capacity[move.pile]);
  }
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
  search_state state;
  state.solution = solution;
  state.piles = bound_of(instance.pile_count);
  state.moves_in_mask = instance.pile_count <= piles_in_a_mask;
  state.allowed_moves = state.moves_in_mask ? allowed_moves_of(solution, instance.capacity) : 0;
  state.best_solution = alloc_int_vector(instance.pile_count);
  start_evaluation_cache(state.cache, instance.pile_count);
  start_neighbour_cache(state.neighbours, instance.pile_count);
  copy_solution(state.best_solution, solution, instance.pile_count);
  state.hash = blend_hash(solution);
  state.fo = cached_evaluate(state.cache, instance, profile, solution, state.hash, state.work);
  state.fo_star = state.fo;

  if (some_pile_can_move(solution, instance.capacity)) {
    float temperature = initial_temperature;
    while (temperature > final_temperature) {
      const metropolis_level level = metropolis_level_at(temperature);
      for (std::int32_t trial = 0; trial < trials_per_temperature; ++trial) {
        run_trial(instance, profile, report, state, level);
      }
      state.work.trials += std::max(trials_per_temperature, 0);
      temperature = static_cast<float>(static_cast<double>(cooling_factor) *
                                       static_cast<double>(temperature));
    }
  }

  copy_solution(solution, state.best_solution, instance.pile_count);
  free_vector(state.best_solution);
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
