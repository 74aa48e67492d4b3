// Certified bounds on the fo of a blend, cheap enough to ask for at every trial: a search
// takes a decision from them whenever the whole interval gives the same answer, and from
// evaluate_blend otherwise. The bounds follow the blend move by move through running sums
// that are exact integers, so they hold after any number of moves; their cost does not grow
// with the pile count.
//
// The promise: low <= evaluate_blend(instance, profile, blend) <= high, compared as floats.
// Why it holds, with the figures, is written out in search/fo_bounds.md. In short: each
// average of evaluate_blend lies within
//     (k > 1 ? k : 0) x (h_i + 2^-52 B_i) + 2^-50 B_i
// of the blend's exact average, where k is the number of piles with lots, B_i a bound on
// |quality| of parameter i (its greatest, times 1 + (pile_count + 2) 2^-24) and h_i half the
// spacing of floats at B_i; everything after the averages is monotone in them, so it is
// bounded by the evaluation's own steps applied to the ends, rounded exactly as it rounds.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/instance.hpp"

namespace tolvane {

namespace detail {

// The largest instance the estimator covers; a larger one is evaluated exactly.
inline constexpr std::int32_t most_bounded_piles = 64;
inline constexpr std::int32_t most_bounded_parameters = 64;

}  // namespace detail

// low <= fo <= high. Equal ends are the exact fo.
struct fo_bounds {
  float low;
  float high;
};

// What the bounds of one search call need from the instance and the profile, worked out once.
// Fixed storage (about 35 KiB), nothing from the heap. `on` is false when the instance lies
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
  // Per parameter i: the weight of one unit of its scaled sums (a power of two, 2^e_i), the
  // error of the average per rounding pile and the error that does not depend on the piles.
  std::array<double, detail::most_bounded_parameters> unit;
  std::array<double, detail::most_bounded_parameters> pile_error;
  std::array<double, detail::most_bounded_parameters> fixed_error;
  // The band's limits, or the required quality in both entries of the target model.
  std::array<float, detail::most_bounded_parameters> lower;
  std::array<float, detail::most_bounded_parameters> upper;
  // The floats on both sides of each place where the term changes its formula: L and the
  // float after it, U and the float after it (band); the float before R and R (target, twice).
  std::array<std::array<float, 4>, detail::most_bounded_parameters> branch_points;
  // quality of pile j in parameter i over 2^e_i, an exact integer, at j x parameter_count + i
  std::array<std::int64_t, detail::most_bounded_piles * detail::most_bounded_parameters>
      scaled_quality;
};

void start_fo_estimator(fo_estimator& estimator, const blend_instance& instance,
                        const edition_profile& profile);

// The blend the bounds follow, as exact integers: lots, piles with lots, and per parameter
// the sum over the piles of lots x scaled quality.
struct blend_sums {
  std::int32_t total_lots;
  std::int32_t piles_with_lots;
  std::array<std::int32_t, detail::most_bounded_piles> lots;
  std::array<std::int64_t, detail::most_bounded_parameters> scaled_sums;
};

// The sums of `solution`, whose entries lie between 0 and their pile's capacity. Left empty
// when the estimator is off.
void start_blend_sums(const fo_estimator& estimator, blend_sums& sums,
                      std::span<const std::int32_t> solution);

