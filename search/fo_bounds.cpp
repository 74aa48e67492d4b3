#include "search/fo_bounds.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/evaluation.hpp"

// The derivation counts one rounding per operation, to the operation's own type.
static_assert(FLT_EVAL_METHOD == 0, "float and double expressions must round to their type");

namespace tolvane {
namespace {

// The next float above a finite float; -0 counts as 0.
float next_float_up(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t magnitude = bits & 0x7fffffffU;
  const bool negative = bits != magnitude && magnitude != 0;
  return std::bit_cast<float>(negative ? bits - 1U : magnitude + 1U);
}

// Half the spacing of floats at a value of at most `bound` (not negative): the most its
// rounding to float can move it. The exponent bits alone give 2^floor(log2 bound); floats
// below 2^-126 lie 2^-149 apart.
double half_float_spacing(double bound) {
  const double binade =
      std::bit_cast<double>(std::bit_cast<std::uint64_t>(bound) & 0x7ff0000000000000ULL);
  return std::max(binade * 0x1p-24, 0x1p-150);
}

// The whole stock's mass must be an exact float, whatever blend is summed.
constexpr std::int64_t most_exact_mass = std::int64_t{1} << 24;
// Qualities and references beyond this are outside the derivation: it keeps every term, and
// the sum of up to 64 of them, below the float overflow.
constexpr double greatest_covered_magnitude = 0x1p90;
// The sums of a parameter are exact while they stay below 2^53 units of its lowest bit; one
// bit is kept in hand for the rounding of the check itself.
constexpr double most_units_summed = 0x1p52;

bool shape_is_covered(const blend_instance& instance) {
  const bool band = instance.penalty_model == penalty_model::band;
  if (!band && instance.penalty_model != penalty_model::target) {
    return false;
  }
  if (instance.pile_count < 1 || instance.pile_count > detail::most_bounded_piles ||
      instance.parameter_count < 0 || instance.parameter_count > detail::most_bounded_parameters ||
      instance.pile_count * instance.parameter_count > detail::most_bounded_qualities) {
    return false;
  }
  const std::int32_t references =
      band ? std::min(instance.lower_limit.count, instance.upper_limit.count)
           : instance.required_quality.count;
  return references >= instance.parameter_count && std::isfinite(instance.demand_weight);
}

// Every mass a blend within the capacities can have, and every partial sum of it, is an
// integer of at most 2^24: an exact float.
bool mass_is_exact(const blend_instance& instance) {
  if (instance.lot_mass < 1) {
    return false;
  }
  std::int64_t total_capacity = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    if (instance.capacity[j] < 0) {
      return false;
    }
    total_capacity += instance.capacity[j];
  }
  return total_capacity * instance.lot_mass <= most_exact_mass;
}

bool covered(double value) {
  return std::fabs(value) <= greatest_covered_magnitude;
}

// The exponent of the lowest set bit of a finite, nonzero float.
int lowest_bit_exponent(float value) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(static_cast<double>(value)), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  return exponent - 24 + std::countr_zero(mantissa);
}

bool set_references(fo_estimator& estimator, const blend_instance& instance, std::int32_t i) {
  const auto k = static_cast<std::size_t>(i);
  if (estimator.penalty_model == penalty_model::band) {
    const float lower = instance.lower_limit[i];
    const float upper = instance.upper_limit[i];
    if (!covered(static_cast<double>(lower)) || !covered(static_cast<double>(upper))) {
      return false;
    }
    estimator.lower[k] = static_cast<double>(lower);
    estimator.upper[k] = static_cast<double>(upper);
    estimator.branch_points[k] = {lower, next_float_up(lower), upper, next_float_up(upper)};
    return true;
  }
  const float required = instance.required_quality[i];
  if (!covered(static_cast<double>(required))) {
    return false;
  }
  const float below = -next_float_up(-required);
  estimator.lower[k] = static_cast<double>(required);
  estimator.upper[k] = static_cast<double>(required);
  estimator.branch_points[k] = {below, required, below, required};
  return true;
}

