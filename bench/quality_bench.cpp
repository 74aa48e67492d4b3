// The annealer against the proven best blend: a few dozen annealing runs of each edition,
// each from its own seed and exactly as the planner runs one (a random blend, the initial
// temperature, the search), set against the fo that tolvane-optimum proves best.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/made_up_families.hpp"
#include "cli/parallel_runs.hpp"
#include "model/instance.hpp"
#include "optimum/enumeration.hpp"
#include "optimum/mip.hpp"
#include "search/bounded_walk.hpp"
#include "search/fitted_schedule.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"
#include "search/transfer_anneal.hpp"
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

// The fitted schedule on made-up families: for each of eight instances of a family (variants 0
// to 7 of testkit's made-up instance), the default `tolvane anneal` of a file that sets no
// search key (the fitted settings, the runs the default budget buys, seeds 1, 2, ..., on the
// machine's threads, the best of them: the lowest fo, the lowest seed between equal ones),
// against the MIP's proven optimum (or its bound when its limit ends it first). Counters: the
// instances within 1e-6 (relative) of a proven optimum, the worst ratio to the optimum or to a
// bound above 0, the slowest command's seconds and the least of the MIP's seconds to prove (its
// own time, as measured when it ran). The label lists every ratio ("b": to the bound; "~", where
// the bound is 0: to the MIP's best blend, which the command's best started).
//
// The MIP takes minutes on the larger families, so its answers are kept in a file, one line
// an instance: fitted-optima.tsv in the working folder, or the file TOLVANE_OPTIMA names.
constexpr std::uint32_t fitted_variants = 8;
constexpr double fitted_optimum_limit_s = 60.0;
constexpr std::int32_t optimum_jobs = 4;

struct cached_optimum {
  bool proven = false;
  double fo = 0.0;
  double bound = 0.0;
  double time_s = 0.0;
};

std::string optima_file() {
  const char* named = std::getenv("TOLVANE_OPTIMA");
  return named != nullptr ? named : "fitted-optima.tsv";
}

std::map<std::string, cached_optimum> read_optima() {
  std::map<std::string, cached_optimum> optima;
  std::ifstream in(optima_file());
  std::string key;
  cached_optimum optimum;
  while (in >> key >> optimum.proven >> optimum.fo >> optimum.bound >> optimum.time_s) {
    optima[key] = optimum;
  }
  return optima;
}

void keep_optimum(const std::string& key, const cached_optimum& optimum) {
  std::ofstream out(optima_file(), std::ios::app);
  out.precision(17);
  out << key << ' ' << optimum.proven << ' ' << optimum.fo << ' ' << optimum.bound << ' '
      << optimum.time_s << '\n';
}

tolvane::blend_instance family_instance(family kind, std::int32_t piles, std::int32_t parameters,
                                        std::uint32_t variant) {
  const tolvane::blend_objective& objective =
      kind == family::band ? tolvane::band_objective : tolvane::target_objective;
  return tolvane::synthetic_instance(piles, parameters, objective.penalty_model,
                                     objective.demand_weight, variant);
}

struct command_answer {
  float fo = 0.0f;
  std::vector<std::int32_t> blend;
  std::int32_t runs = 0;
  double seconds = 0.0;
};

// Which default a command runs: the fitted schedule with its budget, as now, or the one run
// of the model's edition's settings that a file without search keys got before it.
enum class default_kind { fitted, edition };

// What `tolvane anneal FILE` does for a file that sets no search key, on every thread.
command_answer default_anneal(const tolvane::blend_instance& instance, default_kind kind) {
  const auto began = std::chrono::steady_clock::now();
  const tolvane::search_settings& edition = instance.penalty_model == tolvane::penalty_model::band
                                                ? tolvane::band_search
                                                : tolvane::target_search;
  const tolvane::budget_plan plan =
      kind == default_kind::fitted
          ? tolvane::plan_budget(instance, tolvane::fitted_search(instance),
                                 tolvane::default_budget_s, true, true)
          : tolvane::budget_plan{edition, 1};
  const tolvane::search_settings& settings = plan.search;
  command_answer answer;
  answer.runs = plan.runs;
  const auto jobs = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<tolvane::seeded_run> runs(static_cast<std::size_t>(answer.runs));
  tolvane::run_in_parallel(
      answer.runs, jobs,
      [&](std::int32_t index) {
        const auto seed = static_cast<std::uint32_t>(index) + 1u;
        return kind == default_kind::fitted ? tolvane::run_fitted(instance, settings, seed)
                                            : tolvane::run_seeded(instance, settings, seed);
      },
      [&](std::int32_t index, tolvane::seeded_run run) {
        runs[static_cast<std::size_t>(index)] = std::move(run);
      });
  std::size_t best = 0;
  for (std::size_t k = 1; k < runs.size(); ++k) {
    best = runs[k].fo_star < runs[best].fo_star ? k : best;
  }
  answer.fo = runs[best].fo_star;
  answer.blend = runs[best].best;
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return answer;
}

