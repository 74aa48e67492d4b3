/*
 * Scores a blend from scratch and searches over one-lot steps by simulated annealing. The probe
 * heats a temperature until enough trial steps are accepted; the annealing cools from the
 * temperature it is given and keeps its best blend aside. Both draw direction, then pile, again
 * until the step is allowed, and then one acceptance number only when fo did not fall, so another
 * order of draws gives another run from the same seed. Both work in the caller's blend: the probe
 * puts each step back, the annealing leaves the best blend there.
 */
#include "testkit/literal_search.hpp"

#include <cmath>

#include "model/evaluation.hpp"
#include "model/storage.hpp"
#include "search/moves.hpp"
#include "search/random.hpp"

namespace tolvane::literal {
namespace {

void count_evaluation(search_tally* count) {
  if (count != nullptr) {
    ++count->evaluations;
  }
}

void count_trial(search_tally* count) {
  if (count != nullptr) {
    ++count->trials;
  }
}

// Inside the band the distance runs to the upper limit, not to the nearer one. With limits 60 and
// 64, an average of 61 counts 3 x inside_band_factor, 65 counts 1 x above_band_factor and 59
// counts a plain 1. Exactly 60 takes the last return and costs 0, as does exactly 64 through the
// inside one.
double band_term(double a, double lower, double upper, double mass) {
  if (a > lower) {
    if (a > upper) {
      return (a - upper) * above_band_factor * mass * percent;
    }
    return (upper - a) * inside_band_factor * mass * percent;
  }
  return (lower - a) * mass * percent;
}

double target_term(double a, double required, double mass) {
  if (required > a) {
    return (required - a) * mass * percent;
  }
  return (a - required) * mass * percent;
}

// A lower fo is accepted without a draw; a delta of 0 still spends one, which moves the sequence
// on. With delta 2 at temperature 4 the bound is exp(-0.5), about 0.61, so a draw of 0.5 accepts
// and 0.7 refuses.
bool accepts(float delta, float temperature) {
  if (delta < 0.0f) {
    return true;
  }
  const auto u = static_cast<float>(uniform_between(0.0f, 1.0f));
  return std::exp(-static_cast<double>(delta) / static_cast<double>(temperature)) >
         static_cast<double>(u);
}

bool anneal_move_allowed(std::int32_t lots, std::int32_t capacity, std::int32_t direction) {
  if (direction == 1) {
    return lots >= 0 && lots < capacity;
  }
  return lots >= 1 && capacity >= lots;
}

// Stricter than the annealing's rule: the pile must have room both ways, whatever the direction
// drawn, so a pile of capacity 1 never qualifies.
bool probe_move_allowed(std::int32_t lots, std::int32_t capacity) {
  return lots >= 1 && lots < capacity;
}

}  // namespace

float evaluate_blend(const blend_instance& instance, std::span<const std::int32_t> solution,
                     search_tally* count) {
  count_evaluation(count);
  std::int32_t total_lots = 0;
  float produced_quantity = 0.0f;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int32_t lots = solution[static_cast<std::size_t>(j)];
    total_lots += lots;
    // Added in double but rounded to float at each pile, so the order of the piles is part of the
    // result.
    produced_quantity = static_cast<float>(static_cast<double>(lots * instance.lot_mass) +
                                           static_cast<double>(produced_quantity));
  }
  if (total_lots == 0) {
    return empty_blend_fo(instance);
  }
  float_vector averages = alloc_float_vector(instance.parameter_count);
  blend_quality(instance, solution, averages);
  const double mass = produced_quantity;
  float quality_penalty = 0.0f;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const double term =
        instance.penalty_model == penalty_model::band
            ? band_term(averages[i], instance.lower_limit[i], instance.upper_limit[i], mass)
            : target_term(averages[i], instance.required_quality[i], mass);
    // Rounded to float after each parameter: once the sum is 16777216, where floats are 2 apart, a
    // term of 0.5 leaves it unchanged.
    quality_penalty = static_cast<float>(term + static_cast<double>(quality_penalty));
  }
  const double quantity = quantity_term(instance.requested_quantity, mass, instance.demand_weight);
  const auto fo = static_cast<float>(quantity + static_cast<double>(quality_penalty));
  free_vector(averages);
  return fo;
}