namespace detail {

// The next float above a finite float; -0 counts as 0.
inline float next_float_up(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t magnitude = bits & 0x7fffffffU;
  const bool negative = bits != magnitude && magnitude != 0;
  return std::bit_cast<float>(negative ? bits - 1U : magnitude + 1U);
}

// The floats of [low, high]: the average, a float, lies among them whenever it lies between.
// The nearest float is moved one step when it lies on the wrong side, without a branch (which
// way it falls is a coin toss). A zero never has to move toward its sign: the nearest float of
// a value below 0 is never +0, nor of a value above 0 -0.
inline float least_float_at_or_above(double value) {
  const auto nearest = static_cast<float>(value);
  const auto bits = std::bit_cast<std::uint32_t>(nearest);
  const std::uint32_t below = static_cast<double>(nearest) < value ? 1U : 0U;
  // up is one step more in magnitude when positive, one step less when negative
  const std::uint32_t negative = bits >> 31U;
  return std::bit_cast<float>(bits + below - 2U * (below & negative));
}

inline float greatest_float_at_or_below(double value) {
  const auto nearest = static_cast<float>(value);
  const auto bits = std::bit_cast<std::uint32_t>(nearest);
  const std::uint32_t above = static_cast<double>(nearest) > value ? 1U : 0U;
  const std::uint32_t positive = (bits >> 31U) ^ 1U;
  return std::bit_cast<float>(bits + above - 2U * (above & positive));
}

// The terms exactly as evaluate_blend forms them from a float average: the same products in
// the same order, each rounded to double. Each branch is monotone in the average, which is
// what lets the ends of an interval bound it.
inline double bound_band_term(double average, double lower, double upper, double mass) {
  if (average > lower) {
    if (average > upper) {
      return (average - upper) * 1000.0 * mass * 0.01;
    }
    return (upper - average) * 100.0 * mass * 0.01;
  }
  return (lower - average) * mass * 0.01;
}

inline double bound_target_term(double average, double required, double mass) {
  if (required > average) {
    return (required - average) * mass * 0.01;
  }
  return (average - required) * mass * 0.01;
}

template <tolvane::penalty_model model>
double bound_term(const fo_estimator& estimator, std::size_t i, float average, double mass) {
  if constexpr (model == penalty_model::band) {
    return bound_band_term(average, estimator.lower[i], estimator.upper[i], mass);
  } else {
    return bound_target_term(average, estimator.lower[i], mass);
  }
}

// Whether the evaluation's tests on the average come out the same at both ends, and so for
// every float between: each test is a threshold on the average.
template <tolvane::penalty_model model>
bool same_branch(const fo_estimator& estimator, std::size_t i, float low, float high) {
  if constexpr (model == penalty_model::band) {
    return (low > estimator.lower[i]) == (high > estimator.lower[i]) &&
           (low > estimator.upper[i]) == (high > estimator.upper[i]);
  } else {
    return (estimator.lower[i] > low) == (estimator.lower[i] > high);
  }
}

struct term_range {
  double least;
  double most;
};

// range_of_term when the interval holds floats of more than one branch.
term_range straddling_term_range(const fo_estimator& estimator, std::size_t i, float low,
                                 float high, double mass, term_range ends);

// The least and greatest term over the floats of [low, high]. Within one branch the term is
// monotone and its extremes lie at the ends; across branches they may also lie at a branch's
// own end inside the interval (just above the lower limit the band term jumps from 0 to
// nearly (U - L) M), so those floats are tried too.
template <tolvane::penalty_model model>
term_range range_of_term(const fo_estimator& estimator, std::size_t i, float low, float high,
                         double mass) {
  const double at_low = bound_term<model>(estimator, i, low, mass);
  const double at_high = bound_term<model>(estimator, i, high, mass);
  const term_range ends{std::min(at_low, at_high), std::max(at_low, at_high)};
  if (same_branch<model>(estimator, i, low, high)) {
    return ends;
  }
  return straddling_term_range(estimator, i, low, high, mass, ends);
}

inline double bound_quantity_term(double requested, double produced, double weight) {
  if (requested > produced) {
    return (requested - produced) * weight;
  }
  return (produced - requested) * weight;
}

// The least and the greatest quality penalty, each a float stored after every parameter as
// the evaluation stores its one. With SSE2 the pair is carried in one register by hand: GCC 12,
// when its SLP vectorizer pairs two such chains itself, reads the last sum before its rounding
// to float and so loses that rounding.
#if defined(__SSE2__)
struct penalty_pair {
  __m128d both;  // low, high
};

inline penalty_pair no_penalty() {
  return {_mm_setzero_pd()};
}

inline penalty_pair add_terms(penalty_pair penalties, const term_range& term) {
  return {
      _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_set_pd(term.most, term.least), penalties.both)))};
}

