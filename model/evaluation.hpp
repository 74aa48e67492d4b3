// The objective value `fo` of a blend (smaller is better) and its average quality.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"

namespace tolvane {

// The weights of a parameter's deviation in the band model, per unit of deviation and before
// the mass and the percentage: above the band, and inside it (at or below the lower limit the
// deviation carries no factor). Every term is then taken as a percentage of the mass.
inline constexpr double above_band_factor = 1000.0;
inline constexpr double inside_band_factor = 100.0;
inline constexpr double percent = 0.01;

// The distance of the produced mass from the requested one, times the demand weight, in the
// order the rule writes it (the strict test decides which difference is formed).
inline double quantity_term(double requested, double produced, double weight) {
  if (requested > produced) {
    return (requested - produced) * weight;
  }
  return (produced - requested) * weight;
}

// The term of one parameter at an average of the blend of mass `mass`, in the band model and in
// the target model. Products are formed in the written order: difference, factor, mass,
// percentage.
inline double band_term(double average, double lower, double upper, double mass) {
  if (average > lower) {
    if (average > upper) {
      return (average - upper) * above_band_factor * mass * percent;
    }
    return (upper - average) * inside_band_factor * mass * percent;
  }
  return (lower - average) * mass * percent;
}

inline double target_term(double average, double required, double mass) {
  if (required > average) {
    return (required - average) * mass * percent;
  }
  return (average - required) * mass * percent;
}

// Average quality of the blend in every parameter, written into `obtained`
// (parameter_count entries). A blend without lots averages 0.
void blend_quality(const blend_instance& instance, std::span<const std::int32_t> solution,
                   std::span<float> obtained);

// `fo` of the blend: the quality penalty of the instance's model plus the weighted distance
// of the blend's mass from the requested one. Pure: keeps nothing and allocates nothing.
float evaluate_blend(const blend_instance& instance, std::span<const std::int32_t> solution);

namespace detail {

// evaluate_blend with its averages formed by the compiler's generic vector conversions, which
// the machines with SSE2 otherwise never run: the same value, for the tests.
float evaluate_blend_generic_lanes(const blend_instance& instance,
                                   std::span<const std::int32_t> solution);

}  // namespace detail

// `fo` given to a blend without lots: finite, and worse than that of any blend with lots.
float empty_blend_fo(const blend_instance& instance);

}  // namespace tolvane
