// The annealing of a whole schedule (model/schedule.hpp): every period's blend searched at once,
// with the stock carried from period to period. Its moves keep every take within the pile's
// rules, its rate and its stock:
//   - a step: one lot more or less of one pile in one period (from 0 to the least take, and
//     back);
//   - a transfer: one lot from one pile to another in the same period;
//   - a shift: one lot of one pile moved from one period to another (the stock between the two
//     grows or shrinks by it).
// The Metropolis rule judges an energy, violation x price + objective, whose price of the
// violation grows as the temperature falls (as the one-blend search does), so that early levels
// may cross a limit and the last keep to compliant plans. The best plan is kept by the model's
// order (`better`) on the schedule's score, and the run ends with a descent from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/schedule.hpp"

namespace tolvane {

struct schedule_search_settings {
  std::int64_t probe_trials = 0;            // 0: fitted to the schedule
  std::int64_t trials_per_temperature = 0;  // 0: fitted to the schedule
  double acceptance_ratio = 0.9;            // of the uphill probes at the first temperature
  double cooling_factor = 0.95;
  double final_ratio = 1e-4;  // the last temperature, as a share of the first
  // Passes of the final descent at most (each tries every step and every shift to a
  // neighbouring period).
  std::int32_t descent_passes = 50;
};

// The settings with every 0 fitted to the schedule's size: trials per temperature growing with
// the periods and the piles that can give lots, within a bound that keeps the largest
// schedules (52 periods of 100 piles) to tens of seconds.
schedule_search_settings fitted_settings(const schedule_instance& schedule,
                                         schedule_search_settings settings);

struct schedule_run {
  std::uint32_t seed = 0;
  schedule_plan best;
  limits_score best_score;  // exactly evaluate_schedule(best).score
  std::int64_t trials = 0;
  std::int64_t accepted = 0;
  double initial_temperature = 0.0;
};

// A start: each period in turn, its piles in an order drawn from `seed`, filled towards the
// period's request (within its window) with what the stock holds then; where that leaves a
// later period no lot, one least take set aside for every period first, and each period
// filled with the lots no later one needs. Throws std::invalid_argument when some period can
// have no lot at all.
schedule_plan schedule_start(const schedule_instance& schedule, std::uint32_t seed);

// One whole run from `seed`: the start, the probes, the levels and the descent.
schedule_run run_schedule_seeded(const schedule_instance& schedule,
                                 const schedule_search_settings& settings, std::uint32_t seed);

// The descent alone from an allowed plan: steps and shifts kept while `better` prefers them.
schedule_run schedule_descent(const schedule_instance& schedule, schedule_plan plan,
                              std::int32_t passes);

}  // namespace tolvane
