// One run as the planner makes it: the generator seeded, a random blend drawn, its initial
// temperature estimated, the blend annealed from there, the best blend found. The dialogue
// takes the run in its two steps, one per menu action; the command and the benchmarks whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "model/instance.hpp"
#include "search/anneal.hpp"
#include "search/settings.hpp"
#include "search/tally.hpp"

namespace tolvane {

// Seeds the generator with `seed` and draws every pile's lots, 0 to its capacity, into
// `solution`.
void random_start(const blend_instance& instance, std::uint32_t seed,
                  std::span<std::int32_t> solution);

struct annealing_outcome {
  float initial_temperature = 0.0f;
  float fo_star = 0.0f;  // exactly evaluate_blend of the blend left in the solution
};

// What a run makes visible: the initial temperature once it is known, before the annealing
// starts, then the annealing's own hooks. Each is called only when set.
struct run_hooks {
  std::function<void(float initial_temperature)> temperature_found;
  anneal_hooks anneal;
};

// Estimates the initial temperature of `solution`, then anneals it from that temperature;
// leaves the best blend found in `solution`. Throws as the two steps do for settings they
// refuse (settings_refusal says why).
annealing_outcome anneal_from_estimate(const blend_instance& instance,
                                       const search_settings& settings,
                                       std::span<std::int32_t> solution,
                                       const run_hooks& hooks = {}, search_tally* tally = nullptr);

struct seeded_run {
  std::uint32_t seed = 0;
  std::vector<std::int32_t> start;  // the random blend the run started from
  float start_fo = 0.0f;
  float initial_temperature = 0.0f;
  std::vector<std::int32_t> best;  // the best blend found
  float fo_star = 0.0f;            // its fo, as the search returned it
  search_tally tally;              // the estimate's and the annealing's work together
};

// The whole run from `seed`, on the calling thread's generator.
seeded_run run_seeded(const blend_instance& instance, const search_settings& settings,
                      std::uint32_t seed, const run_hooks& hooks = {});

}  // namespace tolvane
