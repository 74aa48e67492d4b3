// The annealing search of the limits model (model/limits.hpp): one-lot steps and transfers of
// a lot between two piles that keep every pile within its rules, judged by the Metropolis rule
// on an energy whose price of the violation grows as the temperature falls, the best blend
// kept by the model's own order (`better`) and ended by a descent from it. The design and its
// reasons are in search/limits_search.md.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/limits.hpp"
#include "search/settings.hpp"
#include "search/tally.hpp"

namespace tolvane {

// What the search makes visible; each is called only when set, and none may draw from the
// generator.
struct limits_hooks {
  // At every new best, with its score (exactly evaluate_limits's of the best blend).
  std::function<void(const limits_score&)> new_best;
  // After every move the search keeps, with the current blend.
  std::function<void(std::span<const std::int64_t> current)> moved;
  // After every level, with its temperature, the current blend and the best so far.
  std::function<void(double temperature, std::span<const std::int64_t> current,
                     std::span<const std::int64_t> best)>
      level_done;
};

// Seeds the generator with `seed` and draws a start into `blend` (pile_count entries): every
// pile within its rules (0, or least_take..most_take), the blend with at least one lot, and its
// mass as close to the window (min_quantity .. max_quantity; a side not given is the
// requested_quantity) as whole lots allow: exactly the closest of all allowed blends on a wet
// basis when at most limits_start_exact_piles piles have a least take above one lot, within
// one lot's mass of the closest the chosen piles reach otherwise. Throws std::invalid_argument
// when no pile may give a lot.
void limits_random_start(const limits_instance& instance, std::uint32_t seed,
                         std::span<std::int64_t> blend);

// Up to this many piles with a least take above one lot, the start weighs every subset of them.
inline constexpr std::int32_t limits_start_exact_piles = 16;

// How the energy the Metropolis rule judges is formed from a score:
//   energy = violation x violation_price + objective / objective_scale
// objective_scale bounds |objective| over every allowed blend, so objectives differ by at most
// 2 in energy. The run sets the price: at the first level a miss weighs about what a step's
// objective does (the probes' mean changes), and the price grows as T0 / T as the levels cool,
// so the search may cross a limit early and the last levels keep to the blends compliant. When
// no probe changes the violation, a step's miss is taken as nominal_miss. Its value before a
// run, 1 / violation_resolution, is the run's price when no probe changes the objective.
struct limits_energy {
  double objective_scale = 1.0;
  static constexpr double violation_resolution = 1e-6;
  static constexpr double nominal_miss = 1e-3;
  double violation_price = 1.0 / violation_resolution;

  double of(const limits_score& score) const {
    return score.violation * violation_price + score.objective / objective_scale;
  }
};

// The energy of this instance: objective_scale from its stock, targets, demand and costs.
limits_energy limits_energy_of(const limits_instance& instance);

struct limits_run {
  std::uint32_t seed = 0;
  std::vector<std::int64_t> start;  // the blend the run started from
  limits_score start_score;
  double initial_temperature = 0.0;
  std::vector<std::int64_t> best;  // the best blend found, by `better`
  limits_score best_score;         // exactly evaluate_limits(best).score
  search_tally tally;              // the estimate's and the annealing's work together
};

// Why the search of the limits model refuses these settings, whatever the instance: an
// acceptance ratio not in (0, 1], a start temperature that is not a positive normal float, or
// a cooling the annealing refuses (cooling_refusal). Nothing when it takes them. The loader's
// checks of a [search] table refuse all of these already.
std::optional<std::string> limits_settings_refusal(const search_settings& settings);

// The whole run from `seed`, on the calling thread's generator: the start, the price of the
// violation and the initial temperature from probe_trials moves from the start (the mean
// uphill energy delta over -ln(acceptance_ratio), a ratio of 1 taken as the largest float
// below it; start_temperature when none goes uphill), then the levels, cooling by
// cooling_factor while the temperature is above final_temperature, then the descent from the
// best: every one-lot step and transfer, kept while the model's order prefers it, until none
// is. heating_factor is not used. Throws std::invalid_argument, before
// anything else, for settings it refuses (limits_settings_refusal), and as
// limits_random_start does.
limits_run run_limits_seeded(const limits_instance& instance, const search_settings& settings,
                             std::uint32_t seed, const limits_hooks& hooks = {});

// The settings of the search for this instance when a file sets none (search/limits_search.md
// gives the reasons): trials per temperature and probe trials growing with the piles that can
// give lots, and a final temperature below the energy of one lot's share of the objective.
search_settings limits_default_search(const limits_instance& instance);

}  // namespace tolvane
