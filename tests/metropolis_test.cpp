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

namespace tolvane {
namespace {

// Draws, temperatures and deltas whose quotient -delta / temperature lies within the
// logarithm shortcut's margin of ln u, where only the exponential can decide. Float deltas
// rarely land there (the deltas of the table above round a million times farther away), so
// these were searched for: every float temperature of [1, 2), with the float delta nearest
// -temperature x ln u, keeping the first found on each side of ln u for a few draws.
struct margin_case {
  std::uint32_t step;
  float delta;
  float temperature;
};

constexpr margin_case margin_cases[] = {
    {2000, 0x1.69c8dap+1f, 0x1.c1942cp+0f},  {3679, 0x1.84892ap+0f, 0x1.848ebap+0f},
    {7000, 0x1.6e865cp-2f, 0x1.00e76ap+0f},  {7000, 0x1.f5d5b2p-2f, 0x1.5fbec2p+0f},
    {8000, 0x1.1141eep-2f, 0x1.32253ep+0f},  {9000, 0x1.c2f8e8p-4f, 0x1.0b846ep+0f},
    {9000, 0x1.93040ap-3f, 0x1.de238ep+0f},  {9500, 0x1.c175acp-5f, 0x1.11d452p+0f},
    {9500, 0x1.fef286p-5f, 0x1.374a4cp+0f},  {9900, 0x1.65de24p-7f, 0x1.162f26p+0f},
    {9900, 0x1.661d4cp-7f, 0x1.16603ep+0f},  {9990, 0x1.070618p-10f, 0x1.00bbeap+0f},
    {9990, 0x1.074c02p-10f, 0x1.010028p+0f}, {9999, 0x1.a38f86p-14f, 0x1.000632p+0f},
    {9999, 0x1.a394ep-14f, 0x1.000976p+0f},
};

// Each case also at temperatures and deltas 2^-10 and 2^10 times as large: the same quotient.
TEST(metropolis_decisions, as_the_plain_rule_where_the_quotient_lies_within_the_margin) {
  std::int32_t taken = 0;
  std::int32_t refused = 0;
  for (const margin_case& c : margin_cases) {
    for (const int scale : {-10, 0, 10}) {
      const float temperature = std::ldexp(c.temperature, scale);
      const float delta = std::ldexp(c.delta, scale);
      SCOPED_TRACE(::testing::Message() << "step " << c.step << ", delta " << std::hexfloat << delta
                                        << ", temperature " << temperature);
      const double quotient = -static_cast<double>(delta) / static_cast<double>(temperature);
      const double logarithm = detail::logarithms_of_uniforms()[c.step];
      ASSERT_LT(std::fabs(quotient - logarithm), std::fabs(detail::logarithm_margin));
      const metropolis_level level = metropolis_level_at(temperature);
      const bool plain = metropolis_rule(delta, temperature, uniform_of(c.step));
      EXPECT_EQ(metropolis_decides(delta, level, c.step), plain);
      // The interval form, over a few floats either side: open, or the rule's answer for each.
      float low = delta;
      float high = delta;
      for (int i = 0; i < 2; ++i) {
        low = std::nextafter(low, 0.0f);
        high = std::nextafter(high, infinity);
      }
      const answer over_interval = metropolis_shortcut(low, high, level, c.step);
      for (float inside = low; inside <= high; inside = std::nextafter(inside, infinity)) {
        if (over_interval != answer::open) {
          EXPECT_EQ(over_interval == answer::yes,
                    metropolis_rule(inside, temperature, uniform_of(c.step)))
              << std::hexfloat << inside;
        }
      }
      (plain ? taken : refused) += 1;
    }
  }
  // Both answers met, so that a margin on either side of ln u is put to the test.
  EXPECT_GT(taken, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tolvane
