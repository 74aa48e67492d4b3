// Bounds on the change of fo over one move from the change of its quantity term alone, in the
// target model, for the blends of an instance whose quantity term moves far more with one lot
// than the penalty can.
//
// The target model's terms are continuous in the lots: at the exact averages the penalty is
// p mu sum_i |R_i T - S_i|, which one lot of pile j changes by at most p mu sum_i |R_i - q_ji|.
// The evaluation's penalty lies within a known distance of that (the averages' rounding, its
// products and its float sum, search/fo_bounds.md sections 1 to 3), and fo is the float nearest
// the quantity term plus the penalty; so, with Q the quantity term of a total of lots,
//     fo(neighbour) - fo(current) = Q(T +- 1) - Q(T) +- (c0 + c1 (2T +- 1) + kappa (Q(T +- 1) +
//     Q(T)))
// with two constants of the instance. For the first edition a lot moves the quantity term by
// 100,000 at least and the penalty by under 7: the difference decides every question of a
// trial, and a move is judged without bounding either fo. The derivation is section 6 of
// search/fo_bounds.md. The band model's terms jump at each lower limit, so it has no such form.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/evaluation.hpp"
#include "search/fo_bounds.hpp"

namespace tolvane {

namespace detail {

// The totals of lots whose rows are worked out once per search, in the search's own storage.
inline constexpr std::int32_t most_tabled_lots = 1023;

}  // namespace detail

// What the form says of a blend of a given total of lots: bounds on fo(neighbour) -
// fo(current) by direction (1 adds a lot, 0 removes one), and the float nearest its quantity
// term (its fo is never below it, the penalty being never negative).
struct mass_step_row {
  std::array<double, 2> low;
  std::array<double, 2> high;
  float least_fo;
};

struct mass_steps {
  bool on;
  double fixed;      // c0
  double per_lot;    // c1, per lot of T(neighbour) + T(current)
  double error_sum;  // sum_i rho_i, the pile errors of the averages
  // The rows of every total up to `tabled` (all the capacities allow, when they fit), and the
  // row of a larger total, formed when the current blend has one.
  std::int32_t tabled;
  std::array<mass_step_row, detail::most_tabled_lots + 1> rows;
  mass_step_row formed;
};

namespace detail {

// fo's last rounding: to double, then to float (relative), and a float below the normal range
// (absolute, on each of the two fo).
inline constexpr double fo_rounding = 0x1p-24 + 0x1p-52;
inline constexpr double fo_rounding_floor = 0x1p-148;

// The form is used when a lot's change of the quantity term is this many times the fixed part
// of the bound at least; otherwise it would leave most questions open.
inline constexpr double mass_led_ratio = 16.0;

}  // namespace detail

// The row of a blend of `total_lots` lots.
inline mass_step_row mass_step_row_of(const mass_steps& steps, const fo_estimator& estimator,
                                      std::int32_t total_lots) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const double quantity = quantity_term(estimator.requested_quantity,
                                        total_lots * estimator.lot_mass, estimator.demand_weight);
  mass_step_row row{};
  row.least_fo =
      total_lots > 0 ? static_cast<float>(quantity) : -std::numeric_limits<float>::infinity();
  for (std::int32_t direction = 0; direction < 2; ++direction) {
    const auto d = static_cast<std::size_t>(direction);
    const std::int32_t moved_lots = total_lots + 2 * direction - 1;
    // The fo of a blend without lots is not the quantity term plus a penalty.
    if (total_lots <= 0 || moved_lots <= 0) {
      row.low[d] = -infinity;
      row.high[d] = infinity;
      continue;
    }
    const double moved = quantity_term(estimator.requested_quantity,
                                       moved_lots * estimator.lot_mass, estimator.demand_weight);
    const double spread = steps.fixed + steps.per_lot * (moved_lots + total_lots) +
                          detail::fo_rounding * (moved + quantity);
    const double radius = (spread + 0x1p-50 * (moved + quantity)) * (1.0 + 0x1p-40);
    const double change = moved - quantity;
    row.low[d] = change - radius;
    row.high[d] = change + radius;
  }
  return row;
}

