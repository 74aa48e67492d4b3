// Independent annealing runs of a limits instance, each from a seed of its own, on several
// threads; the best by the model's order (less violation, then less objective), the lower seed
// between equal scores, so the outcome depends on the seeds alone.
#pragma once

#include <cstdint>
#include <vector>

#include "loader/instance_file.hpp"
#include "model/limits.hpp"
#include "search/tally.hpp"

namespace tolvane {

struct limits_record {
  std::uint32_t seed = 0;
  std::vector<std::int64_t> start;
  limits_score start_score;
  double initial_temperature = 0.0;
  std::vector<std::int64_t> blend;  // the best blend found
  limits_score score;
  search_tally tally;
  double time_s = 0.0;
};

struct limits_outcome {
  std::vector<limits_record> runs;  // in seed order
  std::size_t best_run = 0;
  search_tally tally;  // every run's work
};

// Runs seeds first_seed .. first_seed + runs - 1 on `jobs` threads.
limits_outcome limits_runs(const loaded_instance& loaded, std::uint32_t first_seed,
                           std::int32_t runs, std::int32_t jobs);

}  // namespace tolvane
