// The acceptance test both searches share.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "search/random.hpp"

namespace tolvane {

// A temperature, with the least delta at which no positive uniform draw can accept a move:
// there exp(-delta / temperature) is below 4.6e-5 (its exponent below -10), under the least
// positive draw, 0.0001. Worked out once per temperature so that most rejections at low
// temperatures need neither a division nor an exponential.
struct metropolis_level {
  float temperature;
  double hopeless_delta;
};

namespace detail {

// ln of each value of uniform_between(0, 1), as the 32-bit float the rule compares with.
using uniform_logarithms = std::array<double, uniform_steps>;

inline uniform_logarithms make_uniform_logarithms() {
  uniform_logarithms table{};
  for (std::uint32_t k = 0; k < uniform_steps; ++k) {
    const auto u = static_cast<float>(uniform_value(0.0f, 1.0f, k));
    table[k] = std::log(static_cast<double>(u));
  }
  return table;
}

inline const uniform_logarithms& logarithms_of_uniforms() {
  static const uniform_logarithms table = make_uniform_logarithms();
  return table;
}

// exp and log are accurate to about 1e-16 relative; an exponent this far from ln(u) decides
// exp(exponent) > u without computing the exponential.
inline constexpr double logarithm_margin = 1e-9;

}  // namespace detail

inline metropolis_level metropolis_level_at(float temperature) {
  // 10.001 rather than 10 leaves room for the rounding of the product and of the quotient.
  const double bound = 10.001 * static_cast<double>(temperature);
  return {temperature, temperature > 0.0f ? bound : std::numeric_limits<double>::infinity()};
}

// Metropolis rule: a move that lowers fo is taken with no draw; any other is taken when
// exp(-delta / temperature), in double precision, is strictly above a uniform draw in
// [0, 1). A zero delta is therefore always taken. A draw of 0 still needs the exponential:
// the move is then taken whenever it does not underflow to 0. Inline: it runs every trial.
inline bool metropolis_accepts(float delta, const metropolis_level& level) {
  if (delta < 0.0f) {
    return true;
  }
  // uniform_between(0, 1), whose value is positive exactly when its step is.
  const std::uint32_t step = uniform_step_drawn();
  if (static_cast<double>(delta) > level.hopeless_delta && step > 0) {
    return false;
  }
  const double exponent = -static_cast<double>(delta) / static_cast<double>(level.temperature);
  if (step > 0) {
    const double logarithm = detail::logarithms_of_uniforms()[step];
    if (exponent > logarithm + detail::logarithm_margin) {
      return true;
    }
    if (exponent < logarithm - detail::logarithm_margin) {
      return false;
    }
  }
  const auto u = static_cast<float>(uniform_value(0.0f, 1.0f, step));
  return std::exp(exponent) > static_cast<double>(u);
}

inline bool metropolis_accepts(float delta, float temperature) {
  return metropolis_accepts(delta, metropolis_level_at(temperature));
}

}  // namespace tolvane
