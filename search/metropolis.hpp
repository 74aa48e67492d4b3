// The acceptance test both searches share: the Metropolis rule.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "search/random.hpp"
#include "search/three_way.hpp"

namespace tolvane {

// The Metropolis rule, for a delta of fo that is not negative and the step k of the draw
// u = uniform_between(0, 1) the search makes for it: the move is taken when
// exp(-delta / temperature), in double precision, is strictly above u. A zero delta is
// therefore always taken (u never reaches 1), and a draw of 0 takes every move whose
// exponential does not underflow to 0. This is the comparison itself; metropolis_decides
// below takes the same decision, nearly always without the exponential.
inline bool metropolis_takes_exactly(float delta, float temperature, std::uint32_t step) {
  const auto u = static_cast<float>(uniform_value(0.0f, 1.0f, step));
  return std::exp(-static_cast<double>(delta) / static_cast<double>(temperature)) >
         static_cast<double>(u);
}

// The search decides the same without the exponential nearly every time, by two shortcuts
// that compare the exponent x = -delta / temperature with ln u. Their proofs take the real
// error figures of the operations involved:
//   - the library's exp and log in double (glibc's, since 2.28) are accurate to within one
//     unit in the last place (their documented worst cases are 0.51 and 0.52 of one): an
//     exp result within 2^-52 of itself, a log result within 2^-49 absolute for the values
//     here (|ln u| <= 9.22 < 16, whose unit in the last place is 2^-49);
//   - a product, quotient or sum in double is rounded once, to within 2^-53 of itself.
namespace detail {

// The first premise is checked where the program is built. A program built against glibc
// 2.29 or later binds exp and log to their GLIBC_2.29 symbols, the implementations of 2.28
// and later with those error figures, and the dynamic linker refuses to run it with an older
// library. With any other C library nothing vouches for the figures: the shortcuts are off,
// and every decision computes the exponential (the same decisions, more slowly).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
inline constexpr bool shortcuts_proven = true;
#else
inline constexpr bool shortcuts_proven = false;
#endif

// ln u for every value u of uniform_between(0, 1), as the 32-bit float the rule compares.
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

// Distance of x from the tabled ln u beyond which exp(x) > u is decided without exp. The
// shortcut forms x as -delta times the level's 1 / temperature rather than by the rule's
// quotient: two roundings against one, so it lies within 3.0001 x 2^-53 |x| of the rule's x,
// at most 5.4e-15 for the |x| <= 16 the answers rest on (an x below -16 is below every ln u by
// far more than any of this). With the table's error (2^-49), the rounding of ln u +- the
// margin (2^-50) and exp's own error (2^-52 of its result, a shift of at most 2^-52 in x), the
// errors add up to 8.2e-15; the margin, 2^-46 (1.4e-14), lies above it.
inline constexpr double logarithm_margin = 0x1p-46;

// Above this many temperatures a delta is rejected by every positive draw. The least positive
// draw is u_min = float(0.0001); a delta above factor x temperature (the product rounded in
// double) gives a quotient, rounded too, of at least factor x (1 - 2^-52), so an exponent
// below ln u_min - 2^-52 when the factor exceeds -ln u_min by 2^-47 (7.1e-15): that covers
// the tabled logarithm's error (2^-49), the two roundings (9.22 x 2^-52) and exp's error
// (2^-52), and exp then gives less than u_min.
inline double hopeless_factor() {
  static const double factor = -logarithms_of_uniforms()[1] + 0x1p-47;
  return factor;
}

}  // namespace detail

// A temperature, with the least delta that every positive draw rejects, worked out once per
// temperature so that most rejections at low temperatures need neither a division nor an
// exponential. At a temperature of 0 or below, or NaN, there is no such delta.
// With it, the reciprocal of the temperature, by which the shortcuts form the exponent without
// a division.
struct metropolis_level {
  float temperature;
  double hopeless_delta;
  double inverse_temperature;
};

inline metropolis_level metropolis_level_at(float temperature) {
  const double bound = detail::hopeless_factor() * static_cast<double>(temperature);
  const bool positive = temperature > 0.0f;
  return {temperature, positive ? bound : std::numeric_limits<double>::infinity(),
          positive ? 1.0 / static_cast<double>(temperature) : 0.0};
}

// The rule's answer for every delta in [delta_low, delta_high] (neither negative) at the draw
// `step` of uniform_between(0, 1), when the two shortcuts give it; open otherwise. The
// rule's quotient -delta / temperature, and the product -delta x (1 / temperature) formed here,
// are rounded monotonically, so the exponents of the interval lie between those of its ends,
// and each answer holds for all of them. A draw of 0 (u = 0) is left to the exponential, and so
// is a temperature that is not positive.
inline answer metropolis_shortcut(float delta_low, float delta_high, const metropolis_level& level,
                                  std::uint32_t step) {
  if (!detail::shortcuts_proven || step == 0 || !(level.temperature > 0.0f)) {
    return answer::open;
  }
  // Beyond every positive draw: see hopeless_factor.
  if (static_cast<double>(delta_low) > level.hopeless_delta) {
    return answer::no;
  }
  // Farther than logarithm_margin from ln u: exp of the exponent lies on the same side of u.
  const double logarithm = detail::logarithms_of_uniforms()[step];
  if (-static_cast<double>(delta_high) * level.inverse_temperature >
      logarithm + detail::logarithm_margin) {
    return answer::yes;
  }
  if (-static_cast<double>(delta_low) * level.inverse_temperature <
      logarithm - detail::logarithm_margin) {
    return answer::no;
  }
  return answer::open;
}

// For a delta that is not negative: whether exp(-delta / temperature) > u, for the u of the
// given step of uniform_between(0, 1): the shortcuts' answer when they give one, the
// comparison itself otherwise.
inline bool metropolis_decides(float delta, const metropolis_level& level, std::uint32_t step) {
  return decided(metropolis_shortcut(delta, delta, level, step), [&level, delta, step] {
    return metropolis_takes_exactly(delta, level.temperature, step);
  });
}

// The delta the rule judges: the difference of two fo, rounded to a 32-bit float.
inline float fo_difference(float fo_after, float fo_before) {
  return static_cast<float>(static_cast<double>(fo_after) - static_cast<double>(fo_before));
}

}  // namespace tolvane
