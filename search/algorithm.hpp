// The annealing search and the estimate of its initial temperature, each written once, over
// a kernel (search/exact_kernel.hpp says what a kernel answers) that holds what is known of
// each fo and answers the rule's questions about them: exact_kernel evaluates every blend,
// certified_kernel decides from certified bounds and evaluates only when they leave a question
// open, and checked_kernel runs the two side by side. tolvane::anneal and
// tolvane::estimate_initial_temperature run these with the certified kernel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "model/storage.hpp"
#include "search/anneal.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"
#include "search/random.hpp"
#include "search/rejected_trials.hpp"
#include "search/settings.hpp"
#include "search/tally.hpp"

namespace tolvane {

inline float cooled(float temperature, float cooling_factor) {
  return static_cast<float>(static_cast<double>(cooling_factor) * static_cast<double>(temperature));
}

// One trial moves one lot by the annealing's rule; a move that lowers fo is kept with no
// draw, any other draws u and is kept by the Metropolis rule. fo is always the fo of the
// current blend itself (never a sum of deltas, which drifts from it over millions of moves),
// so fo_star is exactly the fo of the blend returned.
template <template <typename> class Kernel>
float anneal_with(const blend_instance& instance, std::span<std::int32_t> solution,
                  float initial_temperature, const search_settings& settings,
                  const anneal_hooks& hooks, search_tally* tally) {
  const std::int32_t trials_per_temperature = settings.trials_per_temperature;
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  int_vector best_solution = alloc_int_vector(instance.pile_count);
  copy_solution(best_solution, solution, instance.pile_count);
  Kernel<anneal_rule> kernel;
  auto fo = kernel.start(instance, solution, best_solution);
  auto fo_star = fo;

  std::int64_t trials = 0;
  if (some_move_allowed<anneal_rule>(solution, instance.capacity)) {
    const draw_bound piles = bound_of(instance.pile_count);
    rejected_trials_scan scan;
    for (float temperature = initial_temperature; temperature > settings.final_temperature;
         temperature = cooled(temperature, settings.cooling_factor)) {
      const metropolis_level level = metropolis_level_at(temperature);
      kernel.start_level(level);
      for (std::int32_t trial = 0; trial < trials_per_temperature; ++trial) {
        // While no positive draw of u can move the blend, the trials up to the next that draws
        // u = 0 only draw, and are drawn in a batch; that one is tried as any other.
        if (kernel.rejects_every_move()) {
          trial += draw_rejected_trials(scan, kernel.allowed_mask(), piles,
                                        trials_per_temperature - trial);
          if (trial == trials_per_temperature) {
            break;
          }
        }
        const pile_move move = draw_move(solution, piles, kernel.allowed());
        auto fo_after = kernel.fo_after(move);
        const auto delta = kernel.delta(move, fo_after, fo);
        const bool lowers = kernel.negative(delta);
        if (!lowers) {
          const std::uint32_t u = draw_uniform_step();  // u = uniform_between(0, 1), by its step
          if (!kernel.metropolis_takes(delta, level, u)) {
            undo_move(solution, move);
            continue;
          }
        }
        kernel.keep(move, fo, fo_after);
        fo = fo_after;
        // Only a lowering move can set a new best, and only a strictly lower one: a tie keeps
        // the earlier best.
        if (lowers && kernel.below(fo, fo_star)) {
          fo_star = fo;
          copy_solution(best_solution, solution, instance.pile_count);
          if (hooks.new_best) {
            hooks.new_best(kernel.exact_best(fo_star));
          }
        }
      }
      trials += std::max(trials_per_temperature, 0);
      if (hooks.level_done) {
        hooks.level_done(temperature, solution, best_solution);
      }
    }
  }

  const float result = kernel.exact_best(fo_star);
  copy_solution(solution, best_solution, instance.pile_count);
  free_vector(best_solution);
  if (tally != nullptr) {
    tally->trials += trials;
    tally->evaluations += kernel.work.evaluations;
  }
  if (hooks.best_found) {
    hooks.best_found(solution);
  }
  return result;
}

inline float heated(float temperature, float heating_factor) {
  return static_cast<float>(static_cast<double>(heating_factor) * static_cast<double>(temperature));
}

// Passes of probe_trials trials by the estimate's rule, each move judged as the annealing
// judges it and undone at once, heating until a pass accepts enough. Every trial starts from
// the same blend, so fo is one value for the whole estimate.
template <template <typename> class Kernel>
float estimate_with(const blend_instance& instance, std::span<std::int32_t> solution,
                    const search_settings& settings, search_tally* tally) {
  const std::int32_t probe_trials = settings.probe_trials;
  float temperature = settings.start_temperature;
  solution = solution.first(static_cast<std::size_t>(instance.pile_count));
  if (probe_trials <= 0 || !some_move_allowed<probe_rule>(solution, instance.capacity)) {
    return temperature;
  }
  Kernel<probe_rule> kernel;
  auto fo = kernel.start(instance, solution, solution);
  const double enough =
      static_cast<double>(probe_trials) * static_cast<double>(settings.acceptance_ratio);
  const draw_bound piles = bound_of(instance.pile_count);
  std::int64_t trials = 0;
  for (;;) {
    const metropolis_level level = metropolis_level_at(temperature);
    std::int32_t accepted = 0;
    for (std::int32_t trial = 0; trial < probe_trials; ++trial) {
      const pile_move move = draw_move(solution, piles, kernel.allowed());
      auto fo_after = kernel.fo_after(move);
      const auto delta = kernel.delta(move, fo_after, fo);
      // u = uniform_between(0, 1), by its step, drawn only when the delta is not negative.
      if (kernel.negative(delta) || kernel.metropolis_takes(delta, level, draw_uniform_step())) {
        ++accepted;
      }
      undo_move(solution, move);
    }
    trials += probe_trials;
    if (static_cast<double>(accepted) >= enough) {
      break;
    }
    // A ratio that is never met would heat past the largest float: the last finite
    // temperature is the answer then.
    const float hotter = heated(temperature, settings.heating_factor);
    if (!std::isfinite(hotter)) {
      break;
    }
    temperature = hotter;
  }
  if (tally != nullptr) {
    tally->trials += trials;
    tally->evaluations += kernel.work.evaluations;
  }
  return temperature;
}

}  // namespace tolvane
