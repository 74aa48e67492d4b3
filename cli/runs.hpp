// Independent annealing runs of one instance, each from a seed of its own, on several threads.
// A run is what the editions do for a random start followed by an annealing run: seed the
// generator, draw a random blend, estimate the initial temperature, anneal; in a schedule fitted
// to the instance (loaded_instance::schedule_fitted), then anneal the best blend over transfers
// that keep the mass, from a generator of its own seeded by the run's seed
// (search/transfer_anneal.hpp), and descend over steps and transfers (search/transfer_descent.hpp),
// which draws nothing. Every run seeds the
// generator of the thread it runs on, so its result depends on its seed alone, never on the
// number of threads or on which thread takes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "loader/instance_file.hpp"
#include "search/tally.hpp"

namespace tolvane {

// One point of a run's trace, after each level: the level's temperature, the fo of the
// current blend and of the best blend so far.
struct level_point {
  float temperature = 0.0f;
  float fo = 0.0f;
  float best_fo = 0.0f;
};

struct run_record {
  std::uint32_t seed = 0;
  std::vector<std::int32_t> start;  // the random blend the run started from
  float start_fo = 0.0f;
  float initial_temperature = 0.0f;
  // fo_star at every new best, in the order found, when the run reports progress.
  std::vector<float> new_bests;
  std::vector<std::int32_t> blend;  // the best blend found
  float fo = 0.0f;                  // its fo, as the search (or the descent) returned it
  search_tally tally;               // the estimate's and the search's work together
  double time_s = 0.0;
};

struct anneal_outcome {
  std::vector<run_record> runs;     // in seed order
  std::size_t best_run = 0;         // lowest fo; between equal ones, the lowest seed
  std::vector<level_point> levels;  // the best run's trace, when asked for
  search_tally tally;               // every run's work
};

// What the runs show while they go, for a progress display on another thread.
struct run_watch {
  std::atomic<std::int64_t> levels_done{0};
  std::atomic<std::int32_t> runs_done{0};
  std::atomic<float> best_fo{std::numeric_limits<float>::infinity()};
};

struct anneal_settings {
  std::uint32_t first_seed = 0;
  std::int32_t runs = 1;  // seeds first_seed, first_seed + 1, ...; first_seed + runs - 1 fits
  std::int32_t jobs = 1;  // threads; one runs on the calling thread
  bool trace_levels = false;
  // Each run keeps fo_star at every new best (the first edition's progress lines).
  bool report_progress = false;
  run_watch* watch = nullptr;
};

// Runs every seed and picks the best. Rethrows on the calling thread what a run threw, once
// every thread has stopped.
anneal_outcome anneal_runs(const loaded_instance& loaded, const anneal_settings& settings);

// One run, on the calling thread, whose generator it seeds; `levels`, when given, receives the
// trace, and with `report_progress` the record keeps fo_star at every new best.
run_record anneal_run(const loaded_instance& loaded, std::uint32_t seed, run_watch* watch,
                      std::vector<level_point>* levels, bool report_progress = false);

}  // namespace tolvane