// The qualities of parameter i, the check that its sums stay exact, and the error of its
// average per rounding pile (see fo_bounds.md).
bool set_qualities(fo_estimator& estimator, const blend_instance& instance, std::int32_t i) {
  const auto k = static_cast<std::size_t>(i);
  const auto parameters = static_cast<std::size_t>(instance.parameter_count);
  double greatest = 0.0;
  double greatest_sum = 0.0;
  int lowest_bit = 0;
  bool any_nonzero = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const float quality = instance.quality[j][i];
    if (!covered(static_cast<double>(quality))) {
      return false;
    }
    estimator.quality[static_cast<std::size_t>(j) * parameters + k] = static_cast<double>(quality);
    greatest = std::max(greatest, std::fabs(static_cast<double>(quality)));
    greatest_sum += std::fabs(static_cast<double>(quality)) * instance.capacity[j];
    if (quality != 0.0f) {
      const int bit = lowest_bit_exponent(quality);
      lowest_bit = any_nonzero ? std::min(lowest_bit, bit) : bit;
      any_nonzero = true;
    }
  }
  estimator.pile_error[k] = 0.0;
  if (!any_nonzero) {
    return true;
  }
  if (std::ldexp(greatest_sum, -lowest_bit) > most_units_summed) {
    return false;
  }
  // Every partial sum of the average, and every value rounded on the way, is at most this.
  const double bound =
      greatest * (1.0 + (instance.pile_count + 2) * 0x1p-24) + instance.pile_count * 0x1p-149;
  estimator.pile_error[k] = half_float_spacing(bound) + 0x1p-52 * bound;
  return true;
}

// The term at one average, as the evaluation forms it.
double term_at(const fo_estimator& estimator, std::size_t i, double average, double mass) {
  return estimator.penalty_model == penalty_model::band
             ? band_term(average, estimator.lower[i], estimator.upper[i], mass)
             : target_term(average, estimator.lower[i], mass);
}

}  // namespace

detail::term_range detail::crossing_term_range(const fo_estimator& estimator, std::size_t i,
                                               double low, double high, double mass) {
  const double at_low = term_at(estimator, i, low, mass);
  const double at_high = term_at(estimator, i, high, mass);
  double least = std::min(at_low, at_high);
  double most = std::max(at_low, at_high);
  for (const float point : estimator.branch_points[i]) {
    if (low <= static_cast<double>(point) && static_cast<double>(point) <= high) {
      const double term = term_at(estimator, i, static_cast<double>(point), mass);
      least = std::min(least, term);
      most = std::max(most, term);
    }
  }
  return {least, most};
}

fo_bounds detail::crossing_bounds_after(const fo_estimator& estimator, const blend_sums& sums,
                                        std::int32_t pile, std::int32_t step,
                                        const exact_averages* known) {
  return estimator.penalty_model == penalty_model::band
             ? bounds_after<penalty_model::band, true>(estimator, sums, pile, step, known)
             : bounds_after<penalty_model::target, true>(estimator, sums, pile, step, known);
}

