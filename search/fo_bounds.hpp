// Certified bounds on the fo of a blend, cheap enough to ask for at every trial: a search
// takes a decision from them whenever the whole interval gives the same answer, and from
// evaluate_blend otherwise. The bounds follow the blend move by move through running sums
// that are exact, so they hold after any number of moves, and a bound costs the same however
// many piles there are.
//
// The promise: low <= evaluate_blend(instance, blend) <= high, compared as floats.
// The derivation, with its figures, is in search/fo_bounds.md. In short, with k the number of
// piles with lots, B_i the greatest |quality| of parameter i times 1 + (pile_count + 2) 2^-24,
// plus pile_count 2^-149, and h_i half the spacing of floats at B_i, the average
// evaluate_blend forms lies within
//     r_i = ((k > 1 ? k : 0) + 2^-24) (h_i + 2^-52 B_i)
// of the computed centre sum_i / total_lots. Over that interval each term lies within its
// branch's weight times r_i of its value at the centre (a branch is linear in the average;
// an interval across branches is bounded at the floats either side of each branch point).
// The evaluation's penalty lies within m (2^-24 + 2^-53) (1 + (2m + 1) 2^-24) (1 + 2^-20)
// + 2^-39 of the greatest sum of terms, relative, plus m 2^-149 (m parameters: the float
// roundings of its running sum, and every rounding in double here); fo then goes through the
// evaluation's own last steps, the exact quantity term added and the sum rounded to float,
// which are monotone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "model/evaluation.hpp"
#include "model/instance.hpp"