float estimate_initial_temperature(const blend_instance& instance, std::span<std::int32_t> solution,
                                   const search_settings& settings, search_tally* count) {
  const std::int32_t probe_trials = settings.probe_trials;
  float temperature = settings.start_temperature;
  bool some_pile_can_probe = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    some_pile_can_probe =
        some_pile_can_probe ||
        probe_move_allowed(solution[static_cast<std::size_t>(j)], instance.capacity[j]);
  }
  // The draw loop below ends only on a pile that passes this test. Checking once is enough,
  // because each trial restores the pile it stepped.
  if (probe_trials <= 0 || !some_pile_can_probe) {
    return temperature;
  }
  // One round per temperature: with 500 trials and a ratio of 0.95, 475 must be accepted. From 10
  // with a heating factor of 5, the rounds run at 10, 50, 250 and so on.
  for (;;) {
    std::int32_t accepted = 0;
    for (std::int32_t trial = 0; trial < probe_trials; ++trial) {
      count_trial(count);
      std::int32_t direction = 0;
      std::int32_t pile = 0;
      std::int32_t old_lots = 0;
      float fo_before = 0.0f;
      do {
        direction = random_below(2);
        pile = random_below(instance.pile_count);
        old_lots = solution[static_cast<std::size_t>(pile)];
        fo_before = evaluate_blend(instance, solution, count);
      } while (!probe_move_allowed(old_lots, instance.capacity[pile]));
      step_pile(solution, pile, direction);
      const float fo_after = evaluate_blend(instance, solution, count);
      const auto delta =
          static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(fo_before));
      if (accepts(delta, temperature)) {
        ++accepted;
      }
      // Put back even when accepted: acceptances are only counted, so each trial measures a step
      // from the same start blend.
      solution[static_cast<std::size_t>(pile)] = old_lots;
    }
    if (static_cast<double>(accepted) >=
        static_cast<double>(probe_trials) * static_cast<double>(settings.acceptance_ratio)) {
      return temperature;
    }
    const auto hotter = static_cast<float>(static_cast<double>(settings.heating_factor) *
                                           static_cast<double>(temperature));
    // Bounds the heating when no round reaches the ratio: the last finite temperature is returned
    // rather than an infinity.
    if (!std::isfinite(hotter)) {
      return temperature;
    }
    temperature = hotter;
  }
}

float anneal(const blend_instance& instance, std::span<std::int32_t> solution,
             float initial_temperature, const search_settings& settings, const anneal_hooks& hooks,
             search_tally* count) {
  int_vector best_solution = alloc_int_vector(instance.pile_count);
  copy_solution(best_solution, solution, instance.pile_count);
  float fo = evaluate_blend(instance, solution, count);
  float fo_star = fo;

  // One check serves the whole run, since a kept step can be taken back and so leaves its pile
  // movable. With no movable pile the start blend is returned as the best.
  bool some_pile_can_move = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int32_t lots = solution[static_cast<std::size_t>(j)];
    some_pile_can_move = some_pile_can_move || anneal_move_allowed(lots, instance.capacity[j], 1) ||
                         anneal_move_allowed(lots, instance.capacity[j], 0);
  }
  float temperature = initial_temperature;
  // The final temperature itself gets no trials: from 8 down to 1 with a cooling factor of 0.5,
  // the levels are 8, 4 and 2.
  while (some_pile_can_move && temperature > settings.final_temperature) {
    for (std::int32_t trial = 0; trial < settings.trials_per_temperature; ++trial) {
      count_trial(count);
      std::int32_t direction = 0;
      std::int32_t pile = 0;
      std::int32_t old_lots = 0;
      float fo_before = 0.0f;
      do {
        direction = random_below(2);
        pile = random_below(instance.pile_count);
        old_lots = solution[static_cast<std::size_t>(pile)];
        fo_before = evaluate_blend(instance, solution, count);
      } while (!anneal_move_allowed(old_lots, instance.capacity[pile], direction));
      step_pile(solution, pile, direction);
      const float fo_after = evaluate_blend(instance, solution, count);
      const auto delta =
          static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(fo_before));
      if (!accepts(delta, temperature)) {
        solution[static_cast<std::size_t>(pile)] = old_lots;
        continue;
      }
      fo = fo_after;
      // Strictly below, so a blend that only equals the best neither replaces it nor calls the
      // hook.
      if (delta < 0.0f && fo < fo_star) {
        fo_star = fo;
        copy_solution(best_solution, solution, instance.pile_count);
        if (hooks.new_best) {
          hooks.new_best(fo_star);
        }
      }
    }
    temperature = static_cast<float>(static_cast<double>(settings.cooling_factor) *
                                     static_cast<double>(temperature));
  }

  // The walk may have ended on a worse blend, so the best is copied back before best_found is
  // handed the solution.
  copy_solution(solution, best_solution, instance.pile_count);
  free_vector(best_solution);
  if (hooks.best_found) {
    hooks.best_found(solution);
  }
  return fo_star;
}

}  // namespace tolvane::literal
