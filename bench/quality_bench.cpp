// The annealer against the proven best blend: a few dozen annealing runs of each edition,
// each from its own seed and exactly as the planner runs one (a random blend, the initial
// temperature, the search), set against the fo that tolvane-optimum proves best.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/made_up_families.hpp"
#include "model/instance.hpp"
#include "optimum/enumeration.hpp"
#include "optimum/mip.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

constexpr std::uint32_t annealing_runs = 30;
constexpr std::uint32_t first_seed = 1;

// Counters: how many runs reached the proven best fo, and the gap of the others to it.
void annealer_against_proof(benchmark::State& state, const tolvane::blend_objective& objective,
                            const tolvane::search_settings& settings) {
  tolvane::blend_instance instance = tolvane::build_instance(objective);
  const tolvane::optimum_result proven = tolvane::find_optimum(instance);
  const auto best = static_cast<double>(proven.fo);

  std::uint32_t hits = 0;
  double gap_sum = 0.0;
  double worst_gap = 0.0;
  for (auto _ : state) {
    hits = 0;
    gap_sum = 0.0;
    worst_gap = 0.0;
    for (std::uint32_t seed = first_seed; seed < first_seed + annealing_runs; ++seed) {
      // "Melhor fo encontrada" of the run.
      const double gap =
          static_cast<double>(tolvane::run_seeded(instance, settings, seed).fo_star) - best;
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
  annealer_against_proof(state, tolvane::target_objective, tolvane::target_search);
}
void second_edition_against_proof(benchmark::State& state) {
  annealer_against_proof(state, tolvane::band_objective, tolvane::band_search);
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
  const tolvane::blend_objective& objective =
      kind == family::band ? tolvane::band_objective : tolvane::target_objective;
  const tolvane::search_settings& settings =
      kind == family::band ? tolvane::band_search : tolvane::target_search;
  tolvane::blend_instance instance =
      kind == family::reachable
          ? tolvane::reachable_target_instance(piles, parameters, 0)
          : tolvane::synthetic_instance(piles, parameters, objective.penalty_model,
                                        objective.demand_weight);
  std::vector<float> found;
  std::vector<std::int32_t> best_blend;
  double anneal_seconds = 0.0;
  tolvane::mip_result optimum;
  for (auto _ : state) {
    found.clear();
    float best = 0.0f;
    const auto began = std::chrono::steady_clock::now();
    for (std::uint32_t seed = first_seed; seed < first_seed + family_runs; ++seed) {
      tolvane::seeded_run run = tolvane::run_seeded(instance, settings, seed);
      if (found.empty() || run.fo_star < best) {
        best = run.fo_star;
        best_blend = std::move(run.best);
      }
      found.push_back(run.fo_star);
    }
    anneal_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
        family_runs;
    tolvane::mip_options options;
    options.time_limit_s = optimum_time_limit_s;
    options.start = best_blend;
    optimum = tolvane::mip_optimum(instance, options);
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
