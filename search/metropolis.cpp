/*
 * Takes the Metropolis decision with its own draw and the exponential itself, using no shortcuts.
 */
#include "search/metropolis.hpp"

#include <cmath>

#include "search/random.hpp"

namespace tolvane {

bool metropolis_accepts(float delta, float temperature) {
  // A negative delta returns before any number is drawn.
  if (delta < 0.0f) {
    return true;
  }
  const auto u = static_cast<float>(uniform_between(0.0f, 1.0f));
  return std::exp(-static_cast<double>(delta) / static_cast<double>(temperature)) >
         static_cast<double>(u);
}

}  // namespace tolvane
