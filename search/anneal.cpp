#include "search/anneal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/storage.hpp"
#include "search/accelerator.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"
#include "search/random.hpp"

namespace tolvane {
namespace {

// The annealing's own rule: a lot can be added below capacity and removed above empty.
struct anneal_rule {
  static bool allows(std::int32_t lots, std::int32_t capacity, std::int32_t direction) {
    if (direction == 1) {
      return lots >= 0 && lots < capacity;
    }
    return lots >= 1 && capacity >= lots;
  }
};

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

float cooled(float temperature, float cooling_factor) {
  return static_cast<float>(static_cast<double>(cooling_factor) * static_cast<double>(temperature));
}

// The algorithm's own state: the current blend, and the best blend apart with fo_star. The
// fo of the current blend is held by the accelerator, which compares it for the rule. It is
// always the fo of the blend itself, never a carried sum of the deltas of the moves kept: such
// a sum drifts from the blend's fo over millions of moves, and fo_star, taken from it, would
// no longer be the fo of the blend returned. fo_star is known within bounds
// (search/fo_bounds.hpp) until a question or the result needs it exactly, and is then
// exactly the fo of best_solution.
struct annealing_state {
  std::span<std::int32_t> solution;
  int_vector best_solution;
  fo_bounds fo_star;
};

// One trial: draw a move by the annealing's rule, get the fo of the moved blend, decide by
// the Metropolis rule (a move that lowers fo is taken with no draw; any other draws u), keep
// or undo the move, and record a strictly better best.
void run_trial(const blend_instance& instance, const edition_profile& profile,
               const anneal_report& report, annealing_state& state,
               search_accelerator<anneal_rule>& accelerator, const draw_bound& piles,
               const metropolis_level& level) {
  const pile_move move = draw_move(state.solution, piles, move_allowed(accelerator));
  moved_fo(accelerator, move);
  const bool lowers = lowers_fo(accelerator);
  if (!lowers && !metropolis_takes(accelerator, level, uniform_step_drawn())) {
    undo_move(state.solution, move);
    move_undone(accelerator, move);
    return;
  }
  move_kept(accelerator, move);
  // Only an improving move can set a new best, and only a strictly lower one: a tie keeps
  // the earlier best.
  if (lowers && below_best(accelerator, state.fo_star, state.best_solution)) {
    state.fo_star = current_fo(accelerator, profile.report_progress);
    copy_solution(state.best_solution, state.solution, instance.pile_count);
    if (profile.report_progress && report.new_best) {
      report.new_best(state.fo_star.low);
    }
  }
}

}  // namespace

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             std::int32_t trials_per_temperature, float final_temperature,
             float initial_temperature, float cooling_factor, const edition_profile& profile,
             const anneal_report& report, search_tally* tally) {
  refuse_endless_levels(initial_temperature, final_temperature, cooling_factor);
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  annealing_state state{solution, alloc_int_vector(instance.pile_count), {}};
  copy_solution(state.best_solution, solution, instance.pile_count);
  search_accelerator<anneal_rule> accelerator;
  const float start_fo = start_accelerator(accelerator, instance, profile, solution);
  state.fo_star = {start_fo, start_fo};

  std::int64_t trials = 0;
  if (some_move_allowed<anneal_rule>(solution, instance.capacity)) {
    const draw_bound piles = bound_of(instance.pile_count);
    for (float temperature = initial_temperature; temperature > final_temperature;
         temperature = cooled(temperature, cooling_factor)) {
      const metropolis_level level = metropolis_level_at(temperature);
      for (std::int32_t trial = 0; trial < trials_per_temperature; ++trial) {
        run_trial(instance, profile, report, state, accelerator, piles, level);
      }
      trials += std::max(trials_per_temperature, 0);
      if (report.level_done) {
        report.level_done(temperature, solution, state.best_solution);
      }
    }
  }

  const float fo_star = exact_best_fo(accelerator, state.fo_star, state.best_solution);
  copy_solution(solution, state.best_solution, instance.pile_count);
  free_vector(state.best_solution);
  if (tally != nullptr) {
    tally->trials += trials;
    tally->evaluations += accelerator.work.evaluations;
  }
  if (profile.report_inside_search && report.best_found) {
    report.best_found(solution);
  }
  return fo_star;
}

}  // namespace tolvane
