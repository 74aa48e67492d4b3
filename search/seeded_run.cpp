/*
 * Runs one seeded annealing of a single blend: it draws a random start, estimates the first
 * temperature from it and anneals in place. Seeding happens only in random_start, so a caller that
 * goes straight to anneal_from_estimate must have seeded the generator first to get a repeatable
 * run.
 */
#include "search/seeded_run.hpp"

#include "model/evaluation.hpp"
#include "search/random.hpp"
#include "search/temperature.hpp"

namespace tolvane {

void random_start(const blend_instance& instance, std::uint32_t seed,
                  std::span<std::int32_t> solution) {
  seed_generator(seed);
  random_solution(instance.capacity, instance.pile_count, solution);
}

annealing_outcome anneal_from_estimate(const blend_instance& instance,
                                       const search_settings& settings,
                                       std::span<std::int32_t> solution, const run_hooks& hooks,
                                       search_tally* tally) {
  annealing_outcome outcome;
  outcome.initial_temperature = estimate_initial_temperature(instance, solution, settings, tally);
  // The hook is optional and is called after the estimate but before the annealing begins.
  if (hooks.temperature_found) {
    hooks.temperature_found(outcome.initial_temperature);
  }
  outcome.fo_star =
      anneal(instance, solution, outcome.initial_temperature, settings, hooks.anneal, tally);
  return outcome;
}

seeded_run run_seeded(const blend_instance& instance, const search_settings& settings,
                      std::uint32_t seed, const run_hooks& hooks) {
  seeded_run run;
  run.seed = seed;
  run.start.resize(static_cast<std::size_t>(instance.pile_count));
  random_start(instance, seed, run.start);
  run.start_fo = evaluate_blend(instance, run.start);
  // The annealing works on this copy, so run.start still matches run.start_fo afterwards.
  run.best = run.start;
  const annealing_outcome outcome =
      anneal_from_estimate(instance, settings, run.best, hooks, &run.tally);
  run.initial_temperature = outcome.initial_temperature;
  run.fo_star = outcome.fo_star;
  return run;
}

}  // namespace tolvane
