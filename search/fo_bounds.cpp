#include "search/fo_bounds.hpp"

#include <cfloat>
#include <cmath>

#include "model/evaluation.hpp"

// The bounds repeat the evaluation's roundings step for step, which holds only when each
// operation rounds once to its own type.
static_assert(FLT_EVAL_METHOD == 0, "float and double expressions must round to their type");

namespace tolvane {
namespace {

// The whole stock's mass must be an exact float, whatever blend is summed.
constexpr std::int64_t most_exact_mass = std::int64_t{1} << 24;
// Qualities beyond this are outside the derivation (it keeps every average far from overflow).
constexpr double greatest_covered_quality = 0x1p100;
// The greatest scaled quality, and the greatest sum of them the capacities allow.
constexpr double greatest_scaled_sum = 0x1p62;

bool shape_is_covered(const blend_instance& instance, const edition_profile& profile) {
  const bool band = profile.penalty_model == penalty_model::band;
  if (!band && profile.penalty_model != penalty_model::target) {
    return false;
  }
  if (instance.pile_count < 1 || instance.pile_count > detail::most_bounded_piles ||
      instance.parameter_count < 0 || instance.parameter_count > detail::most_bounded_parameters) {
    return false;
  }
  const std::int32_t references =
      band ? std::min(instance.lower_limit.count, instance.upper_limit.count)
           : instance.required_quality.count;
  return references >= instance.parameter_count && std::isfinite(profile.demand_weight);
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

// The exponent of the lowest set bit of a finite, nonzero float.
int lowest_bit_exponent(float quality) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(static_cast<double>(quality)), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  return exponent - 24 + std::countr_zero(mantissa);
}

// Half the spacing of floats at the magnitude `bound`: the most a rounding to float of a
// value of at most that magnitude can move it.
double half_float_spacing(double bound) {
  int exponent = 0;
  std::frexp(bound, &exponent);
  // bound lies in [2^(exponent-1), 2^exponent), where floats lie 2^(exponent-24) apart;
  // below 2^-126 they lie 2^-149 apart.
  return std::ldexp(1.0, std::max(exponent - 25, -150));
}

bool set_references(fo_estimator& estimator, const blend_instance& instance, std::int32_t i) {
  const auto k = static_cast<std::size_t>(i);
  if (estimator.penalty_model == penalty_model::band) {
    const float lower = instance.lower_limit[i];
    const float upper = instance.upper_limit[i];
    if (!std::isfinite(lower) || !std::isfinite(upper)) {
      return false;
    }
    estimator.lower[k] = lower;
    estimator.upper[k] = upper;
    estimator.branch_points[k] = {lower, detail::next_float_up(lower), upper,
                                  detail::next_float_up(upper)};
    return true;
  }
  const float required = instance.required_quality[i];
  if (!std::isfinite(required)) {
    return false;
  }
  const float below = -detail::next_float_up(-required);
  estimator.lower[k] = required;
  estimator.upper[k] = required;
  estimator.branch_points[k] = {below, required, below, required};
  return true;
}

// The qualities of parameter i as integers in units of 2^e_i, the weight of its lowest set
// bit, and the error terms of its average (see fo_bounds.md).
bool scale_parameter(fo_estimator& estimator, const blend_instance& instance, std::int32_t i) {
  const auto k = static_cast<std::size_t>(i);
  const auto parameters = static_cast<std::size_t>(instance.parameter_count);
  double greatest = 0.0;
  int lowest_bit = 0;
  bool any_nonzero = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const float quality = instance.quality[j][i];
    if (!std::isfinite(quality)) {
      return false;
    }
    if (quality != 0.0f) {
      greatest = std::max(greatest, std::fabs(static_cast<double>(quality)));
      const int bit = lowest_bit_exponent(quality);
      lowest_bit = any_nonzero ? std::min(lowest_bit, bit) : bit;
      any_nonzero = true;
    }
  }
  if (greatest > greatest_covered_quality) {
    return false;
  }
  double greatest_sum = 0.0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const double scaled = std::ldexp(static_cast<double>(instance.quality[j][i]), -lowest_bit);
    if (std::fabs(scaled) > greatest_scaled_sum) {
      return false;
    }
    estimator.scaled_quality[static_cast<std::size_t>(j) * parameters + k] =
        static_cast<std::int64_t>(scaled);
    greatest_sum += std::fabs(scaled) * instance.capacity[j];
  }
  if (greatest_sum > greatest_scaled_sum) {
    return false;
  }
  estimator.unit[k] = std::ldexp(1.0, lowest_bit);
  estimator.pile_error[k] = 0.0;
  estimator.fixed_error[k] = 0.0;
  if (any_nonzero) {
    // Every partial sum of the average, and every value rounded on the way, is at most this.
    const double bound = greatest * (1.0 + (instance.pile_count + 2) * 0x1p-24);
    estimator.pile_error[k] = half_float_spacing(bound) + 0x1p-52 * bound;
    estimator.fixed_error[k] = 0x1p-50 * bound;
  }
  return true;
}

}  // namespace

detail::term_range detail::straddling_term_range(const fo_estimator& estimator, std::size_t i,
                                                 float low, float high, double mass,
                                                 term_range ends) {
  const bool band = estimator.penalty_model == penalty_model::band;
  for (const float point : estimator.branch_points[i]) {
    if (low <= point && point <= high) {
      const double term = band ? bound_term<penalty_model::band>(estimator, i, point, mass)
                               : bound_term<penalty_model::target>(estimator, i, point, mass);
      ends.least = std::min(ends.least, term);
      ends.most = std::max(ends.most, term);
    }
  }
  return ends;
}

void start_fo_estimator(fo_estimator& estimator, const blend_instance& instance,
                        const edition_profile& profile) {
  estimator.on = false;
  estimator.penalty_model = profile.penalty_model;
  estimator.pile_count = instance.pile_count;
  estimator.parameter_count = instance.parameter_count;
  estimator.lot_mass = instance.lot_mass;
  estimator.requested_quantity = instance.requested_quantity;
  estimator.demand_weight = profile.demand_weight;
  estimator.empty_fo = 0.0f;
  if (!shape_is_covered(instance, profile) || !mass_is_exact(instance)) {
    return;
  }
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    if (!set_references(estimator, instance, i) || !scale_parameter(estimator, instance, i)) {
      return;
    }
  }
  estimator.empty_fo = empty_blend_fo(instance, profile);
  estimator.on = true;
}

void start_blend_sums(const fo_estimator& estimator, blend_sums& sums,
                      std::span<const std::int32_t> solution) {
  sums.total_lots = 0;
  sums.piles_with_lots = 0;
  sums.lots.fill(0);
  sums.scaled_sums.fill(0);
  if (!estimator.on) {
    return;
  }
  const auto parameters = static_cast<std::size_t>(estimator.parameter_count);
  for (std::size_t j = 0; j < static_cast<std::size_t>(estimator.pile_count); ++j) {
    const std::int32_t lots = solution[j];
    sums.lots[j] = lots;
    sums.total_lots += lots;
    sums.piles_with_lots += lots > 0 ? 1 : 0;
    const std::int64_t* quality = estimator.scaled_quality.data() + j * parameters;
    for (std::size_t i = 0; i < parameters; ++i) {
      sums.scaled_sums[i] += lots * quality[i];
    }
  }
}

}  // namespace tolvane