void default_against_optimum(benchmark::State& state, family kind, std::int32_t piles,
                             std::int32_t parameters, default_kind run_kind) {
  const std::string name = std::string(kind == family::band ? "band" : "target") + "_" +
                           std::to_string(piles) + "x" + std::to_string(parameters);
  std::vector<command_answer> answers(fitted_variants);
  for (auto _ : state) {
    for (std::uint32_t variant = 0; variant < fitted_variants; ++variant) {
      tolvane::blend_instance instance = family_instance(kind, piles, parameters, variant);
      answers[variant] = default_anneal(instance, run_kind);
      tolvane::free_instance(instance);
    }
  }
  std::map<std::string, cached_optimum> optima = read_optima();
  std::mutex lock;
  tolvane::run_in_parallel(
      static_cast<std::int32_t>(fitted_variants), optimum_jobs,
      [&](std::int32_t index) {
        const std::string key = name + "#" + std::to_string(index);
        {
          const std::lock_guard<std::mutex> guard(lock);
          if (optima.count(key) != 0) {
            return 0;
          }
        }
        tolvane::blend_instance instance =
            family_instance(kind, piles, parameters, static_cast<std::uint32_t>(index));
        tolvane::mip_options options;
        options.time_limit_s = fitted_optimum_limit_s;
        options.start = answers[static_cast<std::size_t>(index)].blend;
        const tolvane::mip_result result = tolvane::mip_optimum(instance, options);
        tolvane::free_instance(instance);
        const cached_optimum optimum{result.status == tolvane::mip_status::proven,
                                     static_cast<double>(result.fo),
                                     static_cast<double>(result.bound), result.time_s};
        const std::lock_guard<std::mutex> guard(lock);
        optima[key] = optimum;
        keep_optimum(key, optimum);
        return 0;
      },
      [](std::int32_t, int) {});
  std::uint32_t at_optimum = 0;
  std::uint32_t proven = 0;
  double worst_ratio = 1.0;
  double slowest_s = 0.0;
  double least_optimum_s = 1e300;
  std::string ratios;
  for (std::uint32_t variant = 0; variant < fitted_variants; ++variant) {
    const cached_optimum& optimum = optima[name + "#" + std::to_string(variant)];
    const command_answer& answer = answers[variant];
    const double reference = optimum.proven ? optimum.fo : optimum.bound;
    const double fo = answer.fo;
    const bool reached =
        optimum.proven && std::abs(fo - optimum.fo) <= 1e-6 * std::max(std::abs(optimum.fo), 1e-12);
    at_optimum += reached ? 1u : 0u;
    proven += optimum.proven ? 1u : 0u;
    // A bound of 0 (the MIP's limit came before it rose) bounds no ratio: "-".
    const bool bounded = reference > 0.0 || fo == reference;
    const double ratio = reference > 0.0 ? fo / reference : 1.0;
    if (bounded) {
      worst_ratio = std::max(worst_ratio, ratio);
    }
    slowest_s = std::max(slowest_s, answer.seconds);
    if (optimum.proven) {
      least_optimum_s = std::min(least_optimum_s, optimum.time_s);
    }
    std::ostringstream one;
    one.precision(6);
    one << (variant == 0 ? "" : " ");
    if (bounded) {
      one << ratio << (optimum.proven ? "" : "b");
    } else {
      // Against the MIP's best blend instead, marked ~ (below 1: the MIP kept the start).
      one << "~" << fo / optimum.fo;
    }
    ratios += one.str();
  }
  state.counters["instances"] = fitted_variants;
  state.counters["proven"] = proven;
  state.counters["at_optimum"] = at_optimum;
  state.counters["worst_ratio"] = worst_ratio;
  state.counters["slowest_s"] = slowest_s;
  state.counters["runs"] = answers.front().runs;
  state.counters["least_mip_s"] = proven != 0 ? least_optimum_s : 0.0;
  // Every ratio, to the proven optimum or, marked b, to the bound.
  state.SetLabel(ratios);
}

