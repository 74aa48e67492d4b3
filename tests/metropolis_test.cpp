// The acceptance decision the searches take against the rule as it is written, for every one
// of the 10,000 values of the uniform draw, at deltas on both sides of every shortcut's
// threshold and at the values a shortcut could mistake.
#include "search/metropolis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "search/random.hpp"

namespace tolvane {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// The rule as it is written, the oracle of these tests: a move that lowers fo is taken; any
// other is taken when exp(-delta / temperature), in double precision, is strictly above u.
bool metropolis_rule(float delta, float temperature, float u) {
  if (delta < 0.0f) {
    return true;
  }
  return std::exp(-static_cast<double>(delta) / static_cast<double>(temperature)) >
         static_cast<double>(u);
}

float uniform_of(std::uint32_t step) {
  return static_cast<float>(uniform_value(0.0f, 1.0f, step));
}

// `delta` and the floats a few steps either side of it.
void add_around(std::vector<float>& deltas, float delta, int steps) {
  float below = delta;
  float above = delta;
  deltas.push_back(delta);
  for (int i = 0; i < steps; ++i) {
    below = std::nextafter(below, -infinity);
    above = std::nextafter(above, infinity);
    deltas.push_back(below);
    deltas.push_back(above);
  }
}

// The delta nearest to the one at which exp(-delta / temperature) meets u, the plain rule's
// own boundary for that draw.
float boundary_delta(float temperature, std::uint32_t step) {
  return static_cast<float>(-static_cast<double>(temperature) *
                            std::log(static_cast<double>(uniform_of(step))));
}

// The deltas at which the logarithm shortcut's two margins lie for that draw.
std::vector<float> margin_deltas(float temperature, std::uint32_t step) {
  const double logarithm = std::log(static_cast<double>(uniform_of(step)));
  const double t = temperature;
  return {static_cast<float>(-t * (logarithm + detail::logarithm_margin)),
          static_cast<float>(-t * (logarithm - detail::logarithm_margin))};
}

struct temperature_case {
  const char* name;
  float temperature;
};

void PrintTo(const temperature_case& c, std::ostream* out) {
  *out << c.name;
}

// Named after the decision it checks; the function itself is tolvane::metropolis_decides.
class metropolis_decisions : public testing::TestWithParam<temperature_case> {};

TEST_P(metropolis_decisions, as_the_plain_rule_for_every_draw_around_every_threshold) {
  const float temperature = GetParam().temperature;
  const metropolis_level level = metropolis_level_at(temperature);

  // Deltas every draw is tried with: the specials, and both sides of the threshold beyond
  // which every positive draw rejects.
  std::vector<float> shared = {0.0f,
                               -0.0f,
                               infinity,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max()};
  if (std::isfinite(level.hopeless_delta)) {
    add_around(shared, static_cast<float>(level.hopeless_delta), 4);
  }

  std::int64_t checked = 0;
  std::int64_t accepted = 0;
  for (std::uint32_t step = 0; step < detail::uniform_steps; ++step) {
    const float u = uniform_of(step);
    std::vector<float> deltas = shared;
    // Both sides of this draw's own boundary and of the logarithm shortcut's margins.
    if (step > 0) {
      add_around(deltas, boundary_delta(temperature, step), 3);
      for (const float margin : margin_deltas(temperature, step)) {
        add_around(deltas, margin, 3);
      }
    }
    for (const float delta : deltas) {
      if (delta < 0.0f) {
        continue;
      }
      const bool plain = metropolis_rule(delta, temperature, u);
      const bool decided = metropolis_decides(delta, level, step);
      ++checked;
      accepted += plain ? 1 : 0;
      if (decided != plain) {
        ADD_FAILURE() << "temperature " << temperature << ", step " << step << ", delta " << delta
                      << " (" << std::hexfloat << delta << std::defaultfloat << "): plain rule "
                      << plain << ", search " << decided;
        return;
      }
    }
  }
  // Both answers were met, so the table tests the decision and not just one side of it.
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, checked);
}

INSTANTIATE_TEST_SUITE_P(
    temperatures, metropolis_decisions,
    testing::Values(temperature_case{"final", 0.001f}, temperature_case{"start", 10.0f},
                    temperature_case{"hot", 1250.0f}, temperature_case{"odd", 0.7071068f},
                    temperature_case{"huge", 1e30f},
                    temperature_case{"largest", std::numeric_limits<float>::max()},
                    temperature_case{"least_normal", std::numeric_limits<float>::min()},
                    temperature_case{"subnormal", 1e-40f},
                    temperature_case{"least_subnormal", std::numeric_limits<float>::denorm_min()}),
    [](const testing::TestParamInfo<temperature_case>& param) { return param.param.name; });

}  // namespace
}  // namespace tolvane
