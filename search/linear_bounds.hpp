// Certified bounds on the fo of a neighbour, in the time of a table lookup, while every
// parameter's average stays on one side of its branch points.
//
// Within one branch the term of parameter i is K sigma_i (A_i - ref_i) with K = f_i M p, the
// branch's factor f_i times the mass M = T mu times the percentage p, and A_i = S_i / T; so
// it is p mu f_i sigma_i (S_i - ref_i T), linear in the lots. With every parameter held in its
// branch (a region), the penalty of the blend one lot away (pile j, step s) is
//     p mu (Y + s D_j),   Y = sum_i f_i sigma_i (S_i - ref_i T),  D_j = sum_i f_i sigma_i (q_ji -
//     ref_i)
// in exact arithmetic: Y is formed from the exact sums when a region is entered and carried
// by the increments from move to move, with a bound on what it has gathered of rounding; D_j
// is formed once per region and pile. The evaluation's averages lie within a radius of the exact
// ones, its terms within K times that radius of the linear form, and the rest is the rounding of
// these few operations; fo then goes through the same last steps as every other bound
// (search/fo_bounds.hpp).
//
// A region is certified for a number of moves (its budget) from the blend it was entered at:
// no move changes an average by more than span_i / (T0 - b) during the first b moves, so b
// moves keep every average within b span_i / (T0 - b) of where it was, which the budget keeps
// below each parameter's distance to its nearest branch point, less the radius. While the
// budget lasts nothing is checked per trial; when it runs out the region is entered again from
// the current blend. Every constant is derived in search/fo_bounds.md, section 5.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "model/evaluation.hpp"
#include "search/fo_bounds.hpp"

namespace tolvane {

namespace detail {

// A region that lasts fewer moves than this costs more to enter than it saves; after one,
// entering is put off for a number of kept moves that doubles up to the most (each answer is
// still certified: this decides only which bounds are formed, never what is decided).
inline constexpr std::int32_t short_budget = 8;
inline constexpr std::int32_t longest_wait = 64;

// The largest budget a region is given: the carried penalty gathers up to 2^-45 of itself in
// rounding at every move, so a region is entered afresh after this many at the latest.
inline constexpr std::int32_t longest_budget = 4096;

}  // namespace detail

struct linear_region {
  bool on;              // the estimator is on: the instance is one the bounds cover
  bool held;            // a region is held, entered at a blend `used` kept moves ago
  bool tried;           // entering a region has failed at the current blend
  std::int32_t budget;  // the moves from the region's first blend it is certified for
  std::int32_t used;
  std::int32_t generation;  // of the region held, for the increments filled in it
  std::int32_t wait;        // kept moves before a region is entered again
  std::int32_t backoff;     // the wait set after the next short region
  double percent_lot_mass;  // fl(p mu)
  double spread_weight;     // sum_i f_i rho_i, rho_i the pile error of parameter i
  double current;           // Y of the current blend, carried
  double carried_error;     // the most |current - Y| can be
  // Per parameter: f_i sigma_i and ref_i of the branch held; span_i of the qualities.
  std::array<double, detail::most_bounded_parameters> weight;
  std::array<double, detail::most_bounded_parameters> reference;
  std::array<double, detail::most_bounded_parameters> span;
  // Per pile: D_j, 2^-45 sum_i |f_i (q_ji - ref_i)| and the generation they were filled in.
  std::array<double, detail::most_bounded_piles> increment;
  std::array<double, detail::most_bounded_piles> increment_slack;
  std::array<std::int32_t, detail::most_bounded_piles> increment_generation;
};

// Off when the estimator is; else the spans of the qualities, rounded up.
inline void start_linear_region(linear_region& region, const fo_estimator& estimator) {
  region.on = estimator.on;
  region.held = false;
  region.tried = false;
  region.budget = 0;
  region.used = 0;
  region.generation = 0;
  region.wait = 0;
  region.backoff = 1;
  region.increment_generation.fill(-1);
  if (!region.on) {
    return;
  }
  region.percent_lot_mass = percent * estimator.lot_mass;
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  for (std::size_t i = 0; i < parameters; ++i) {
    double least = estimator.quality[i];
    double most = least;
    for (std::size_t j = 1; j < static_cast<std::size_t>(estimator.pile_count); ++j) {
      least = std::min(least, estimator.quality[j * parameters + i]);
      most = std::max(most, estimator.quality[j * parameters + i]);
    }
    region.span[i] = (most - least) * (1.0 + 0x1p-50);
  }
}

namespace detail {

// Y of the blend of `sums`: every part is not negative while the blend lies in the region.
inline double linear_penalty(const linear_region& region, const fo_estimator& estimator,
                             const blend_sums& sums) {
  const double total = sums.total_lots;
  double sum = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(estimator.parameter_count); ++i) {
    sum += region.weight[i] * (sums.quality_sums[i] - region.reference[i] * total);
  }
  return sum;
}

// The branch parameter i's average c takes, as f sigma and ref, with c's distance to the
// nearest branch point.
struct branch_held {
  double weight;
  double reference;
  double distance;
};

inline branch_held branch_at(const fo_estimator& estimator, std::size_t i, double c) {
  const double lower = estimator.lower[i];
  const double upper = estimator.upper[i];
  if (estimator.penalty_model == penalty_model::band) {
    if (!(c > lower)) {
      return {-1.0, lower, lower - c};
    }
    if (!(c > upper)) {
      return {-inside_band_factor, upper, std::min(c - lower, upper - c)};
    }
    return {above_band_factor, upper, c - std::max(lower, upper)};
  }
  if (lower > c) {
    return {-1.0, lower, lower - c};
  }
  return {1.0, lower, c - lower};
}

}  // namespace detail