namespace {

// Up to eight pairs of parameters' averages formed in one pass over the piles, each lane
// exactly as evaluate_blend forms its average: share = lots x quality / total_lots in double,
// added to the running sum in double, the sum rounded to float after every pile. A pile without
// lots adds a share of 0 (the qualities are finite where the estimator is on) and is skipped,
// as the evaluation skips it. The pairs are independent chains: one pass costs about what one
// pair's does, the rounding after every pile being what each chain waits on.
using double_pair = double __attribute__((vector_size(16)));
using float_pair = float __attribute__((vector_size(8)));

constexpr std::size_t most_pairs_at_once = 8;

double_pair rounded_to_float(double_pair sum) {
#if defined(__SSE2__)
  return _mm_cvtps_pd(_mm_cvtpd_ps(sum));
#else
  return __builtin_convertvector(__builtin_convertvector(sum, float_pair), double_pair);
#endif
}

// One lane: an average of one parameter of one blend.
struct average_lane {
  std::size_t request;
  std::size_t parameter;
};

// The lanes of a pass, two to a pair; a pair's two lanes may belong to different blends, whose
// lots and totals then stand side by side like the qualities. A pile without lots in every
// blend is skipped; where one blend has lots and the other none, the lane of the blend without
// lots adds a share of +-0, which leaves its sum as it is (the sum starts at +0 and is never -0).
// The pair count is known at compile time, so that the running sums stay in registers: each
// chain then waits only on its own addition and two conversions per pile.
template <std::size_t pairs>
void averages_in_one_pass(const fo_estimator& estimator, std::span<const averages_request> requests,
                          const average_lane* lanes, float* out) {
  const auto stride = static_cast<std::size_t>(estimator.parameter_count);
  const double* quality = estimator.quality.data();
  double_pair totals[pairs];
  std::size_t parameter[2 * pairs];
  std::size_t request[2 * pairs];
  for (std::size_t k = 0; k < 2 * pairs; ++k) {
    parameter[k] = lanes[k].parameter;
    request[k] = lanes[k].request;
  }
  for (std::size_t p = 0; p < pairs; ++p) {
    totals[p] = double_pair{static_cast<double>(requests[request[2 * p]].total_lots),
                            static_cast<double>(requests[request[2 * p + 1]].total_lots)};
  }
  const std::span<const std::int32_t> first = requests[0].blend;
  const std::span<const std::int32_t> second = requests[requests.size() > 1 ? 1 : 0].blend;
  double_pair sums[pairs] = {};
  for (std::size_t j = 0; j < static_cast<std::size_t>(estimator.pile_count); ++j) {
    if (first[j] == 0 && second[j] == 0) {
      continue;
    }
    const double lots[2] = {static_cast<double>(first[j]), static_cast<double>(second[j])};
    const double* row = quality + j * stride;
    for (std::size_t p = 0; p < pairs; ++p) {
      const double_pair q = {row[parameter[2 * p]], row[parameter[2 * p + 1]]};
      const double_pair x = {lots[request[2 * p]], lots[request[2 * p + 1]]};
      sums[p] = rounded_to_float(x * q / totals[p] + sums[p]);
    }
  }
  for (std::size_t k = 0; k < 2 * pairs; ++k) {
    out[k] = static_cast<float>(sums[k / 2][k % 2]);
  }
}

void averages_in_one_pass(const fo_estimator& estimator, std::span<const averages_request> requests,
                          const average_lane* lanes, std::size_t pairs, float* out) {
  switch (pairs) {
    case 1:
      return averages_in_one_pass<1>(estimator, requests, lanes, out);
    case 2:
      return averages_in_one_pass<2>(estimator, requests, lanes, out);
    case 3:
      return averages_in_one_pass<3>(estimator, requests, lanes, out);
    case 4:
      return averages_in_one_pass<4>(estimator, requests, lanes, out);
    case 5:
      return averages_in_one_pass<5>(estimator, requests, lanes, out);
    case 6:
      return averages_in_one_pass<6>(estimator, requests, lanes, out);
    case 7:
      return averages_in_one_pass<7>(estimator, requests, lanes, out);
    default:
      return averages_in_one_pass<most_pairs_at_once>(estimator, requests, lanes, out);
  }
}

// The weight of the branch an average at c takes, per unit of distance and before the mass
// and the percentage.
double branch_factor(const fo_estimator& estimator, std::size_t i, double c) {
  if (estimator.penalty_model != penalty_model::band || !(c > estimator.lower[i])) {
    return 1.0;
  }
  return c > estimator.upper[i] ? above_band_factor : inside_band_factor;
}

}  // namespace

void add_exact_averages(const fo_estimator& estimator, std::span<const averages_request> requests) {
  constexpr std::size_t group_size = 2 * most_pairs_at_once;
  average_lane group[group_size];
  std::size_t filled = 0;
  const auto flush = [&] {
    // An odd group repeats its first lane in the lane left.
    const std::size_t pairs = (filled + 1) / 2;
    if (filled % 2 != 0) {
      group[filled] = group[0];
    }
    float values[group_size];
    averages_in_one_pass(estimator, requests, group, pairs, values);
    for (std::size_t k = 0; k < filled; ++k) {
      exact_averages& averages = *requests[group[k].request].averages;
      averages.value[group[k].parameter] = values[k];
      averages.held |= std::uint64_t{1} << group[k].parameter;
    }
    filled = 0;
  };
  // Two blends at most: the pass reads the lots of the first two requests.
  for (std::size_t r = 0; r < std::min<std::size_t>(requests.size(), 2); ++r) {
    const averages_request& request = requests[r];
    for (std::size_t i = 0; i < static_cast<std::size_t>(estimator.parameter_count); ++i) {
      if (((request.wanted >> i) & 1U) != 0 && ((request.averages->held >> i) & 1U) == 0) {
        group[filled++] = {r, i};
        if (filled == group_size) {
          flush();
        }
      }
    }
  }
  if (filled > 0) {
    flush();
  }
}