namespace tolvane {

namespace detail {

// The largest instance the estimator covers; a larger one is evaluated exactly.
inline constexpr std::int32_t most_bounded_piles = 256;
inline constexpr std::int32_t most_bounded_parameters = 64;
// The most qualities (piles x parameters) the estimator holds.
inline constexpr std::int32_t most_bounded_qualities = 8192;

}  // namespace detail

// low <= fo <= high. Equal ends are the exact fo.
struct fo_bounds {
  float low;
  float high;
};

// What the bounds of one search call need from the instance, worked out once.
// Fixed storage (about 70 KiB), nothing from the heap. `on` is false when the instance lies
// outside what the derivation covers; then every bound is the whole float line and the caller
// evaluates exactly.
struct fo_estimator {
  bool on;
  tolvane::penalty_model penalty_model;
  std::int32_t pile_count;
  std::int32_t parameter_count;
  std::int32_t lot_mass;
  double requested_quantity;
  double demand_weight;
  float empty_fo;
  // How far the evaluation's float penalty can lie from the sum of the terms bounded here,
  // relative to the greatest sum and absolute (see fo_bounds.md).
  double penalty_widening;
  double penalty_floor;
  // Per parameter i: h_i + 2^-52 B_i, the error of its average per pile that rounds.
  std::array<double, detail::most_bounded_parameters> pile_error;
  // The band's limits, or the required quality in both entries of the target model.
  std::array<double, detail::most_bounded_parameters> lower;
  std::array<double, detail::most_bounded_parameters> upper;
  // The floats on both sides of each place where the term changes its formula: L and the
  // float after it, U and the float after it (band); the float before R and R (target, twice).
  std::array<std::array<float, 4>, detail::most_bounded_parameters> branch_points;
  // quality of pile j in parameter i at j x parameter_count + i
  std::array<double, detail::most_bounded_qualities> quality;
};

void start_fo_estimator(fo_estimator& estimator, const blend_instance& instance);

// The blend the bounds follow: lots, piles with lots, and per parameter the sum over the
// piles of lots x quality, held exactly (every such sum of the instance is a multiple of the
// parameter's lowest quality bit small enough for a double).
struct blend_sums {
  std::int32_t total_lots;
  std::int32_t piles_with_lots;
  std::array<std::int32_t, detail::most_bounded_piles> lots;
  std::array<double, detail::most_bounded_parameters> quality_sums;
};

// The sums of `solution`, whose entries lie between 0 and their pile's capacity. Left empty
// when the estimator is off.
void start_blend_sums(const fo_estimator& estimator, blend_sums& sums,
                      std::span<const std::int32_t> solution);

// The averages of some parameters of one blend, each the very float evaluate_blend forms (the
// per-pile shares summed in pile order, rounded to float after every pile): bit i of `held`
// says parameter i's is in value[i]. A bound formed with them takes each as a point, so the
// rounding of those averages no longer widens it (section 8 of search/fo_bounds.md).
struct exact_averages {
  std::uint64_t held;
  std::array<float, detail::most_bounded_parameters> value;
};

// The averages to add for one blend (within the capacities, `total_lots` lots, at least one):
// those of the parameters of `wanted` that `averages` does not hold yet.
struct averages_request {
  std::span<const std::int32_t> blend;
  std::int32_t total_lots;
  std::uint64_t wanted;
  exact_averages* averages;
};

// Adds the averages of the requests, of one blend or two (no more), side by side: a pass over
// the piles forms up to sixteen, and costs about what one average's chain costs.
void add_exact_averages(const fo_estimator& estimator, std::span<const averages_request> requests);

inline void add_exact_averages(const fo_estimator& estimator, std::span<const std::int32_t> blend,
                               std::int32_t total_lots, std::uint64_t wanted,
                               exact_averages& averages) {
  const averages_request request{blend, total_lots, wanted, &averages};
  add_exact_averages(estimator, {&request, 1});
}

// The fo evaluate_blend gives a blend of `total_lots` lots (at least one, within the capacities)
// whose every average `averages` holds: the evaluation's own last steps (the terms, their float
// sum in parameter order, the quantity term and the last rounding) from its own averages, with
// its mass, which is exact where the estimator is on.
float fo_from_averages(const fo_estimator& estimator, std::int32_t total_lots,
                       const exact_averages& averages);

// The parameters whose rounding widens the bounds of the blend of `sums` with `step` lots added
// to `pile` the most: those whose branch weight times pile error is at least `share` of the
// largest such product (0 < share <= 1).
std::uint64_t widest_parameters(const fo_estimator& estimator, const blend_sums& sums,
                                std::int32_t pile, std::int32_t step, double share);

namespace detail {

// The weight of each branch of the term per unit of distance at one mass: the factor, the
// mass and the percentage multiplied in the evaluation's order.
struct branch_weights {
  double above;
  double inside;
  double below;  // also the weight of the target model
};

inline branch_weights weights_at(double mass) {
  return {above_band_factor * mass * percent, inside_band_factor * mass * percent, mass * percent};
}

// Sums of the term bounds over the parameters: the terms at the centres, the radii of the
// parameters whose interval lies in one branch, by branch, and the least and the greatest
// term of those whose interval crosses from one branch to another.
struct term_sums {
  double at_centres;
  double above_radii;
  double inside_radii;
  double below_radii;
  double crossing_least;
  double crossing_most;
};

struct term_range {
  double least;
  double most;
};

// The term of parameter i over the floats of [low, high] when the interval crosses from one
// branch to another: its extremes lie among the ends and the floats either side of each
// branch point inside, each formed as the evaluation forms the term (model/evaluation.hpp).
term_range crossing_term_range(const fo_estimator& estimator, std::size_t i, double low,
                               double high, double mass);

// Adds parameter i with average interval centre +- radius when the interval lies in one
// branch, and says whether it did. Within one branch the term is the branch's weight times
// the distance to its reference, so it lies within weight x radius of its value at the centre.
template <tolvane::penalty_model model>
bool add_term_in_one_branch(term_sums& sums, const fo_estimator& estimator, std::size_t i,
                            double centre, double radius, const branch_weights& weights) {
  const double lower = estimator.lower[i];
  const double upper = estimator.upper[i];
  const double low = centre - radius;
  const double high = centre + radius;
  if constexpr (model == penalty_model::band) {
    if (high <= lower) {
      sums.at_centres += (lower - centre) * weights.below;
      sums.below_radii += radius;
      return true;
    }
    if (low > lower && high <= upper) {
      sums.at_centres += (upper - centre) * weights.inside;
      sums.inside_radii += radius;
      return true;
    }
    if (low > lower && low > upper) {
      sums.at_centres += (centre - upper) * weights.above;
      sums.above_radii += radius;
      return true;
    }
  } else {
    if (lower > high) {
      sums.at_centres += (lower - centre) * weights.below;
      sums.below_radii += radius;
      return true;
    }
    if (!(lower > low)) {
      sums.at_centres += (centre - lower) * weights.below;
      sums.below_radii += radius;
      return true;
    }
  }
  return false;
}

// fo from the term sums: widened for every rounding in double and for the evaluation's float
// penalty, then through the evaluation's own last steps (the quantity term, exact here, added
// and the sum rounded to float), which are monotone in the penalty.
// The same last steps from bounds least <= Z <= most on the sum Z of the evaluation's terms,
// however they were found.
inline fo_bounds fo_from_penalty(const fo_estimator& estimator, double mass, double least,
                                 double most) {
  const double penalty_low =
      std::max(least - most * estimator.penalty_widening - estimator.penalty_floor, 0.0);
  const double penalty_high = most + most * estimator.penalty_widening + estimator.penalty_floor;
  const double quantity =
      quantity_term(estimator.requested_quantity, mass, estimator.demand_weight);
  return {static_cast<float>(quantity + penalty_low), static_cast<float>(quantity + penalty_high)};
}

inline fo_bounds fo_from_terms(const fo_estimator& estimator, double mass,
                               const branch_weights& weights, const term_sums& terms) {
  const double spread = weights.above * terms.above_radii + weights.inside * terms.inside_radii +
                        weights.below * terms.below_radii;
  const double least = terms.at_centres - spread + terms.crossing_least;
  const double most = terms.at_centres + spread + terms.crossing_most;
  return fo_from_penalty(estimator, mass, least, most);
}

// kf = (k > 1 ? k : 0) + 2^-24 for the blend of `sums` with `step` lots added to `pile`, k its
// piles with lots: the pile errors an average's rounding can gather (section 1 of
// search/fo_bounds.md). The average of a blend from one pile is that pile's quality, exactly:
// only the centre's own error is left, which 2^-24 pile errors cover.
inline double rounding_piles_after(const blend_sums& sums, std::int32_t pile, std::int32_t step) {
  const std::int32_t before = sums.lots[static_cast<std::size_t>(pile)];
  const std::int32_t piles =
      sums.piles_with_lots + (before == 0 ? 1 : 0) - (before + step == 0 ? 1 : 0);
  return (piles > 1 ? piles : 0) + 0x1p-24;
}

// bounds_after when some parameter's interval crosses from one branch to another.
fo_bounds crossing_bounds_after(const fo_estimator& estimator, const blend_sums& sums,
                                std::int32_t pile, std::int32_t step, const exact_averages* known);

// The bounds of the blend of `sums` with `step` lots added to `pile` (0 for the blend itself).
// The common form hands a blend with a crossing parameter to the form that takes crossings,
// which starts again, so that the loop of the common form, which nearly every call takes,
// holds no call at all.
template <tolvane::penalty_model model, bool takes_crossings>
fo_bounds bounds_after(const fo_estimator& estimator, const blend_sums& sums, std::int32_t pile,
                       std::int32_t step, const exact_averages* known = nullptr) {
  const std::int32_t total_lots = sums.total_lots + step;
  if (total_lots == 0) {
    return {estimator.empty_fo, estimator.empty_fo};
  }
  const auto p = static_cast<std::size_t>(pile);
  const double rounding_piles = rounding_piles_after(sums, pile, step);
  const double mass = total_lots * estimator.lot_mass;
  const double inverse = 1.0 / total_lots;
  const double moved = step;
  const branch_weights weights = weights_at(mass);
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const double* change = estimator.quality.data() + p * parameters;
  term_sums terms{};
  for (std::size_t i = 0; i < parameters; ++i) {
    double centre = (sums.quality_sums[i] + moved * change[i]) * inverse;
    double radius = rounding_piles * estimator.pile_error[i];
    // The evaluation's own average: a point, in one branch.
    if (known != nullptr && ((known->held >> i) & 1U) != 0) {
      centre = static_cast<double>(known->value[i]);
      radius = 0.0;
    }
    if (!add_term_in_one_branch<model>(terms, estimator, i, centre, radius, weights)) {
      if constexpr (!takes_crossings) {
        return crossing_bounds_after(estimator, sums, pile, step, known);
      } else {
        const term_range term =
            crossing_term_range(estimator, i, centre - radius, centre + radius, mass);
        terms.crossing_least += term.least;
        terms.crossing_most += term.most;
      }
    }
  }
  return fo_from_terms(estimator, mass, weights, terms);
}

inline fo_bounds bounds_after(const fo_estimator& estimator, const blend_sums& sums,
                              std::int32_t pile, std::int32_t step) {
  if (!estimator.on) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    return {-infinity, infinity};
  }
  return estimator.penalty_model == penalty_model::band
             ? bounds_after<penalty_model::band, false>(estimator, sums, pile, step)
             : bounds_after<penalty_model::target, false>(estimator, sums, pile, step);
}

}  // namespace detail