// Enters a region at the blend of `sums` and says whether it holds one with a budget of at
// least one move.
inline bool find_linear_region(linear_region& region, const fo_estimator& estimator,
                               const blend_sums& sums) {
  region.held = false;
  region.tried = true;
  const std::int32_t total_lots = sums.total_lots;
  if (total_lots < 2) {
    return false;
  }
  // No walk of the budget's moves empties the blend: T stays at least T0 - b >= 1.
  double budget = total_lots - 1;
  const double inverse = 1.0 / total_lots;
  const double radius_piles = estimator.pile_count + 0x1p-24;
  double spread_weight = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(estimator.parameter_count); ++i) {
    const double c = sums.quality_sums[i] * inverse;
    const detail::branch_held branch = detail::branch_at(estimator, i, c);
    // A parameter with no nonzero quality (pile error 0) has the average 0, exactly, in every
    // blend: its branch never changes, however near its point.
    if (estimator.pile_error[i] > 0.0) {
      const double radius = radius_piles * estimator.pile_error[i];
      const double room = branch.distance - radius -
                          0x1p-50 * (std::fabs(c) + std::fabs(estimator.lower[i]) +
                                     std::fabs(estimator.upper[i]) + radius);
      if (!(room > 0.0)) {
        return false;
      }
      budget = std::min(budget,
                        std::floor(room * total_lots / (region.span[i] + room) * (1.0 - 0x1p-50)));
    }
    region.weight[i] = branch.weight;
    region.reference[i] = branch.reference;
    spread_weight += std::fabs(branch.weight) * estimator.pile_error[i];
  }
  if (budget < 1.0) {
    return false;
  }
  region.budget =
      static_cast<std::int32_t>(std::min(budget, static_cast<double>(detail::longest_budget)));
  region.used = 0;
  region.spread_weight = spread_weight;
  if (region.generation == std::numeric_limits<std::int32_t>::max()) {
    region.increment_generation.fill(-1);
    region.generation = -1;
  }
  ++region.generation;
  region.current = detail::linear_penalty(region, estimator, sums);
  region.carried_error = 0x1p-45 * region.current;
  region.held = true;
  return true;
}

inline bool enter_linear_region(linear_region& region, const fo_estimator& estimator,
                                const blend_sums& sums) {
  const bool found = find_linear_region(region, estimator, sums);
  if (found && region.budget >= detail::short_budget) {
    region.backoff = 1;
  } else {
    region.wait = region.backoff;
    region.backoff = std::min(2 * region.backoff, detail::longest_wait);
  }
  return found;
}

// Whether the blend one move from the current one lies in the region held, entering one from
// the current blend when none is held and none has failed there.
inline bool linear_region_covers_a_move(linear_region& region, const fo_estimator& estimator,
                                        const blend_sums& sums) {
  if (region.held && region.used < region.budget) {
    return true;
  }
  return region.on && !region.tried && region.wait == 0 &&
         enter_linear_region(region, estimator, sums);
}

namespace detail {

inline void fill_increment(linear_region& region, const fo_estimator& estimator, std::size_t pile) {
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const double* quality = estimator.quality.data() + pile * parameters;
  double sum = 0.0;
  double magnitude = 0.0;
  for (std::size_t i = 0; i < parameters; ++i) {
    const double part = region.weight[i] * (quality[i] - region.reference[i]);
    sum += part;
    magnitude += std::fabs(part);
  }
  region.increment[pile] = sum;
  region.increment_slack[pile] = 0x1p-45 * magnitude;
  region.increment_generation[pile] = region.generation;
}

}  // namespace detail

// The current blend moved by one lot, `step` to `pile`.
inline void follow_linear_region(linear_region& region, const fo_estimator& estimator,
                                 std::int32_t pile, std::int32_t step) {
  region.tried = false;
  region.wait -= region.wait > 0 ? 1 : 0;
  if (!region.held) {
    return;
  }
  ++region.used;
  if (region.used >= region.budget) {
    region.held = false;
    return;
  }
  const auto p = static_cast<std::size_t>(pile);
  if (region.increment_generation[p] != region.generation) {
    detail::fill_increment(region, estimator, p);
  }
  region.current += step * region.increment[p];
  region.carried_error =
      (region.carried_error + region.increment_slack[p] + 0x1p-52 * std::fabs(region.current)) *
      (1.0 + 0x1p-50);
}

// Bounds on the fo of the blend of `sums` with `step` lots added to `pile`, a move the region
// covers (linear_region_covers_a_move).
inline fo_bounds linear_fo_bounds(linear_region& region, const fo_estimator& estimator,
                                  const blend_sums& sums, std::int32_t pile, std::int32_t step) {
  const auto p = static_cast<std::size_t>(pile);
  if (region.increment_generation[p] != region.generation) {
    detail::fill_increment(region, estimator, p);
  }
  const std::int32_t total_lots = sums.total_lots + step;
  const double rounding_piles = detail::rounding_piles_after(sums, pile, step);
  const double moved = step;
  const double centre = region.current + moved * region.increment[p];
  const double spread = static_cast<double>(total_lots) * rounding_piles * region.spread_weight;
  const double half = (spread + region.carried_error + 0x1p-45 * std::fabs(region.current) +
                       region.increment_slack[p]) *
                      (1.0 + 0x1p-40);
  const double least = std::max(region.percent_lot_mass * (centre - half) * (1.0 - 0x1p-50), 0.0);
  const double most = region.percent_lot_mass * (centre + half) * (1.0 + 0x1p-50);
  return detail::fo_from_penalty(estimator, total_lots * estimator.lot_mass, least, most);
}

}  // namespace tolvane
