// A schedule of the limits model: one blend per period (a shift, a day, a week), each with its
// own request, window and limits, drawn from the same piles. What the mine adds to a pile
// arrives at the start of a period, and what a period leaves in a pile is the next period's
// stock. A plan is ordered as a blend is: the violations of every period summed, first, then
// the objectives summed with the consistency terms.
//
// Its arithmetic (docs/schedule.md states it with the reasons):
//   - stocks are whole lots, exact 64-bit integers: a pile's stock after period t is its stock
//     before it, plus the lots added at its start, less the lots the period takes;
//   - an addition of A lots of grades h to a pile holding R lots of grades g gives the pile
//     grades (R * g + A * h) / (R + A), each product and the sum in double, in that order; with
//     a moisture parameter, the moisture mixes so over wet lots, and every other grade over
//     dry lots, R * (100 - g_moisture) and A * (100 - h_moisture) in place of R and A (the
//     old moisture). A pile that holds nothing takes the addition's grades;
//   - each period's blend is scored by evaluate_limits on the limits instance of that period
//     (the piles' grades of that period, its request, window and limits);
//   - the violation is the sum of the periods' violations in period order; the objective is
//     the sum of the periods' objectives in period order, plus the consistency: the sum, for
//     each period after the first and each parameter in order, of consistency_weight x
//     |average - previous average|.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "model/limits.hpp"

namespace tolvane {

// What one period asks for: its request and window, and every parameter's limits, target and
// weight (the requirements' with the period's overrides).
struct schedule_period {
  std::int64_t requested_quantity = 0;
  std::optional<std::int64_t> min_quantity;
  std::optional<std::int64_t> max_quantity;
  std::vector<limits_parameter> parameters;
};

// Lots that arrive in a pile at the start of a period, with their grades.
struct schedule_addition {
  std::int32_t period = 0;
  std::int32_t pile = 0;
  std::int64_t lots = 0;
  std::vector<double> grades;  // parameter_count
};

inline constexpr std::int64_t no_rate_limit = std::numeric_limits<std::int64_t>::max();

struct schedule_instance {
  // The piles as they stand before the first period: capacity is their stock in lots, quality
  // their grades; min_take and max_take are each period's rules (max_take no_rate_limit when
  // the file sets none); cost, lot mass, demand weight, moisture and basis as in one blend.
  // Its request, window and parameters are the requirements' (each period has its own).
  limits_instance piles;
  std::vector<schedule_period> periods;
  // Ordered by period, then pile; at most one per period and pile.
  std::vector<schedule_addition> additions;
  // Per pile: the most lots one period may take (a reclaimer's rate); no_rate_limit for none.
  std::vector<std::int64_t> max_per_period;
  // Per parameter: the weight of a change of its average from one period to the next.
  std::vector<double> consistency_weight;

  std::int32_t period_count() const { return static_cast<std::int32_t>(periods.size()); }
};

// A plan: lots[t * pile_count + j], the lots period t takes from pile j.
using schedule_plan = std::vector<std::int64_t>;

// The limits instance of period t, with the given grades (pile-major) and stock as capacity.
limits_instance period_instance(const schedule_instance& schedule, std::int32_t period,
                                std::span<const double> grades,
                                std::span<const std::int64_t> available);

// The grades every pile holds in each period, and the lots it holds at the start of each
// period (after that period's additions), for `plan`; periods x piles (x parameters).
struct schedule_stocks {
  std::vector<double> grades;           // [(t * pile_count + j) * parameter_count + i]
  std::vector<std::int64_t> available;  // [t * pile_count + j], additions included
  std::vector<std::int64_t> left;       // [t * pile_count + j], after period t's take
};
schedule_stocks stocks_of(const schedule_instance& schedule, std::span<const std::int64_t> plan);

// The grades of one pile after an addition, as the header states; `grades` updated in place.
void mix_addition(const limits_instance& piles, std::int64_t held, std::span<double> grades,
                  std::int64_t added, std::span<const double> added_grades);

// The most lots period t may take from pile j holding `available` lots: its rules, its rate
// and its stock.
std::int64_t period_most(const schedule_instance& schedule, std::int32_t pile,
                         std::int64_t available);

// Whether every period's take keeps the pile's rules (0, or min_take .. max_take), its rate
// and its stock, and every period has lots.
bool plan_allowed(const schedule_instance& schedule, std::span<const std::int64_t> plan);

struct schedule_evaluation {
  limits_score score;
  std::vector<limits_evaluation> periods;
  double consistency = 0.0;  // the consistency terms of the objective, summed
  schedule_stocks stocks;
};

// The whole evaluation of an allowed plan (plan_allowed).
schedule_evaluation evaluate_schedule(const schedule_instance& schedule,
                                      std::span<const std::int64_t> plan);

// The consistency term between two periods' averages, as the objective adds it.
double consistency_term(const schedule_instance& schedule, std::span<const double> previous,
                        std::span<const double> current);

}  // namespace tolvane
