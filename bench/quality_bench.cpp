// The annealer against the proven best blend: a few dozen annealing runs of each edition,
// each from its own seed and exactly as the planner runs one (a random blend, the initial
// temperature, the search), set against the fo that tolvane-optimum proves best.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "model/evaluation.hpp"
#include "search/anneal.hpp"
#include "search/random.hpp"
#include "search/temperature.hpp"
#include "optimum/optimum.hpp"

namespace {

constexpr std::uint32_t annealing_runs = 30;
constexpr std::uint32_t first_seed = 1;

// "Melhor fo encontrada" of one annealing run from `seed`.
float anneal_from_seed(const tolvane::blend_instance& instance,
                       const tolvane::edition_profile& profile, std::uint32_t seed) {
  tolvane::seed_generator(seed);
  tolvane::int_vector solution = tolvane::alloc_int_vector(instance.pile_count);
  tolvane::random_solution(instance.capacity, instance.pile_count, solution);
  const float initial_temperature = tolvane::estimate_initial_temperature(
      instance, solution, profile.heating_factor, profile.acceptance_ratio, profile.probe_trials,
      profile);
  const float fo_star =
      tolvane::anneal(instance, solution, profile.trials_per_temperature, profile.final_temperature,
                      initial_temperature, profile.cooling_factor, profile);
  tolvane::free_vector(solution);
  return fo_star;
}

// Counters: how many runs reached the proven best fo, and the gap of the others to it.
void annealer_against_proof(benchmark::State& state, const tolvane::edition_profile& profile) {
  tolvane::blend_instance instance = tolvane::build_instance(profile);
  const tolvane::optimum_result proven = tolvane::find_optimum(instance, profile);
  const auto best = static_cast<double>(proven.fo);

  std::uint32_t hits = 0;
  double gap_sum = 0.0;
  double worst_gap = 0.0;
  for (auto _ : state) {
    hits = 0;
    gap_sum = 0.0;
    worst_gap = 0.0;
    for (std::uint32_t seed = first_seed; seed < first_seed + annealing_runs; ++seed) {
      const double gap = static_cast<double>(anneal_from_seed(instance, profile, seed)) - best;
      hits += gap == 0.0 ? 1u : 0u;
      gap_sum += gap;
      worst_gap = std::max(worst_gap, gap);
    }
  }
  const double mean_gap = gap_sum / annealing_runs;
  state.counters["runs"] = annealing_runs;
  state.counters["hit_rate"] = static_cast<double>(hits) / annealing_runs;
  state.counters["mean_gap"] = mean_gap;
  state.counters["worst_gap"] = worst_gap;
  // The proven fo in full: a counter would round it to four digits.
  state.SetLabel("proven fo " + std::to_string(best));
  tolvane::free_instance(instance);
}

void first_edition_against_proof(benchmark::State& state) {
  annealer_against_proof(state, tolvane::first_edition);
}
void second_edition_against_proof(benchmark::State& state) {
  annealer_against_proof(state, tolvane::second_edition);
}

BENCHMARK(first_edition_against_proof)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(second_edition_against_proof)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