// The constants of the instance and the rows of its totals of lots up to `most_lots`, the
// whole stock; off outside the target model, when the estimator is off, or when the quantity
// term does not lead.
inline void start_mass_steps(mass_steps& steps, const fo_estimator& estimator,
                             std::int32_t most_lots) {
  steps.on = false;
  steps.tabled = -1;
  if (!estimator.on || estimator.penalty_model != penalty_model::target) {
    return;
  }
  const auto piles = static_cast<std::size_t>(estimator.pile_count);
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  // G = max_j sum_i |R_i - q_ji|; H = sum_i max_j |R_i - q_ji| (every average lies between
  // the least and the greatest quality); the pile errors' sum.
  double most_step = 0.0;
  std::array<double, detail::most_bounded_parameters> farthest{};
  for (std::size_t j = 0; j < piles; ++j) {
    double step = 0.0;
    for (std::size_t i = 0; i < parameters; ++i) {
      const double distance = std::fabs(estimator.lower[i] - estimator.quality[j * parameters + i]);
      step += distance;
      farthest[i] = std::max(farthest[i], distance);
    }
    most_step = std::max(most_step, step);
  }
  double farthest_sum = 0.0;
  double error_sum = 0.0;
  for (std::size_t i = 0; i < parameters; ++i) {
    farthest_sum += farthest[i];
    error_sum += estimator.pile_error[i];
  }
  const double per_lot_weight = estimator.lot_mass * percent;
  const double rounding_piles = estimator.pile_count + 0x1p-24;
  const double widening = estimator.penalty_widening;
  const double floor = estimator.penalty_floor;
  steps.error_sum = error_sum;
  const double penalty_per_lot = per_lot_weight * (farthest_sum + rounding_piles * error_sum);
  steps.fixed = (per_lot_weight * most_step + 2.0 * floor * (1.0 + detail::fo_rounding) +
                 2.0 * detail::fo_rounding_floor) *
                (1.0 + 0x1p-40);
  steps.per_lot = (widening * penalty_per_lot + per_lot_weight * rounding_piles * error_sum +
                   detail::fo_rounding * penalty_per_lot * (1.0 + widening)) *
                  (1.0 + 0x1p-40);
  const double lot_step = estimator.lot_mass * estimator.demand_weight;
  steps.on = std::isfinite(steps.fixed) && std::isfinite(steps.per_lot) &&
             lot_step > detail::mass_led_ratio * steps.fixed;
  if (!steps.on) {
    return;
  }
  steps.tabled = std::min(std::max(most_lots, 0), detail::most_tabled_lots);
  for (std::int32_t total = 0; total <= steps.tabled; ++total) {
    steps.rows[static_cast<std::size_t>(total)] = mass_step_row_of(steps, estimator, total);
  }
}

// The row of the current blend, of `total_lots` lots: from the table, or formed into `formed`.
inline const mass_step_row& mass_steps_at(mass_steps& steps, const fo_estimator& estimator,
                                          std::int32_t total_lots) {
  if (total_lots <= steps.tabled) {
    return steps.rows[static_cast<std::size_t>(total_lots)];
  }
  steps.formed = mass_step_row_of(steps, estimator, total_lots);
  return steps.formed;
}

// Bounds on the fo of the blend of `sums` with `step` lots added to `pile` (0 for the blend
// itself), from the penalty at the exact averages, mu p sum_i |R_i T - S_i|, formed from the
// exact sums with no division: the evaluation's terms sum to within T mu p kf sum_i rho_i of it
// (section 6 of search/fo_bounds.md), and fo follows by the evaluation's own last steps.
inline fo_bounds target_fo_bounds(const mass_steps& steps, const fo_estimator& estimator,
                                  const blend_sums& sums, std::int32_t pile, std::int32_t step) {
  const std::int32_t total_lots = sums.total_lots + step;
  if (total_lots == 0) {
    return {estimator.empty_fo, estimator.empty_fo};
  }
  const auto p = static_cast<std::size_t>(pile);
  const double rounding_piles = detail::rounding_piles_after(sums, pile, step);
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const double* change = estimator.quality.data() + p * parameters;
  const double total = total_lots;
  const double moved = step;
  double distance = 0.0;
  for (std::size_t i = 0; i < parameters; ++i) {
    distance += std::fabs(estimator.lower[i] * total - (sums.quality_sums[i] + moved * change[i]));
  }
  const double per_lot_weight = estimator.lot_mass * percent;
  const double exact = per_lot_weight * distance;
  const double spread = total * per_lot_weight * rounding_piles * steps.error_sum * (1.0 + 0x1p-40);
  const double least = std::max(exact * (1.0 - 0x1p-40) - spread, 0.0);
  const double most = exact * (1.0 + 0x1p-40) + spread;
  return detail::fo_from_penalty(estimator, total_lots * estimator.lot_mass, least, most);
}

}  // namespace tolvane
