#include "search/anneal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "console/edition_profile.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/random.hpp"
#include "search/settings.hpp"
#include "search/temperature.hpp"
#include "support/case_name.hpp"
#include "support/search_fixtures.hpp"

namespace tolvane {
namespace {

using fixtures::build_fixture;
using fixtures::generator_steps;
using fixtures::PrintTo;
using fixtures::weighted;

// What the hooks saw during one call.
struct hook_log {
  std::vector<float> new_bests;
  std::vector<std::vector<std::int32_t>> best_found;

  // The hooks a front end sets by its switches: new_best when it shows the search's progress,
  // best_found when it shows the best blend from inside the search.
  anneal_hooks hooks(const print_switches& print) {
    anneal_hooks set;
    if (print.report_progress) {
      set.new_best = [this](float fo_star) { new_bests.push_back(fo_star); };
    }
    if (print.report_inside_search) {
      set.best_found = [this](std::span<const std::int32_t> best) {
        best_found.emplace_back(best.begin(), best.end());
      };
    }
    return set;
  }
};

// The search as an edition's front end runs it: the edition's settings, its hooks.
float anneal_as(const blend_instance& instance, std::vector<std::int32_t>& blend,
                const search_settings& settings, const print_switches& print,
                float initial_temperature, hook_log& log) {
  return anneal(instance, blend, initial_temperature, settings, log.hooks(print));
}

bool strictly_decreasing(const std::vector<float>& values) {
  return std::adjacent_find(values.begin(), values.end(),
                            [](float a, float b) { return !(b < a); }) == values.end();
}

// One pile at its requested mass with a mass weight of 10^6: at or below 0.0011 every move
// is rejected for sure, so each trial takes exactly three draws (direction, pile, uniform)
// and the generator's advance counts the trials.
struct level_case {
  const char* name;
  const edition_profile* edition;
  float initial_temperature;
  std::int32_t trials_per_temperature;
  std::int64_t levels;
};

class anneal_levels : public ::testing::TestWithParam<level_case> {};

TEST_P(anneal_levels, runs_the_trials_of_every_level_above_the_final_temperature) {
  const level_case& c = GetParam();
  const blend_instance instance = build_fixture(weighted(fixtures::single_pile_at_request(), 1e6f));
  search_settings settings = c.edition->search;
  settings.trials_per_temperature = c.trials_per_temperature;

  std::vector<std::int32_t> blend = {5};
  hook_log log;
  float fo_star = -1.0f;
  const std::int64_t expected_steps = 3 * c.levels * std::max(c.trials_per_temperature, 0);
  const std::int64_t steps = generator_steps(
      21,
      [&] {
        fo_star =
            anneal_as(instance, blend, settings, c.edition->print, c.initial_temperature, log);
      },
      expected_steps + 10);
  EXPECT_EQ(steps, expected_steps);
  EXPECT_EQ(blend, std::vector<std::int32_t>{5});
  EXPECT_EQ(fo_star, 0.0f);
  EXPECT_TRUE(log.new_bests.empty());
  const std::size_t reports = c.edition->print.report_inside_search ? 1 : 0;
  EXPECT_EQ(log.best_found, std::vector<std::vector<std::int32_t>>(reports, {5}));
}

INSTANTIATE_TEST_SUITE_P(
    cases, anneal_levels,
    ::testing::Values(level_case{"first_from_0_0011", &target_edition, 0.0011f, 5000, 5},
                      level_case{"second_from_0_0011", &band_edition, 0.0011f, 500, 10},
                      level_case{"first_from_final", &target_edition, 0.001f, 5000, 0},
                      level_case{"second_from_final", &band_edition, 0.001f, 500, 0},
                      level_case{"second_from_below_final", &band_edition, 0.0005f, 500, 0},
                      level_case{"first_no_trials", &target_edition, 10.0f, 0, 456},
                      level_case{"second_negative_trials", &band_edition, 10.0f, -3, 917}),
    fixtures::case_name{});

// On a flat landscape every move is accepted and none is a new best: the blend wanders and
// comes back unchanged. Replaying the draws with the search's rule (a lot is added below
// capacity, removed above empty) predicts every refused draw, and so the generator's advance.
struct walk_case {
  const char* name;
  std::vector<std::int32_t> capacities;
  std::vector<std::int32_t> blend;
};

class anneal_walk : public ::testing::TestWithParam<walk_case> {};

TEST_P(anneal_walk, full_pile_only_loses_and_empty_pile_only_gains) {
  const walk_case& c = GetParam();
  const blend_instance instance = build_fixture(fixtures::flat_landscape(c.capacities));
  constexpr std::uint32_t seed = 17;
  // Levels at 8, 4 and 2.
  constexpr std::int32_t trials_per_level = 1000;
  constexpr std::int32_t trials = 3 * trials_per_level;
  search_settings settings = band_search;
  settings.trials_per_temperature = trials_per_level;
  settings.final_temperature = 1.0f;
  settings.cooling_factor = 0.5f;
  const auto pile_count = static_cast<std::int32_t>(c.blend.size());

  seed_generator(seed);
  std::vector<std::int32_t> walk = c.blend;
  std::int64_t expected_steps = 0;
  std::int64_t refused = 0;
  for (std::int32_t trial = 0; trial < trials; ++trial) {
    for (;;) {
      const std::int32_t direction = random_below(2);
      const auto pile = static_cast<std::size_t>(random_below(pile_count));
      expected_steps += 2;
      const std::int32_t lots = walk[pile];
      if (direction == 1 ? lots < c.capacities[pile] : lots >= 1) {
        walk[pile] += direction == 1 ? 1 : -1;
        break;
      }
      ++refused;
    }
    uniform_between(0.0f, 1.0f);
    expected_steps += 1;
  }
  ASSERT_GT(refused, 0);

  std::vector<std::int32_t> blend = c.blend;
  float fo_star = -1.0f;
  const std::int64_t steps = generator_steps(
      seed, [&] { fo_star = anneal(instance, blend, 8.0f, settings); }, expected_steps + 10);
  EXPECT_EQ(steps, expected_steps);
  EXPECT_EQ(blend, c.blend);
  EXPECT_EQ(fo_star, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    cases, anneal_walk,
    ::testing::Values(walk_case{"capacities_of_one", {1, 1, 1, 1}, {0, 1, 0, 1}},
                      walk_case{"piles_at_both_bounds", {3, 2, 2}, {3, 0, 1}},
                      walk_case{"pile_of_capacity_zero", {2, 0, 1}, {1, 0, 1}}),
    fixtures::case_name{});

// When adding a lot always improves and removing one costs far more than the temperature
// allows, only improving moves are taken: the search climbs from an empty blend to every pile
// full, one new best per lot, and never past a capacity.
struct climb_case {
  const char* name;
  const edition_profile* edition;
  std::vector<std::int32_t> capacities;
};

class anneal_climb : public ::testing::TestWithParam<climb_case> {};

TEST_P(anneal_climb, takes_every_improving_move_and_stops_at_capacity) {
  const climb_case& c = GetParam();
  const blend_instance instance =
      build_fixture(weighted(fixtures::request_beyond_capacity(c.capacities), 1.0f));

  std::vector<std::int32_t> blend(c.capacities.size(), 0);
  hook_log log;
  seed_generator(9);
  const float fo_star =
      anneal_as(instance, blend, c.edition->search, c.edition->print, 0.0011f, log);
  EXPECT_EQ(blend, c.capacities);
  EXPECT_EQ(fo_star, evaluate_blend(instance, blend));

  std::int32_t total_capacity = 0;
  for (const std::int32_t capacity : c.capacities) {
    total_capacity += capacity;
  }
  if (c.edition->print.report_progress) {
    EXPECT_EQ(log.new_bests.size(), static_cast<std::size_t>(total_capacity));
    EXPECT_TRUE(strictly_decreasing(log.new_bests));
    ASSERT_FALSE(log.new_bests.empty());
    EXPECT_EQ(log.new_bests.back(), fo_star);
  } else {
    EXPECT_TRUE(log.new_bests.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, anneal_climb,
    ::testing::Values(climb_case{"first_capacities_of_one", &target_edition, {1, 1, 1}},
                      climb_case{"first_mixed_capacities", &target_edition, {3, 1, 2}},
                      climb_case{"second_mixed_capacities", &band_edition, {3, 1, 2}}),
    fixtures::case_name{});

// fo depends on the total of lots alone and is 0 for every blend of 2 lots: a hot search
// keeps reaching that value again through other blends, and none of those ties is a new best.
TEST(anneal, blend_tying_the_best_is_no_new_best) {
  fixtures::fixture_recipe recipe = fixtures::flat_landscape({3, 3});
  recipe.requested_quantity = 100;
  const blend_instance instance = build_fixture(weighted(recipe, 1.0f));
  search_settings settings = target_search;
  settings.trials_per_temperature = 200;
  settings.final_temperature = 0.001f;
  settings.cooling_factor = 0.98f;

  std::vector<std::int32_t> blend = {3, 3};
  hook_log log;
  seed_generator(13);
  const float fo_star = anneal_as(instance, blend, settings, target_edition.print, 1000.0f, log);
  EXPECT_EQ(fo_star, 0.0f);
  EXPECT_EQ(blend[0] + blend[1], 2);
  EXPECT_TRUE(strictly_decreasing(log.new_bests));
  ASSERT_FALSE(log.new_bests.empty());
  EXPECT_EQ(log.new_bests.back(), 0.0f);
}

TEST(anneal, with_no_pile_that_can_move_returns_the_given_blend_and_its_fo_at_once) {
  fixtures::fixture_recipe recipe = fixtures::flat_landscape({0, 0});
  recipe.requested_quantity = 100;
  const blend_instance instance = build_fixture(weighted(recipe, 1.0f));
  search_settings settings = band_search;
  settings.trials_per_temperature = 500;
  settings.final_temperature = 0.001f;
  settings.cooling_factor = 0.99f;

  std::vector<std::int32_t> blend = {0, 0};
  float fo_star = -1.0f;
  const std::int64_t steps = generator_steps(
      4, [&] { fo_star = anneal(instance, blend, 10.0f, settings); }, 100);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(blend, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(fo_star, evaluate_blend(instance, blend));
  EXPECT_GT(fo_star, 0.0f);
}

// A random start of the built-in problem, seeded.
std::vector<std::int32_t> random_start(const blend_instance& instance, std::uint32_t seed) {
  seed_generator(seed);
  std::vector<std::int32_t> blend(static_cast<std::size_t>(instance.pile_count));
  random_solution(instance.capacity, instance.pile_count, blend);
  return blend;
}

// A front end's switches decide which hooks it sets, and only the hooks set are called; they
// change nothing in the search.
struct switch_case {
  const char* name;
  bool report_progress;
  bool report_inside_search;
};

class anneal_switches : public ::testing::TestWithParam<switch_case> {};

TEST_P(anneal_switches, call_only_their_own_hook_and_leave_the_search_alone) {
  const switch_case& c = GetParam();
  search_settings settings = target_search;
  settings.trials_per_temperature = 100;
  const blend_instance instance = build_instance(target_objective);
  const std::vector<std::int32_t> start = random_start(instance, 3);
  const float start_fo = evaluate_blend(instance, start);

  const print_switches silent{.report_progress = false, .report_inside_search = false};
  std::vector<std::int32_t> silent_blend = start;
  hook_log silent_log;
  seed_generator(77);
  const float silent_fo_star =
      anneal_as(instance, silent_blend, settings, silent, 50.0f, silent_log);
  EXPECT_TRUE(silent_log.new_bests.empty());
  EXPECT_TRUE(silent_log.best_found.empty());

  const print_switches print{.report_progress = c.report_progress,
                             .report_inside_search = c.report_inside_search};
  std::vector<std::int32_t> blend = start;
  hook_log log;
  seed_generator(77);
  const float fo_star = anneal_as(instance, blend, settings, print, 50.0f, log);
  EXPECT_EQ(fo_star, silent_fo_star);
  EXPECT_EQ(blend, silent_blend);

  if (c.report_progress) {
    ASSERT_FALSE(log.new_bests.empty());
    EXPECT_TRUE(strictly_decreasing(log.new_bests));
    EXPECT_LT(log.new_bests.front(), start_fo);
    EXPECT_EQ(log.new_bests.back(), fo_star);
  } else {
    EXPECT_TRUE(log.new_bests.empty());
  }
  const std::size_t reports = c.report_inside_search ? 1 : 0;
  EXPECT_EQ(log.best_found, std::vector<std::vector<std::int32_t>>(reports, blend));
}

INSTANTIATE_TEST_SUITE_P(cases, anneal_switches,
                         ::testing::Values(switch_case{"both_off", false, false},
                                           switch_case{"progress_only", true, false},
                                           switch_case{"inside_search_only", false, true},
                                           switch_case{"both_on", true, true}),
                         fixtures::case_name{});

// The best value is the fresh fo of the best blend, to the last bit, however many moves the
// search made; it never exceeds the start's fo. Whole runs of the second edition; the first
// edition with a tenth of its trials per level.
struct drift_case {
  const char* name;
  const edition_profile* edition;
  std::int32_t trials_per_temperature;
  std::uint32_t seeds;
};

class anneal_best_value : public ::testing::TestWithParam<drift_case> {};

TEST_P(anneal_best_value, is_exactly_the_fo_of_the_returned_blend) {
  const drift_case& c = GetParam();
  search_settings settings = c.edition->search;
  settings.trials_per_temperature = c.trials_per_temperature;
  const blend_instance instance = build_instance(c.edition->objective);
  std::int32_t improved = 0;
  for (std::uint32_t seed = 1; seed <= c.seeds; ++seed) {
    std::vector<std::int32_t> blend = random_start(instance, seed);
    const float start_fo = evaluate_blend(instance, blend);
    const float initial_temperature = estimate_initial_temperature(instance, blend, settings);
    hook_log log;
    const float fo_star =
        anneal_as(instance, blend, settings, c.edition->print, initial_temperature, log);
    const float fresh = evaluate_blend(instance, blend);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fo_star), std::bit_cast<std::uint32_t>(fresh))
        << "seed " << seed << ": " << fo_star << " reported, " << fresh << " evaluated";
    EXPECT_LE(fo_star, start_fo) << "seed " << seed;
    for (std::int32_t pile = 0; pile < instance.pile_count; ++pile) {
      EXPECT_GE(blend[static_cast<std::size_t>(pile)], 0);
      EXPECT_LE(blend[static_cast<std::size_t>(pile)], instance.capacity[pile]);
    }
    improved += fo_star < start_fo ? 1 : 0;
  }
  EXPECT_GT(improved, 0);
}

INSTANTIATE_TEST_SUITE_P(editions, anneal_best_value,
                         ::testing::Values(drift_case{"first_tenth_of_the_trials", &target_edition,
                                                      500, 12},
                                           drift_case{"second_whole_runs", &band_edition, 500, 8}),
                         fixtures::case_name{});

TEST(anneal, same_seed_gives_the_same_run) {
  search_settings settings = target_search;
  settings.trials_per_temperature = 200;
  const blend_instance instance = build_instance(target_objective);
  const std::vector<std::int32_t> start = random_start(instance, 5);

  std::vector<std::int32_t> blends[2] = {start, start};
  hook_log logs[2];
  float fo_stars[2] = {};
  std::int32_t next_draws[2] = {};
  for (int run = 0; run < 2; ++run) {
    seed_generator(42);
    fo_stars[run] =
        anneal_as(instance, blends[run], settings, target_edition.print, 40.0f, logs[run]);
    next_draws[run] = random_below(1 << 30);
  }
  EXPECT_EQ(blends[0], blends[1]);
  EXPECT_EQ(fo_stars[0], fo_stars[1]);
  EXPECT_EQ(logs[0].new_bests, logs[1].new_bests);
  EXPECT_EQ(next_draws[0], next_draws[1]);
  EXPECT_FALSE(logs[0].new_bests.empty());
}

// Levels that could never end are refused before the search starts: a cooling factor that
// does not shrink the temperature, an infinite start, or a final temperature below the least
// normal float, where a shrinking product can round back to the same value.
TEST(anneal, refuses_levels_that_could_never_end) {
  const blend_instance instance = build_instance(band_objective);
  struct refused_case {
    float cooling_factor;
    float initial_temperature;
    float final_temperature;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  for (const refused_case c :
       {refused_case{1.0f, 10.0f, 0.001f}, refused_case{1.5f, 10.0f, 0.001f},
        refused_case{0.0f, 10.0f, 0.001f}, refused_case{-0.5f, 10.0f, 0.001f},
        refused_case{nan, 10.0f, 0.001f}, refused_case{1.0f, 0.0f, 0.001f},
        refused_case{0.99f, infinity, 0.001f}, refused_case{0.99f, 10.0f, 0.0f},
        refused_case{0.99f, 10.0f, -1.0f}, refused_case{0.99f, 10.0f, 1e-40f}}) {
    search_settings settings = band_search;
    settings.trials_per_temperature = 10;
    settings.final_temperature = c.final_temperature;
    settings.cooling_factor = c.cooling_factor;
    std::vector<std::int32_t> blend = {1, 2, 3, 4, 5, 6};
    seed_generator(5);
    EXPECT_THROW(anneal(instance, blend, c.initial_temperature, settings), std::invalid_argument)
        << c.cooling_factor << " " << c.initial_temperature << " " << c.final_temperature;
    EXPECT_EQ(blend, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  }
  // At the least normal float the levels do end.
  search_settings settings = band_search;
  settings.trials_per_temperature = 1;
  settings.final_temperature = std::numeric_limits<float>::min();
  settings.cooling_factor = 0.5f;
  std::vector<std::int32_t> blend = {1, 2, 3, 4, 5, 6};
  EXPECT_NO_THROW(anneal(instance, blend, 1e-30f, settings));
}

// A blend no search draws, every pile at -1, passed through the library: no pile can move,
// and the fo returned is the blend's own, as the plain form computes it: no value held for
// another blend, or never filled, stands in for it.
TEST(anneal, blend_of_minus_ones_returns_its_own_fo) {
  for (const edition_profile* edition : {&target_edition, &band_edition}) {
    const blend_instance instance = build_instance(edition->objective);
    std::vector<std::int32_t> blend(6, -1);
    const float expected = evaluate_blend(instance, blend);
    seed_generator(3);
    const float fo = anneal(instance, blend, 10.0f, edition->search);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fo), std::bit_cast<std::uint32_t>(expected));
    EXPECT_EQ(blend, std::vector<std::int32_t>(6, -1));
  }
}

}  // namespace
}  // namespace tolvane
