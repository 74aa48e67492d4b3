/*
 * Runs one seeded annealing per index and gathers the records, the index of the best and the
 * summed work. The first lambda computes a record and touches no shared result; the second changes
 * outcome and have_best without a lock of its own, so it relies on run_in_parallel to call it one
 * at a time.
 */
#include "cli/limits_runs.hpp"

#include <chrono>

#include "cli/parallel_runs.hpp"
#include "search/limits_search.hpp"

namespace tolvane {

limits_outcome limits_runs(const loaded_instance& loaded, std::uint32_t first_seed,
                           std::int32_t runs, std::int32_t jobs) {
  limits_outcome outcome;
  // Sized beforehand so each record lands at its own index, whatever order the runs finish in.
  outcome.runs.resize(static_cast<std::size_t>(runs));
  bool have_best = false;
  run_in_parallel(
      runs, jobs,
      [&](std::int32_t index) {
        const auto began = std::chrono::steady_clock::now();
        limits_run run = run_limits_seeded(*loaded.limits, loaded.search,
                                           first_seed + static_cast<std::uint32_t>(index));
        limits_record record;
        record.seed = run.seed;
        record.start = std::move(run.start);
        record.start_score = run.start_score;
        record.initial_temperature = run.initial_temperature;
        record.blend = std::move(run.best);
        record.score = run.best_score;
        record.tally = run.tally;
        record.time_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        return record;
      },
      [&](std::int32_t index, limits_record record) {
        const auto at = static_cast<std::size_t>(index);
        // Between equal scores the lower seed, whichever finished first.
        const limits_record& best = outcome.runs[outcome.best_run];
        // Until have_best is set, the entry at best_run is a blank record whose score must not
        // compete. Equal means neither score is better.
        if (!have_best || better(record.score, best.score) ||
            (!better(best.score, record.score) && at < outcome.best_run)) {
          have_best = true;
          outcome.best_run = at;
        }
        outcome.runs[at] = std::move(record);
      });
  for (const limits_record& run : outcome.runs) {
    outcome.tally.trials += run.tally.trials;
    outcome.tally.evaluations += run.tally.evaluations;
  }
  return outcome;
}

}  // namespace tolvane