void fitted_against_optimum(benchmark::State& state, family kind, std::int32_t piles,
                            std::int32_t parameters) {
  default_against_optimum(state, kind, piles, parameters, default_kind::fitted);
}

// The same instances and optima, with the default before the fitted schedule: one run of the
// edition's settings (seed 1).
void edition_default_against_optimum(benchmark::State& state, family kind, std::int32_t piles,
                                     std::int32_t parameters) {
  default_against_optimum(state, kind, piles, parameters, default_kind::edition);
}

BENCHMARK_CAPTURE(fitted_against_optimum, band_15x8, family::band, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, band_30x12, family::band, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, band_50x20, family::band, 50, 20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, band_100x30, family::band, 100, 30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, target_15x8, family::target, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, target_30x12, family::target, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, target_50x20, family::target, 50, 20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fitted_against_optimum, target_100x30, family::target, 100, 30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_CAPTURE(edition_default_against_optimum, band_15x8, family::band, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, band_30x12, family::band, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, band_50x20, family::band, 50, 20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, band_100x30, family::band, 100, 30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, target_15x8, family::target, 15, 8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, target_30x12, family::target, 30, 12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, target_50x20, family::target, 50, 20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(edition_default_against_optimum, target_100x30, family::target, 100, 30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The cost of one trial of the transfer annealing on one core, against the cost model's
// transfer_trial_seconds: a million trials from a random start of variant 1 of the family.
void transfer_trial_cost(benchmark::State& state, family kind, std::int32_t piles,
                         std::int32_t parameters) {
  tolvane::blend_instance instance = family_instance(kind, piles, parameters, 1);
  std::vector<std::int32_t> start(static_cast<std::size_t>(piles));
  tolvane::random_start(instance, 1, start);
  constexpr std::int64_t trials = 1'000'000;
  for (auto _ : state) {
    std::vector<std::int32_t> blend = start;
    benchmark::DoNotOptimize(tolvane::anneal_by_transfers(instance, blend, 3, trials));
  }
  state.counters["ns_a_trial"] = benchmark::Counter(
      static_cast<double>(trials) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["model_ns"] = tolvane::transfer_trial_seconds(instance) * 1e9;
  tolvane::free_instance(instance);
}

BENCHMARK_CAPTURE(transfer_trial_cost, band_15x8, family::band, 15, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transfer_trial_cost, band_100x30, family::band, 100, 30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transfer_trial_cost, target_15x8, family::target, 15, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transfer_trial_cost, target_100x30, family::target, 100, 30)
    ->Unit(benchmark::kMillisecond);

// The cost of one trial of the walk within drawn bounds on one core, against the same
// transfer_trial_seconds (a fitted run shares its transfer trials between the two): a million
// trials from a random start of variant 1 of the family.
void bounded_walk_trial_cost(benchmark::State& state, family kind, std::int32_t piles,
                             std::int32_t parameters) {
  tolvane::blend_instance instance = family_instance(kind, piles, parameters, 1);
  std::vector<std::int32_t> start(static_cast<std::size_t>(piles));
  tolvane::random_start(instance, 1, start);
  constexpr std::int64_t trials = 1'000'000;
  for (auto _ : state) {
    std::vector<std::int32_t> blend = start;
    benchmark::DoNotOptimize(tolvane::walk_within_bounds(instance, blend, 3, trials));
  }
  state.counters["ns_a_trial"] = benchmark::Counter(
      static_cast<double>(trials) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["model_ns"] = tolvane::transfer_trial_seconds(instance) * 1e9;
  tolvane::free_instance(instance);
}

BENCHMARK_CAPTURE(bounded_walk_trial_cost, band_15x8, family::band, 15, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bounded_walk_trial_cost, band_100x30, family::band, 100, 30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bounded_walk_trial_cost, target_15x8, family::target, 15, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bounded_walk_trial_cost, target_100x30, family::target, 100, 30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