float fo_from_averages(const fo_estimator& estimator, std::int32_t total_lots,
                       const exact_averages& averages) {
  const double mass = total_lots * estimator.lot_mass;
  const bool band = estimator.penalty_model == penalty_model::band;
  float quality_penalty = 0.0f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(estimator.parameter_count); ++i) {
    const auto average = static_cast<double>(averages.value[i]);
    const double term = band ? band_term(average, estimator.lower[i], estimator.upper[i], mass)
                             : target_term(average, estimator.lower[i], mass);
    quality_penalty = static_cast<float>(term + static_cast<double>(quality_penalty));
  }
  const double quantity =
      quantity_term(estimator.requested_quantity, mass, estimator.demand_weight);
  return static_cast<float>(quantity + static_cast<double>(quality_penalty));
}

namespace {

// The least and the greatest term of parameter i over the floats of [low, high], as the
// evaluation forms the term: at the two ends when the interval lies in one branch (each branch
// is monotone in the average, every rounding being monotone), else among the branch points too.
template <penalty_model model>
detail::term_range term_over(const fo_estimator& estimator, std::size_t i, double low, double high,
                             double mass) {
  const double lower = estimator.lower[i];
  const double upper = estimator.upper[i];
  const double at_low = model == penalty_model::band ? band_term(low, lower, upper, mass)
                                                     : target_term(low, lower, mass);
  const double at_high = model == penalty_model::band ? band_term(high, lower, upper, mass)
                                                      : target_term(high, lower, mass);
  const bool one_branch = model == penalty_model::band
                              ? (low > lower) == (high > lower) && (low > upper) == (high > upper)
                              : (lower > low) == (lower > high);
  if (!one_branch) {
    return detail::crossing_term_range(estimator, i, low, high, mass);
  }
  return {std::min(at_low, at_high), std::max(at_low, at_high)};
}

template <penalty_model model>
fo_bounds chained_bounds(const fo_estimator& estimator, const blend_sums& sums, std::int32_t pile,
                         std::int32_t step, const exact_averages& known) {
  const std::int32_t total_lots = sums.total_lots + step;
  const auto p = static_cast<std::size_t>(pile);
  const double rounding_piles = detail::rounding_piles_after(sums, pile, step);
  const double mass = total_lots * estimator.lot_mass;
  const double inverse = 1.0 / total_lots;
  const double moved = step;
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const double* change = estimator.quality.data() + p * parameters;
  // The evaluation's float penalty lies between these two, by induction over the parameters:
  // its term lies between the two term bounds, and fl32(fl(term + sum)) is monotone in both.
  float penalty_low = 0.0f;
  float penalty_high = 0.0f;
  for (std::size_t i = 0; i < parameters; ++i) {
    double low = static_cast<double>(known.value[i]);
    double high = low;
    if (((known.held >> i) & 1U) == 0) {
      // The evaluation's float average lies in [fl(c - r), fl(c + r)] (section 1).
      const double centre = (sums.quality_sums[i] + moved * change[i]) * inverse;
      const double radius = rounding_piles * estimator.pile_error[i];
      low = centre - radius;
      high = centre + radius;
    }
    const detail::term_range term = term_over<model>(estimator, i, low, high, mass);
    penalty_low = static_cast<float>(term.least + static_cast<double>(penalty_low));
    penalty_high = static_cast<float>(term.most + static_cast<double>(penalty_high));
  }
  // GCC 12 forms the two sums as one pair of lanes and, after the loop, added the quantity term
  // to the pair before its last rounding to float (measured: one float off the evaluation's fo);
  // the empty asm makes the rounded floats what the last steps read.
  asm("" : "+x"(penalty_low), "+x"(penalty_high));
  const double quantity =
      quantity_term(estimator.requested_quantity, mass, estimator.demand_weight);
  return {static_cast<float>(quantity + static_cast<double>(penalty_low)),
          static_cast<float>(quantity + static_cast<double>(penalty_high))};
}

}  // namespace

