// The annealer against the proven best blend: a few dozen annealing runs of each edition,
// each from its own seed and exactly as the planner runs one (a random blend, the initial
// temperature, the search), set against the fo that tolvane-optimum proves best.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/made_up_families.hpp"
#include "model/evaluation.hpp"
#include "optimum/mip.hpp"
#include "optimum/enumeration.hpp"
#include "search/anneal.hpp"
#include "search/random.hpp"
#include "search/temperature.hpp"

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

// The made-up families: sixteen annealing runs (seeds 1 to 16) against the MIP optimum, or
// against its proven bound when its limit ends it first. The best of the sixteen is the MIP's
// start. Counters: the gap of the first run and of the best of sixteen to the optimum (or
// bound), how many runs reached the optimum's fo, the mean time of a run and the MIP's time.
constexpr std::uint32_t family_runs = 16;
constexpr double optimum_time_limit_s = 120.0;

enum class family { band, target, reachable };

void family_against_optimum(benchmark::State& state, family kind, std::int32_t piles,
                            std::int32_t parameters) {
  tolvane::edition_profile profile =
      kind == family::band ? tolvane::second_edition : tolvane::first_edition;
  tolvane::blend_instance instance = kind == family::reachable
                                         ? tolvane::reachable_target_instance(piles, parameters, 0)
                                         : tolvane::synthetic_instance(piles, parameters, profile);
  profile.requested_quantity = instance.requested_quantity;
  std::vector<float> found;
  std::vector<std::int32_t> best_blend;
  double anneal_seconds = 0.0;
  tolvane::mip_result optimum;
  for (auto _ : state) {
    found.clear();
    float best = 0.0f;
    const auto began = std::chrono::steady_clock::now();
    for (std::uint32_t seed = first_seed; seed < first_seed + family_runs; ++seed) {
      tolvane::seed_generator(seed);
      tolvane::int_vector solution = tolvane::alloc_int_vector(instance.pile_count);
      tolvane::random_solution(instance.capacity, instance.pile_count, solution);
      const float temperature = tolvane::estimate_initial_temperature(
          instance, solution, profile.heating_factor, profile.acceptance_ratio,
          profile.probe_trials, profile);
      const float fo =
          tolvane::anneal(instance, solution, profile.trials_per_temperature,
                          profile.final_temperature, temperature, profile.cooling_factor, profile);
      if (found.empty() || fo < best) {
        best = fo;
        const std::span<const std::int32_t> lots = solution.view();
        best_blend.assign(lots.begin(), lots.end());
      }
      found.push_back(fo);
      tolvane::free_vector(solution);
    }
    anneal_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
        family_runs;
    tolvane::mip_options options;
    options.time_limit_s = optimum_time_limit_s;
    options.start = best_blend;
    optimum = tolvane::mip_optimum(instance, profile, options);
  }
  const bool proven = optimum.status == tolvane::mip_status::proven;
  const double reference = static_cast<double>(proven ? optimum.fo : optimum.bound);
  std::uint32_t hits = 0;
  for (const float fo : found) {
    hits += fo == optimum.fo && proven ? 1u : 0u;
  }
  state.counters["one_run_gap"] = static_cast<double>(found.front()) - reference;
  state.counters["best_of_16_gap"] =
      static_cast<double>(*std::min_element(found.begin(), found.end())) - reference;
  state.counters["runs_at_optimum"] = hits;
  state.counters["anneal_s"] = anneal_seconds;
  state.counters["optimum_s"] = optimum.time_s;
  state.SetLabel(std::string(proven ? "proven fo " : "limit, bound ") + std::to_string(reference) +
                 (proven ? "" : ", best fo " + std::to_string(optimum.fo)));
  tolvane::free_instance(instance);
}

BENCHMARK_CAPTURE(family_against_optimum, band_15x8, family::band, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, band_30x12, family::band, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, band_100x30, family::band, 100, 30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, target_15x8, family::target, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, target_30x12, family::target, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, target_100x30, family::target, 100, 30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, reachable_15x8, family::reachable, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(family_against_optimum, reachable_30x12, family::reachable, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
