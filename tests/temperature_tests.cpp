#include "search/temperature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "console/edition_profile.hpp"
#include "model/instance.hpp"
#include "search/random.hpp"
#include "search/settings.hpp"
#include "support/case_name.hpp"
#include "support/search_fixtures.hpp"

namespace tolvane {
namespace {

using fixtures::build_fixture;
using fixtures::generator_steps;
using fixtures::PrintTo;
using fixtures::weighted;

// start_temperature times heating_factor a whole number of times, each product rounded to a
// float, up to the largest finite one.
bool is_whole_heating_of(float temperature, float start, float heating_factor) {
  for (float tried = start; std::isfinite(tried);
       tried =
           static_cast<float>(static_cast<double>(heating_factor) * static_cast<double>(tried))) {
    if (tried == temperature) {
      return true;
    }
  }
  return false;
}

// The estimate with the given settings but for the share of accepted trials that ends it.
float estimate(const blend_instance& instance, std::vector<std::int32_t>& blend,
               search_settings settings, float acceptance_ratio) {
  settings.acceptance_ratio = acceptance_ratio;
  return estimate_initial_temperature(instance, blend, settings);
}

TEST(estimate_initial_temperature, built_in_blend_comes_back_unchanged_at_a_whole_heating) {
  for (const edition_profile* edition : {&target_edition, &band_edition}) {
    const blend_instance instance = build_instance(edition->objective);
    const search_settings& settings = edition->search;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      seed_generator(seed);
      std::vector<std::int32_t> blend(6);
      random_solution(instance.capacity, instance.pile_count, blend);
      const std::vector<std::int32_t> given = blend;
      const float temperature = estimate(instance, blend, settings, settings.acceptance_ratio);
      EXPECT_EQ(blend, given) << "seed " << seed;
      EXPECT_TRUE(is_whole_heating_of(temperature, 10.0f, settings.heating_factor))
          << "seed " << seed << ": " << temperature;
    }
  }
}

// A pass ends the search once the accepted trials reach probe_trials x acceptance_ratio.
// The fixture is one pile at its requested mass, so every move costs the same delta; that
// delta puts exp(-delta / 10) just above the ratio's own step of the uniform draw, so at 10 a
// trial is accepted exactly when its draw is at most that step. Replaying the draws finds a
// seed whose first pass accepts the count wanted.
struct threshold_case {
  const char* name;
  const search_settings* search;
  std::int32_t accepted_at_start;
  float expected_temperature;
};

class estimate_threshold : public ::testing::TestWithParam<threshold_case> {};

std::int32_t replay_first_pass(std::uint32_t seed, std::int32_t trials, float highest_accepted) {
  seed_generator(seed);
  std::int32_t accepted = 0;
  for (std::int32_t trial = 0; trial < trials; ++trial) {
    random_below(2);
    random_below(1);
    if (static_cast<float>(uniform_between(0.0f, 1.0f)) <= highest_accepted) {
      ++accepted;
    }
  }
  return accepted;
}

TEST_P(estimate_threshold, accepted_count_at_the_ratio_ends_the_heating) {
  const threshold_case& c = GetParam();
  const double ratio = c.search->acceptance_ratio;
  const auto step = std::lround(ratio * 10000.0);
  const auto highest_accepted = static_cast<float>(static_cast<double>(step) * 0.0001);
  const auto next_draw = static_cast<float>(static_cast<double>(step + 1) * 0.0001);
  const auto move_cost = static_cast<float>(-10.0 * std::log(ratio + 0.00005));
  const double acceptance = std::exp(-static_cast<double>(move_cost) / 10.0);
  ASSERT_GT(acceptance, highest_accepted);
  ASSERT_LT(acceptance, next_draw);

  const blend_instance instance =
      build_fixture(weighted(fixtures::single_pile_at_request(), move_cost));
  const search_settings& settings = *c.search;
  std::uint32_t seed = 1;
  while (replay_first_pass(seed, settings.probe_trials, highest_accepted) != c.accepted_at_start) {
    ASSERT_LT(++seed, 5000u) << "no seed accepts " << c.accepted_at_start;
  }

  seed_generator(seed);
  std::vector<std::int32_t> blend = {5};
  EXPECT_EQ(estimate(instance, blend, settings, settings.acceptance_ratio), c.expected_temperature);
  EXPECT_EQ(blend, std::vector<std::int32_t>{5});
}

INSTANTIATE_TEST_SUITE_P(
    editions, estimate_threshold,
    ::testing::Values(threshold_case{"second_475_of_500_ends", &band_search, 475, 10.0f},
                      threshold_case{"second_474_of_500_heats", &band_search, 474, 50.0f},
                      threshold_case{"first_450_of_500_ends", &target_search, 450, 10.0f},
                      threshold_case{"first_449_of_500_heats", &target_search, 449, 20.0f}),
    fixtures::case_name{});

// On a flat landscape every trial is accepted and costs its draws plus one uniform draw, so
// the generator's advance counts the draws that the move rule refused.
TEST(estimate_initial_temperature, moves_only_piles_strictly_between_empty_and_full) {
  const std::vector<std::int32_t> capacities = {5, 5, 5, 1};
  const std::vector<std::int32_t> given = {2, 0, 5, 1};
  const blend_instance instance = build_fixture(fixtures::flat_landscape(capacities));
  const search_settings& settings = target_search;
  constexpr std::uint32_t seed = 11;

  seed_generator(seed);
  std::int64_t expected_steps = 0;
  for (std::int32_t trial = 0; trial < settings.probe_trials; ++trial) {
    std::size_t pile = 0;
    do {
      random_below(2);
      pile = static_cast<std::size_t>(random_below(4));
      expected_steps += 2;
    } while (given[pile] < 1 || given[pile] >= capacities[pile]);
    uniform_between(0.0f, 1.0f);
    expected_steps += 1;
  }

  std::vector<std::int32_t> blend = given;
  float temperature = 0.0f;
  const std::int64_t steps = generator_steps(
      seed, [&] { temperature = estimate(instance, blend, settings, 1.0f); }, expected_steps + 10);
  EXPECT_EQ(steps, expected_steps);
  EXPECT_EQ(temperature, 10.0f);
  EXPECT_EQ(blend, given);
}

// With every trial bound to pass, a pass at any temperature ends the search at once; what
// the trials drew shows whether the uniform draw was taken.
struct acceptance_case {
  const char* name;
  fixtures::fixture_recipe recipe;
  std::vector<std::int32_t> blend;
  std::int64_t steps_per_trial;
};

class estimate_acceptance : public ::testing::TestWithParam<acceptance_case> {};

TEST_P(estimate_acceptance, every_trial_is_accepted_even_at_a_tiny_temperature) {
  const acceptance_case& c = GetParam();
  const blend_instance instance = build_fixture(c.recipe);
  search_settings settings = band_search;
  settings.start_temperature = 1e-30f;

  std::vector<std::int32_t> blend = c.blend;
  float temperature = 0.0f;
  const std::int64_t steps = generator_steps(
      5, [&] { temperature = estimate(instance, blend, settings, 1.0f); }, 2000);
  EXPECT_EQ(temperature, 1e-30f);
  EXPECT_EQ(steps, c.steps_per_trial * settings.probe_trials);
  EXPECT_EQ(blend, c.blend);
}

INSTANTIATE_TEST_SUITE_P(
    deltas, estimate_acceptance,
    ::testing::Values(
        acceptance_case{"zero_delta_draws_and_passes", fixtures::flat_landscape({4, 4}), {2, 3}, 3},
        acceptance_case{"negative_delta_draws_no_uniform", fixtures::just_inside_lower_limit(),
                        fixtures::just_inside_lower_limit_blend, 2}),
    fixtures::case_name{});

struct no_pass_case {
  const char* name;
  std::vector<std::int32_t> capacities;
  std::vector<std::int32_t> blend;
  std::int32_t probe_trials;
};

class estimate_without_a_pass : public ::testing::TestWithParam<no_pass_case> {};

TEST_P(estimate_without_a_pass, returns_the_start_temperature_with_no_draw) {
  const no_pass_case& c = GetParam();
  const blend_instance instance = build_fixture(fixtures::flat_landscape(c.capacities));
  search_settings settings = band_search;
  settings.probe_trials = c.probe_trials;

  std::vector<std::int32_t> blend = c.blend;
  float temperature = 0.0f;
  const std::int64_t steps = generator_steps(
      3, [&] { temperature = estimate_initial_temperature(instance, blend, settings); }, 100);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(temperature, settings.start_temperature);
  EXPECT_EQ(blend, c.blend);
}

INSTANTIATE_TEST_SUITE_P(
    cases, estimate_without_a_pass,
    ::testing::Values(no_pass_case{"no_trials", {5, 5}, {2, 3}, 0},
                      no_pass_case{"negative_trials", {5, 5}, {2, 3}, -4},
                      no_pass_case{"every_pile_empty", {5, 5}, {0, 0}, 500},
                      no_pass_case{"every_pile_full", {5, 5}, {5, 5}, 500},
                      no_pass_case{"every_pile_empty_or_full", {5, 1, 5}, {0, 1, 5}, 500},
                      no_pass_case{"capacities_of_zero", {0, 0}, {0, 0}, 500}),
    fixtures::case_name{});

// A ratio above 1 can never be met: the heating has to stop at the last finite temperature.
TEST(estimate_initial_temperature, unreachable_ratio_ends_at_the_last_finite_temperature) {
  const blend_instance instance = build_fixture(fixtures::flat_landscape({4, 4}));
  for (const search_settings* settings : {&target_search, &band_search}) {
    std::vector<std::int32_t> blend = {2, 1};
    seed_generator(1);
    const float temperature = estimate(instance, blend, *settings, 1.5f);
    EXPECT_TRUE(std::isfinite(temperature));
    EXPECT_TRUE(is_whole_heating_of(temperature, 10.0f, settings->heating_factor)) << temperature;
    EXPECT_TRUE(std::isinf(static_cast<float>(static_cast<double>(settings->heating_factor) *
                                              static_cast<double>(temperature))));
    EXPECT_EQ(blend, (std::vector<std::int32_t>{2, 1}));
  }
}

// A heating that might never end is refused before anything is drawn: a factor of 1 or less
// leaves a pass that falls short to be run again for ever, and so does a start at 0 or a
// subnormal one (1e-45 times 1.2 rounds back to 1e-45).
TEST(estimate_initial_temperature, refuses_a_heating_that_could_never_end) {
  const blend_instance instance = build_instance(band_objective);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct refused_case {
    float start_temperature;
    float heating_factor;
  };
  for (const refused_case c :
       {refused_case{10.0f, 1.0f}, refused_case{10.0f, 0.5f}, refused_case{10.0f, -2.0f},
        refused_case{10.0f, nan}, refused_case{0.0f, 5.0f}, refused_case{-10.0f, 5.0f},
        refused_case{nan, 5.0f}, refused_case{std::numeric_limits<float>::infinity(), 5.0f},
        refused_case{1e-45f, 1.2f}, refused_case{1e-40f, 5.0f}}) {
    search_settings settings = band_search;
    settings.start_temperature = c.start_temperature;
    settings.heating_factor = c.heating_factor;
    std::vector<std::int32_t> blend = {1, 2, 3, 4, 5, 6};
    EXPECT_THROW(estimate_initial_temperature(instance, blend, settings), std::invalid_argument)
        << c.start_temperature << " " << c.heating_factor;
  }
}

}  // namespace
}  // namespace tolvane
