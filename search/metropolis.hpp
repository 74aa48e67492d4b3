// The acceptance test both searches share.
#pragma once

#include <cmath>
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
  const auto u = static_cast<float>(uniform_between(0.0f, 1.0f));
  if (static_cast<double>(delta) > level.hopeless_delta && u > 0.0f) {
    return false;
  }
  return std::exp(-static_cast<double>(delta) / static_cast<double>(level.temperature)) >
         static_cast<double>(u);
}

inline bool metropolis_accepts(float delta, float temperature) {
  return metropolis_accepts(delta, metropolis_level_at(temperature));
}

}  // namespace tolvane