fo_bounds chained_fo_bounds(const fo_estimator& estimator, const blend_sums& sums,
                            std::int32_t pile, std::int32_t step, const exact_averages& known) {
  if (sums.total_lots + step == 0) {
    return {estimator.empty_fo, estimator.empty_fo};
  }
  return estimator.penalty_model == penalty_model::band
             ? chained_bounds<penalty_model::band>(estimator, sums, pile, step, known)
             : chained_bounds<penalty_model::target>(estimator, sums, pile, step, known);
}

std::uint64_t widest_parameters(const fo_estimator& estimator, const blend_sums& sums,
                                std::int32_t pile, std::int32_t step, double share) {
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  const double inverse = 1.0 / (sums.total_lots + step);
  const double* change = estimator.quality.data() + static_cast<std::size_t>(pile) * parameters;
  std::array<double, detail::most_bounded_parameters> widening{};
  double widest = 0.0;
  for (std::size_t i = 0; i < parameters; ++i) {
    const double centre = (sums.quality_sums[i] + step * change[i]) * inverse;
    widening[i] = branch_factor(estimator, i, centre) * estimator.pile_error[i];
    widest = std::max(widest, widening[i]);
  }
  std::uint64_t chosen = 0;
  for (std::size_t i = 0; i < parameters; ++i) {
    if (widening[i] > 0.0 && widening[i] >= share * widest) {
      chosen |= std::uint64_t{1} << i;
    }
  }
  return chosen;
}

void start_fo_estimator(fo_estimator& estimator, const blend_instance& instance) {
  estimator.on = false;
  estimator.penalty_model = instance.penalty_model;
  estimator.pile_count = instance.pile_count;
  estimator.parameter_count = instance.parameter_count;
  estimator.lot_mass = instance.lot_mass;
  estimator.requested_quantity = instance.requested_quantity;
  estimator.demand_weight = static_cast<double>(instance.demand_weight);
  estimator.empty_fo = 0.0f;
  // parameter_count roundings of the running penalty to float, each at most 2^-24 (and the
  // double's 2^-53) of a partial penalty, which exceeds the sum of the terms by at most
  // (2 parameter_count + 1) 2^-24 of it, or 2^-150 near 0; and 2^-39 for the roundings in
  // double of the terms and their sums (see fo_bounds.md).
  const double roundings = instance.parameter_count;
  const double growth = 1.0 + (2 * roundings + 1) * 0x1p-24;
  estimator.penalty_widening = 0x1p-39 + roundings * (0x1p-24 + 0x1p-53) * growth * (1.0 + 0x1p-20);
  estimator.penalty_floor = roundings * 0x1p-149;
  if (!shape_is_covered(instance) || !mass_is_exact(instance)) {
    return;
  }
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    if (!set_references(estimator, instance, i) || !set_qualities(estimator, instance, i)) {
      return;
    }
  }
  estimator.empty_fo = empty_blend_fo(instance);
  estimator.on = true;
}

void start_blend_sums(const fo_estimator& estimator, blend_sums& sums,
                      std::span<const std::int32_t> solution) {
  sums.total_lots = 0;
  sums.piles_with_lots = 0;
  sums.lots.fill(0);
  sums.quality_sums.fill(0.0);
  if (!estimator.on) {
    return;
  }
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  for (std::size_t j = 0; j < static_cast<std::size_t>(estimator.pile_count); ++j) {
    const std::int32_t lots = solution[j];
    sums.lots[j] = lots;
    sums.total_lots += lots;
    sums.piles_with_lots += lots > 0 ? 1 : 0;
    const double* quality = estimator.quality.data() + j * parameters;
    for (std::size_t i = 0; i < parameters; ++i) {
      sums.quality_sums[i] += lots * quality[i];
    }
  }
}

}  // namespace tolvane
