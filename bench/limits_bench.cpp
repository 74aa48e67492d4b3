// The search of the limits model on made-up families of growing size: one whole run of the
// defaults (the start, the estimate, the levels) per iteration, with whether its best is
// compliant and what it cost.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "model/limits.hpp"
#include "search/limits_search.hpp"
#include "testkit/limits_families.hpp"

namespace {

constexpr std::uint32_t run_seed = 1;

// Counters: the best's violation and objective, 1 when it is compliant, and the run's trials.
void limits_run(benchmark::State& state) {
  const tolvane::limits_family family{.pile_count = static_cast<std::int32_t>(state.range(0)),
                                      .parameter_count = static_cast<std::int32_t>(state.range(1)),
                                      .in_spec_possible = state.range(2) != 0,
                                      .haulage_costs = state.range(3) != 0};
  const tolvane::limits_instance instance = tolvane::make_limits_family(family);
  const tolvane::search_settings settings = tolvane::limits_default_search(instance);
  tolvane::limits_run run;
  for (auto _ : state) {
    run = tolvane::run_limits_seeded(instance, settings, run_seed);
    benchmark::DoNotOptimize(run.best_score);
  }
  state.counters["in_spec"] = run.best_score.violation == 0.0 ? 1.0 : 0.0;
  state.counters["violation"] = run.best_score.violation;
  state.counters["objective"] = run.best_score.objective;
  state.counters["trials"] = static_cast<double>(run.tally.trials);
  state.counters["trial_rate"] = benchmark::Counter(
      static_cast<double>(run.tally.trials) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Piles, parameters, 1 when a compliant blend exists (0: the family that has none), and 1 for
// the haulage costs on every pile (limits_family::haulage_costs).
BENCHMARK(limits_run)
    ->ArgNames({"piles", "parameters", "in_spec_possible", "haulage"})
    ->Args({15, 8, 1, 0})
    ->Args({30, 12, 1, 0})
    ->Args({50, 20, 1, 0})
    ->Args({100, 30, 1, 0})
    ->Args({30, 12, 0, 0})
    ->Args({100, 30, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