inline fo_bounds fo_from(double quantity, penalty_pair penalties) {
  const __m128 fo = _mm_cvtpd_ps(_mm_add_pd(_mm_set1_pd(quantity), penalties.both));
  return {_mm_cvtss_f32(fo), _mm_cvtss_f32(_mm_shuffle_ps(fo, fo, 1))};
}
#else
struct penalty_pair {
  float low;
  float high;
};

inline penalty_pair no_penalty() {
  return {0.0f, 0.0f};
}

inline penalty_pair add_terms(penalty_pair penalties, const term_range& term) {
  return {static_cast<float>(term.least + static_cast<double>(penalties.low)),
          static_cast<float>(term.most + static_cast<double>(penalties.high))};
}

inline fo_bounds fo_from(double quantity, penalty_pair penalties) {
  return {static_cast<float>(quantity + static_cast<double>(penalties.low)),
          static_cast<float>(quantity + static_cast<double>(penalties.high))};
}
#endif

// The bounds of the blend of `sums` with `step` lots added to `pile` (0 for the blend itself).
// The two quality penalties and fo are the evaluation's own chain of roundings, applied to the
// least and to the greatest terms.
template <tolvane::penalty_model model>
fo_bounds bounds_after(const fo_estimator& estimator, const blend_sums& sums, std::int32_t pile,
                       std::int32_t step) {
  const std::int32_t total_lots = sums.total_lots + step;
  if (total_lots == 0) {
    return {estimator.empty_fo, estimator.empty_fo};
  }
  const auto p = static_cast<std::size_t>(pile);
  const std::int32_t before = sums.lots[p];
  const std::int32_t piles =
      sums.piles_with_lots + (before == 0 ? 1 : 0) - (before + step == 0 ? 1 : 0);
  // The average of a blend from one pile is that pile's quality, exactly.
  const double rounding_piles = piles > 1 ? piles : 0;
  const double mass = total_lots * estimator.lot_mass;
  const double inverse = 1.0 / total_lots;
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const std::int64_t* change = estimator.scaled_quality.data() + p * parameters;
  penalty_pair penalties = no_penalty();
  for (std::size_t i = 0; i < parameters; ++i) {
    const auto sum = static_cast<double>(sums.scaled_sums[i] + step * change[i]);
    const double centre = sum * (estimator.unit[i] * inverse);
    const double radius = rounding_piles * estimator.pile_error[i] + estimator.fixed_error[i];
    const float low = least_float_at_or_above(centre - radius);
    const float high = greatest_float_at_or_below(centre + radius);
    const term_range term = range_of_term<model>(estimator, i, low, high, mass);
    penalties = add_terms(penalties, term);
  }
  const double quantity =
      bound_quantity_term(estimator.requested_quantity, mass, estimator.demand_weight);
  return fo_from(quantity, penalties);
}

inline fo_bounds bounds_after(const fo_estimator& estimator, const blend_sums& sums,
                              std::int32_t pile, std::int32_t step) {
  if (!estimator.on) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    return {-infinity, infinity};
  }
  return estimator.penalty_model == penalty_model::band
             ? bounds_after<penalty_model::band>(estimator, sums, pile, step)
             : bounds_after<penalty_model::target>(estimator, sums, pile, step);
}

}  // namespace detail

// Bounds on the fo of the blend the sums hold.
inline fo_bounds current_fo_bounds(const fo_estimator& estimator, const blend_sums& sums) {
  return detail::bounds_after(estimator, sums, 0, 0);
}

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
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const std::int64_t* change = estimator.scaled_quality.data() + p * parameters;
  for (std::size_t i = 0; i < parameters; ++i) {
    sums.scaled_sums[i] += step * change[i];
  }
}

}  // namespace tolvane