// Bounds on the fo of the blend the sums hold.
inline fo_bounds current_fo_bounds(const fo_estimator& estimator, const blend_sums& sums) {
  return detail::bounds_after(estimator, sums, 0, 0);
}

// The bounds of the blend of `sums` with `step` lots added to `pile` (0 for the blend itself),
// formed with the averages `known` holds, which must be that blend's, taken as they are. As
// certain as the bounds without them, and narrower as they hold more of the widest parameters:
// with every average held only the penalty's own rounding is left.
inline fo_bounds narrowed_fo_bounds(const fo_estimator& estimator, const blend_sums& sums,
                                    std::int32_t pile, std::int32_t step,
                                    const exact_averages& known) {
  if (sums.total_lots + step == 0) {
    return {estimator.empty_fo, estimator.empty_fo};
  }
  return estimator.penalty_model == penalty_model::band
             ? detail::bounds_after<penalty_model::band, false>(estimator, sums, pile, step, &known)
             : detail::bounds_after<penalty_model::target, false>(estimator, sums, pile, step,
                                                                  &known);
}

// The same bounds without an allowance for the penalty's rounding: they follow the evaluation's
// own float penalty, each term's least and greatest value over its average's interval (its
// value, where the average is held) summed in parameter order into two floats rounded as the
// evaluation rounds its sum, every operation monotone (section 8 of search/fo_bounds.md). With
// every average held both ends are the fo itself. A chain of roundings over the parameters, so
// dearer than narrowed_fo_bounds: for the questions that would otherwise be evaluated.
fo_bounds chained_fo_bounds(const fo_estimator& estimator, const blend_sums& sums,
                            std::int32_t pile, std::int32_t step, const exact_averages& known);

