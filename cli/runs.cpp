#include "cli/runs.hpp"

#include <algorithm>
#include <chrono>

#include "cli/parallel_runs.hpp"
#include "model/evaluation.hpp"
#include "search/seeded_run.hpp"
#include "search/transfer_anneal.hpp"

namespace tolvane {
namespace {

void lower_to(std::atomic<float>& best, float fo) {
  float seen = best.load(std::memory_order_relaxed);
  while (fo < seen && !best.compare_exchange_weak(seen, fo, std::memory_order_relaxed)) {
  }
}

// The strict order in which runs compete: lower fo first, then the lower seed (the earlier
// run, as the seeds do not wrap).
bool better(const run_record& a, std::size_t a_index, const run_record& b, std::size_t b_index) {
  if (a.fo != b.fo) {
    return a.fo < b.fo;
  }
  return a_index < b_index;
}

}  // namespace

run_record anneal_run(const loaded_instance& loaded, std::uint32_t seed, run_watch* watch,
                      std::vector<level_point>* levels, bool report_progress) {
  const auto began = std::chrono::steady_clock::now();
  const blend_instance& instance = loaded.instance;

  run_record record;
  run_hooks hooks;
  if (report_progress) {
    hooks.anneal.new_best = [&record](float fo_star) { record.new_bests.push_back(fo_star); };
  }
  if (levels != nullptr || watch != nullptr) {
    // Evaluations only: the hook draws nothing, so the run is the same with it or without.
    hooks.anneal.level_done = [&](float temperature, std::span<const std::int32_t> current,
                                  std::span<const std::int32_t> best) {
      const float best_fo = evaluate_blend(instance, best);
      if (levels != nullptr) {
        levels->push_back({temperature, evaluate_blend(instance, current), best_fo});
      }
      if (watch != nullptr) {
        watch->levels_done.fetch_add(1, std::memory_order_relaxed);
        lower_to(watch->best_fo, best_fo);
      }
    };
  }
  // A fitted schedule adds the transfer annealing and the descent, which draw from generators
  // of their own (search/transfer_anneal.hpp).
  seeded_run run = loaded.schedule_fitted ? run_fitted(instance, loaded.search, seed, hooks)
                                          : run_seeded(instance, loaded.search, seed, hooks);
  record.seed = run.seed;
  record.start = std::move(run.start);
  record.start_fo = run.start_fo;
  record.initial_temperature = run.initial_temperature;
  record.blend = std::move(run.best);
  record.fo = run.fo_star;
  record.tally = run.tally;
  record.time_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (watch != nullptr) {
    lower_to(watch->best_fo, record.fo);
    watch->runs_done.fetch_add(1, std::memory_order_relaxed);
  }
  return record;
}

anneal_outcome anneal_runs(const loaded_instance& loaded, const anneal_settings& settings) {
  anneal_outcome outcome;
  outcome.runs.resize(static_cast<std::size_t>(settings.runs));
  struct finished_run {
    run_record record;
    std::vector<level_point> levels;
  };
  // The best finished run so far keeps its trace: the best of a total order is the same
  // whatever order the runs finish in.
  bool have_best = false;
  run_in_parallel(
      settings.runs, settings.jobs,
      [&](std::int32_t index) {
        finished_run run;
        run.record = anneal_run(loaded, settings.first_seed + static_cast<std::uint32_t>(index),
                                settings.watch, settings.trace_levels ? &run.levels : nullptr,
                                settings.report_progress);
        return run;
      },
      [&](std::int32_t index, finished_run run) {
        const auto at = static_cast<std::size_t>(index);
        if (!have_best ||
            better(run.record, at, outcome.runs[outcome.best_run], outcome.best_run)) {
          have_best = true;
          outcome.best_run = at;
          outcome.levels = std::move(run.levels);
        }
        outcome.runs[at] = std::move(run.record);
      });
  for (const run_record& run : outcome.runs) {
    outcome.tally.trials += run.tally.trials;
    outcome.tally.evaluations += run.tally.evaluations;
  }
  return outcome;
}

}  // namespace tolvane