// Bounds on the fo of the blend one lot away (`step` +1 adds a lot to `pile`, -1 takes one),
// the sums left as they are. The move must keep the pile between 0 and its capacity. Equal to
// current_fo_bounds after move_blend_sums of the same move.
inline fo_bounds moved_fo_bounds(const fo_estimator& estimator, const blend_sums& sums,
                                 std::int32_t pile, std::int32_t step) {
  return detail::bounds_after(estimator, sums, pile, step);
}

// The sums after one lot is added to `pile` (`step` +1) or taken from it (-1), within its
// capacity. Exact: any walk of moves gives the sums the blend would be started with.
inline void move_blend_sums(const fo_estimator& estimator, blend_sums& sums, std::int32_t pile,
                            std::int32_t step) {
  if (!estimator.on) {
    return;
  }
  const auto p = static_cast<std::size_t>(pile);
  const std::int32_t before = sums.lots[p];
  sums.lots[p] = before + step;
  sums.total_lots += step;
  sums.piles_with_lots += (before == 0 ? 1 : 0) - (before + step == 0 ? 1 : 0);
  const double moved = step;
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const double* change = estimator.quality.data() + p * parameters;
  for (std::size_t i = 0; i < parameters; ++i) {
    sums.quality_sums[i] += moved * change[i];
  }
}

}  // namespace tolvane
