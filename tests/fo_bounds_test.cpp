// The certified bounds on fo against evaluate_blend itself, compared exactly as floats: on
// random blends of the built-in problems and of made-up ones with every neighbour of each, at
// averages a few floats from a limit, at the edges of what the sums hold exactly, and after
// long walks of moves; and the estimator off where its derivation does not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/fo_bounds.hpp"
#include "support/case_name.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

using namespace tolvane;
using blend = std::vector<std::int32_t>;
using tolvane::fixtures::PrintTo;

constexpr float infinity = std::numeric_limits<float>::infinity();

// Under the sanitizers an evaluation is about ten times slower: they check the random blends
// of the tests that evaluate every neighbour a quarter as many times.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int32_t random_share = 4;
#else
constexpr std::int32_t random_share = 1;
#endif

std::string hex(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

std::string shown(std::span<const std::int32_t> solution) {
  std::string text = "{";
  for (const std::int32_t lots : solution) {
    text += (text.size() > 1 ? ", " : "") + std::to_string(lots);
  }
  return text + "}";
}

::testing::AssertionResult holds(const blend_instance& instance,
                                 std::span<const std::int32_t> solution, fo_bounds bounds) {
  const float fo = evaluate_blend(instance, solution);
  if (bounds.low <= fo && fo <= bounds.high) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "fo " << hex(fo) << " outside [" << hex(bounds.low)
                                       << ", " << hex(bounds.high) << "] for " << shown(solution);
}

// The bounds of the blend the sums hold, and of every blend one lot away within the
// capacities, each against its evaluation.
::testing::AssertionResult holds_with_neighbours(const blend_instance& instance,
                                                 const fo_estimator& estimator,
                                                 const blend_sums& sums, blend& solution) {
  ::testing::AssertionResult result = holds(instance, solution, current_fo_bounds(estimator, sums));
  for (std::int32_t j = 0; j < instance.pile_count && result; ++j) {
    for (const std::int32_t step : {-1, 1}) {
      auto& lots = solution[static_cast<std::size_t>(j)];
      if (lots + step < 0 || lots + step > instance.capacity[j]) {
        continue;
      }
      const fo_bounds bounds = moved_fo_bounds(estimator, sums, j, step);
      lots += step;
      result = holds(instance, solution, bounds);
      lots -= step;
      if (!result) {
        return result << " (pile " << j + 1 << (step > 0 ? " +1)" : " -1)");
      }
    }
  }
  return result;
}

// The parameters whose averages a narrowed bound holds: those widest_parameters picks at a
// share, or (share 0) every one.
std::uint64_t wanted_at(const fo_estimator& estimator, const blend_sums& sums, std::int32_t pile,
                        std::int32_t step, double share) {
  return share > 0.0 ? widest_parameters(estimator, sums, pile, step, share) : ~std::uint64_t{0};
}

// The narrowed bounds of the blend the sums hold and of every blend one lot away, with the
// exact averages of the parameters picked at `share` (formed from the blend itself), each
// against its evaluation, and so the chained form; with every average held (share 0) the
// chained bounds are the evaluation's fo at both ends, bit for bit.
::testing::AssertionResult narrowed_hold_with_neighbours(const blend_instance& instance,
                                                         const fo_estimator& estimator,
                                                         const blend_sums& sums, blend& solution,
                                                         double share) {
  for (std::int32_t j = -1; j < instance.pile_count; ++j) {
    for (const std::int32_t step : {-1, 1}) {
      const std::int32_t pile = std::max(j, 0);
      const std::int32_t moved = j < 0 ? 0 : step;
      auto& lots = solution[static_cast<std::size_t>(pile)];
      if (lots + moved < 0 || lots + moved > instance.capacity[pile] ||
          sums.total_lots + moved == 0 || (j < 0 && step > 0)) {
        continue;
      }
      lots += moved;
      exact_averages known{};
      add_exact_averages(estimator, solution, sums.total_lots + moved,
                         wanted_at(estimator, sums, pile, moved, share), known);
      const fo_bounds bounds = narrowed_fo_bounds(estimator, sums, pile, moved, known);
      ::testing::AssertionResult result = holds(instance, solution, bounds);
      const fo_bounds chained = chained_fo_bounds(estimator, sums, pile, moved, known);
      if (result) {
        result = holds(instance, solution, chained);
      }
      if (result && share == 0.0) {
        const float fo = evaluate_blend(instance, solution);
        if (std::bit_cast<std::uint32_t>(chained.low) != std::bit_cast<std::uint32_t>(fo) ||
            std::bit_cast<std::uint32_t>(chained.high) != std::bit_cast<std::uint32_t>(fo)) {
          result = ::testing::AssertionFailure()
                   << "every average held, yet [" << hex(chained.low) << ", " << hex(chained.high)
                   << "] is not fo " << hex(fo);
        }
      }
      lots -= moved;
      if (!result) {
        return result << " narrowed at share " << share << " (pile " << pile + 1 << ", step "
                      << moved << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Empty piles, full piles and partly filled ones all come up often.
void draw_blend(std::mt19937& draws, const blend_instance& instance, blend& solution) {
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const auto capacity = static_cast<std::uint32_t>(instance.capacity[j]);
    const auto kind = static_cast<std::uint32_t>(draws() % 6);
    const auto partial = static_cast<std::uint32_t>(draws() % (capacity + 1));
    solution[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(kind < 2    ? 0U
                                                                      : kind == 2 ? capacity
                                                                                  : partial);
  }
}

blend full_blend(const blend_instance& instance) {
  blend solution(static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    solution[static_cast<std::size_t>(j)] = instance.capacity[j];
  }
  return solution;
}

// Low and high are the same float or neighbours.
bool within_one_float(fo_bounds bounds) {
  return bounds.high <= std::nextafter(bounds.low, infinity);
}

struct edition_case {
  const char* name;
  const blend_objective& objective;
};

const edition_case editions[] = {{"first edition", target_objective},
                                 {"second edition", band_objective}};

// ---------------------------------------------------------------------------------------
// The built-in problems.

TEST(fo_bounds, hold_on_random_blends_of_the_built_in_problems_and_their_neighbours) {
  for (const auto& e : editions) {
    SCOPED_TRACE(e.name);
    const blend_instance instance = build_instance(e.objective);
    fo_estimator estimator;
    start_fo_estimator(estimator, instance);
    ASSERT_TRUE(estimator.on);
    std::mt19937 draws(17);
    blend solution(6);
    blend_sums sums;
    for (std::int32_t n = 0; n < 250000 / random_share; ++n) {
      draw_blend(draws, instance, solution);
      start_blend_sums(estimator, sums, solution);
      ASSERT_TRUE(holds_with_neighbours(instance, estimator, sums, solution));
    }
  }
}

// Only a narrow interval decides anything. For these problems the code's bound is widest at
// the full stock: about 1.09 in the band edition (parameters 1 and 7 with six piles rounding,
// at the heaviest mass), and in the target edition, whose terms weigh a hundredth of the
// mass, less than the spacing of floats at fo before fo is rounded, so one spacing after.
TEST(fo_bounds, are_narrow_on_the_built_in_problems) {
  for (const auto& e : editions) {
    SCOPED_TRACE(e.name);
    const blend_instance instance = build_instance(e.objective);
    fo_estimator estimator;
    start_fo_estimator(estimator, instance);
    std::mt19937 draws(23);
    blend solution(6);
    blend_sums sums;
    for (int n = 0; n < 100000; ++n) {
      draw_blend(draws, instance, solution);
      start_blend_sums(estimator, sums, solution);
      const fo_bounds bounds = current_fo_bounds(estimator, sums);
      if (instance.penalty_model == penalty_model::band) {
        ASSERT_LE(bounds.high - bounds.low, 1.25f) << shown(solution);
      } else {
        ASSERT_TRUE(within_one_float(bounds)) << shown(solution);
      }
    }
  }
}

// The empty blend gets its own value at both ends; a blend from one pile, one lot of it or all,
// has the pile's qualities as its averages exactly; the heaviest blend has the greatest mass
// and the most piles rounding.
TEST(fo_bounds, hold_at_the_edge_blends_of_the_built_in_problems) {
  for (const auto& e : editions) {
    SCOPED_TRACE(e.name);
    const blend_instance instance = build_instance(e.objective);
    fo_estimator estimator;
    start_fo_estimator(estimator, instance);
    ASSERT_TRUE(estimator.on);
    blend_sums sums;

    blend solution(6, 0);
    start_blend_sums(estimator, sums, solution);
    const float empty = empty_blend_fo(instance);
    const fo_bounds at_empty = current_fo_bounds(estimator, sums);
    EXPECT_EQ(at_empty.low, empty);
    EXPECT_EQ(at_empty.high, empty);
    EXPECT_TRUE(holds_with_neighbours(instance, estimator, sums, solution));

    for (std::size_t j = 0; j < solution.size(); ++j) {
      for (std::int32_t lots = 1; lots <= instance.capacity[static_cast<std::int32_t>(j)]; ++lots) {
        solution.assign(6, 0);
        solution[j] = lots;
        start_blend_sums(estimator, sums, solution);
        EXPECT_TRUE(holds(instance, solution, current_fo_bounds(estimator, sums)));
      }
      // From one lot back to none.
      solution.assign(6, 0);
      solution[j] = 1;
      start_blend_sums(estimator, sums, solution);
      const fo_bounds emptied = moved_fo_bounds(estimator, sums, static_cast<std::int32_t>(j), -1);
      EXPECT_EQ(emptied.low, empty);
      EXPECT_EQ(emptied.high, empty);
    }

    solution = full_blend(instance);
    start_blend_sums(estimator, sums, solution);
    EXPECT_TRUE(holds_with_neighbours(instance, estimator, sums, solution));
  }
}

// ---------------------------------------------------------------------------------------
// Made-up instances of other sizes: the bounds take every size from the instance.

struct made_up_case {
  const char* name;
  std::int32_t piles;
  std::int32_t parameters;
  const blend_objective* objective;
  std::int32_t blends;
};

class made_up_instances : public ::testing::TestWithParam<made_up_case> {};

TEST_P(made_up_instances, bounds_hold_on_random_blends_and_their_neighbours) {
  const made_up_case& c = GetParam();
  const blend_instance instance = synthetic_instance(
      c.piles, c.parameters, c.objective->penalty_model, c.objective->demand_weight);
  fo_estimator estimator;
  start_fo_estimator(estimator, instance);
  ASSERT_TRUE(estimator.on);
  std::mt19937 draws(static_cast<std::uint32_t>(c.piles * 100 + c.parameters));
  blend solution(static_cast<std::size_t>(c.piles));
  blend_sums sums;
  for (std::int32_t n = 0; n < c.blends / random_share; ++n) {
    draw_blend(draws, instance, solution);
    start_blend_sums(estimator, sums, solution);
    ASSERT_TRUE(holds_with_neighbours(instance, estimator, sums, solution));
  }
}

// The same with the exact averages of the widest parameters, of more of them, and of all.
TEST_P(made_up_instances, narrowed_bounds_hold_on_random_blends_and_their_neighbours) {
  const made_up_case& c = GetParam();
  const blend_instance instance = synthetic_instance(
      c.piles, c.parameters, c.objective->penalty_model, c.objective->demand_weight);
  fo_estimator estimator;
  start_fo_estimator(estimator, instance);
  ASSERT_TRUE(estimator.on);
  std::mt19937 draws(static_cast<std::uint32_t>(c.piles * 100 + c.parameters + 1));
  blend solution(static_cast<std::size_t>(c.piles));
  blend_sums sums;
  for (std::int32_t n = 0; n < c.blends / (8 * random_share); ++n) {
    draw_blend(draws, instance, solution);
    start_blend_sums(estimator, sums, solution);
    for (const double share : {0.25, 1.0 / 64.0, 0.0}) {
      ASSERT_TRUE(narrowed_hold_with_neighbours(instance, estimator, sums, solution, share));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    sizes, made_up_instances,
    ::testing::Values(made_up_case{"band_1x1", 1, 1, &band_objective, 20000},
                      made_up_case{"target_1x1", 1, 1, &target_objective, 20000},
                      made_up_case{"band_2x3", 2, 3, &band_objective, 40000},
                      made_up_case{"band_6x7", 6, 7, &band_objective, 100000},
                      made_up_case{"target_6x7", 6, 7, &target_objective, 100000},
                      made_up_case{"band_13x11", 13, 11, &band_objective, 8000},
                      made_up_case{"target_13x11", 13, 11, &target_objective, 8000},
                      made_up_case{"band_40x24", 40, 24, &band_objective, 400},
                      made_up_case{"band_64x64", 64, 64, &band_objective, 60},
                      made_up_case{"target_64x64", 64, 64, &target_objective, 60},
                      made_up_case{"band_96x28", 96, 28, &band_objective, 160},
                      made_up_case{"target_96x28", 96, 28, &target_objective, 160}),
    fixtures::case_name{});

// ---------------------------------------------------------------------------------------
// Small fixtures for the hard cases.

// Three piles whose shares round differently from pile to pile, in two parameters, the limits
// or required values set by the caller; the mass weight is 1, so the penalty shows in fo.
blend_instance three_piles(penalty_model model) {
  blend_instance instance = allocate_instance(
      3, 2, {.penalty_model = model, .requested_quantity = 500, .demand_weight = 1.0f});
  const float quality[3][2] = {{0.3f, 68.8f}, {0.7f, 69.02f}, {1.1f, 69.04f}};
  const std::int32_t capacity[3] = {7, 5, 9};
  for (std::int32_t j = 0; j < 3; ++j) {
    instance.quality[j][0] = quality[j][0];
    instance.quality[j][1] = quality[j][1];
    instance.capacity[j] = capacity[j];
  }
  for (std::int32_t i = 0; i < 2; ++i) {
    instance.required_quality[i] = 1.0f;
    if (model == penalty_model::band) {
      instance.lower_limit[i] = -100.0f;
      instance.upper_limit[i] = 100.0f;
    }
  }
  instance.lot_mass = 50;
  return instance;
}

// Every blend of a fixture of up to three piles, the empty one excepted.
std::vector<blend> every_blend(const blend_instance& instance) {
  std::vector<blend> blends;
  blend solution(3, 0);
  for (solution[0] = 0; solution[0] <= instance.capacity[0]; ++solution[0]) {
    for (solution[1] = 0; solution[1] <= instance.capacity[1]; ++solution[1]) {
      for (solution[2] = 0; solution[2] <= instance.capacity[2]; ++solution[2]) {
        if (solution != blend{0, 0, 0}) {
          blends.push_back(solution);
        }
      }
    }
  }
  return blends;
}

float floats_away(float value, int steps) {
  for (; steps > 0; --steps) {
    value = std::nextafter(value, infinity);
  }
  for (; steps < 0; ++steps) {
    value = std::nextafter(value, -infinity);
  }
  return value;
}

// For every blend and each parameter, a limit (or the required value) set to the blend's own
// float average and to the floats up to three steps either side: the branch of the term
// changes within the interval, and just above the lower limit the band term jumps from 0 to
// nearly (U - L) M, so the ends of the interval alone would not bound it. A band whose lower
// limit lies above its upper one goes straight from below to above the band there.
TEST(fo_bounds, hold_with_a_limit_a_few_floats_from_the_average) {
  enum class reference { lower, upper, inverted, required };
  blend_instance band = three_piles(penalty_model::band);
  blend_instance target = three_piles(penalty_model::target);
  fo_estimator estimator;
  blend_sums sums;
  for (blend solution : every_blend(band)) {
    float averages[2];
    blend_quality(band, solution, averages);
    for (std::int32_t i = 0; i < 2; ++i) {
      for (const reference moved :
           {reference::lower, reference::upper, reference::inverted, reference::required}) {
        blend_instance& instance = moved == reference::required ? target : band;
        for (int steps = -3; steps <= 3; ++steps) {
          const float limit = floats_away(averages[i], steps);
          if (moved == reference::lower) {
            band.lower_limit[i] = limit;
            band.upper_limit[i] = limit + 0.25f;
          } else if (moved == reference::upper) {
            band.lower_limit[i] = limit - 0.25f;
            band.upper_limit[i] = limit;
          } else if (moved == reference::inverted) {
            band.lower_limit[i] = limit;
            band.upper_limit[i] = limit - 0.25f;
          } else {
            target.required_quality[i] = limit;
          }
          start_fo_estimator(estimator, instance);
          ASSERT_TRUE(estimator.on);
          start_blend_sums(estimator, sums, solution);
          ASSERT_TRUE(holds_with_neighbours(instance, estimator, sums, solution))
              << "parameter " << i + 1 << ", reference " << steps << " floats from the average";
          // With the averages held, the reference meets a point: its branch is the
          // evaluation's.
          for (const double share : {1.0, 0.0}) {
            ASSERT_TRUE(narrowed_hold_with_neighbours(instance, estimator, sums, solution, share))
                << "parameter " << i + 1 << ", reference " << steps << " floats from the average";
          }
        }
        band.lower_limit[i] = -100.0f;
        band.upper_limit[i] = 100.0f;
        target.required_quality[i] = 1.0f;
      }
      // The fixture reaches the jump: one float of the lower limit is worth about 0.25 M.
      band.lower_limit[i] = averages[i];
      band.upper_limit[i] = averages[i] + 0.25f;
      const float at_limit = evaluate_blend(band, solution);
      band.lower_limit[i] = floats_away(averages[i], -1);
      const float above_limit = evaluate_blend(band, solution);
      std::int32_t lots = 0;
      for (const std::int32_t pile_lots : solution) {
        lots += pile_lots;
      }
      EXPECT_GT(above_limit - at_limit, 0.2f * static_cast<float>(lots * band.lot_mass));
      band.lower_limit[i] = -100.0f;
      band.upper_limit[i] = 100.0f;
    }
  }
}

// A parameter 0 in every pile has no lowest quality bit and averages exactly 0 in every blend;
// its references lie away from 0, so it has a term.
TEST(fo_bounds, hold_for_a_parameter_zero_in_every_pile) {
  for (const penalty_model model : {penalty_model::band, penalty_model::target}) {
    blend_instance instance = allocate_instance(
        3, 1, {.penalty_model = model, .requested_quantity = 400, .demand_weight = 1.0f});
    for (std::int32_t j = 0; j < 3; ++j) {
      instance.quality[j][0] = 0.0f;
      instance.capacity[j] = 6;
    }
    instance.required_quality[0] = 0.3f;
    if (model == penalty_model::band) {
      instance.lower_limit[0] = -0.7f;
      instance.upper_limit[0] = 0.45f;
    }
    instance.lot_mass = 50;
    fo_estimator estimator;
    start_fo_estimator(estimator, instance);
    ASSERT_TRUE(estimator.on);
    blend_sums sums;
    for (blend solution : every_blend(instance)) {
      start_blend_sums(estimator, sums, solution);
      ASSERT_TRUE(holds_with_neighbours(instance, estimator, sums, solution));
    }
  }
}

// ---------------------------------------------------------------------------------------
// The sums kept move by move.

// Long walks that empty the blend now and then and fill it again: the bounds of a move are
// those of the blend it leads to, and the sums after any walk are those of the blend started
// afresh, bit for bit.
TEST(blend_sums, after_any_walk_equal_the_sums_of_a_fresh_start) {
  struct walk_case {
    const char* name;
    blend_instance instance;
  };
  walk_case cases[] = {
      {"first edition", build_instance(target_objective)},
      {"second edition", build_instance(band_objective)},
      {"band 13x11", synthetic_instance(13, 11, penalty_model::band, band_objective.demand_weight)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const blend_instance& instance = c.instance;
    fo_estimator estimator;
    start_fo_estimator(estimator, instance);
    ASSERT_TRUE(estimator.on);
    blend solution(static_cast<std::size_t>(instance.pile_count), 0);
    blend_sums sums;
    blend_sums fresh;
    start_blend_sums(estimator, sums, solution);
    std::mt19937 draws(29);
    bool emptying = false;
    for (std::int32_t move = 0; move < 200000; ++move) {
      // Every 20000 moves the walk takes lots away until none is left.
      std::int32_t lots = 0;
      for (const std::int32_t pile_lots : solution) {
        lots += pile_lots;
      }
      emptying = (emptying || move % 20000 == 0) && lots > 0;
      const auto pile = static_cast<std::int32_t>(draws() % solution.size());
      const std::int32_t step = emptying || draws() % 2 == 0 ? -1 : 1;
      const std::int32_t moved = solution[static_cast<std::size_t>(pile)] + step;
      if (moved < 0 || moved > instance.capacity[pile]) {
        continue;
      }
      const fo_bounds ahead = moved_fo_bounds(estimator, sums, pile, step);
      move_blend_sums(estimator, sums, pile, step);
      solution[static_cast<std::size_t>(pile)] = moved;
      const fo_bounds after = current_fo_bounds(estimator, sums);
      ASSERT_EQ(ahead.low, after.low) << shown(solution);
      ASSERT_EQ(ahead.high, after.high) << shown(solution);
      if (move % 100 == 0 || lots <= 1) {
        start_blend_sums(estimator, fresh, solution);
        ASSERT_EQ(sums.total_lots, fresh.total_lots);
        ASSERT_EQ(sums.piles_with_lots, fresh.piles_with_lots);
        ASSERT_EQ(sums.lots, fresh.lots);
        ASSERT_EQ(sums.quality_sums, fresh.quality_sums) << shown(solution);
        const fo_bounds afresh = current_fo_bounds(estimator, fresh);
        ASSERT_EQ(after.low, afresh.low);
        ASSERT_EQ(after.high, afresh.high);
        ASSERT_TRUE(holds(instance, solution, after));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Where the estimator is off.

struct coverage_case {
  const char* name;
  std::function<void(blend_instance&)> change;
  bool on;
  std::int32_t piles = 3;
  std::int32_t parameters = 2;
  penalty_model model = penalty_model::band;
};

blend_instance coverage_fixture(const coverage_case& c) {
  // The mass weight is 1, so the penalty shows in fo.
  blend_instance instance = allocate_instance(
      c.piles, c.parameters,
      {.penalty_model = c.model, .requested_quantity = 400, .demand_weight = 1.0f});
  for (std::int32_t j = 0; j < c.piles; ++j) {
    for (std::int32_t i = 0; i < c.parameters; ++i) {
      instance.quality[j][i] = 0.25f * static_cast<float>(1 + (j + i) % 5);
    }
    instance.capacity[j] = 5;
  }
  for (std::int32_t i = 0; i < c.parameters; ++i) {
    instance.required_quality[i] = 0.6f;
    if (c.model == penalty_model::band) {
      instance.lower_limit[i] = 0.5f;
      instance.upper_limit[i] = 0.9f;
    }
  }
  instance.lot_mass = 50;
  return instance;
}

class estimator_coverage : public ::testing::TestWithParam<coverage_case> {};

// Off, every bound is the whole float line and the sums stay empty; on, even at the edge of
// what it covers, the bounds hold for the heaviest blend and its neighbours.
TEST_P(estimator_coverage, is_on_exactly_where_the_derivation_covers_the_instance) {
  const coverage_case& c = GetParam();
  blend_instance instance = coverage_fixture(c);
  c.change(instance);
  fo_estimator estimator;
  start_fo_estimator(estimator, instance);
  ASSERT_EQ(estimator.on, c.on);
  blend solution = full_blend(instance);
  blend_sums sums;
  start_blend_sums(estimator, sums, solution);
  if (c.on) {
    EXPECT_TRUE(holds_with_neighbours(instance, estimator, sums, solution));
    return;
  }
  EXPECT_EQ(sums.total_lots, 0);
  move_blend_sums(estimator, sums, 0, -1);
  EXPECT_EQ(sums.total_lots, 0);
  for (const fo_bounds bounds :
       {current_fo_bounds(estimator, sums), moved_fo_bounds(estimator, sums, 0, -1)}) {
    EXPECT_EQ(bounds.low, -infinity);
    EXPECT_EQ(bounds.high, infinity);
  }
}

const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// 2^24 of mass: 262144 lots of 64.
void stock_of_2_pow_24(blend_instance& instance) {
  instance.lot_mass = 64;
  instance.capacity[0] = 262144 - instance.capacity[1] - instance.capacity[2];
}

INSTANTIATE_TEST_SUITE_P(
    cases, estimator_coverage,
    ::testing::Values(
        coverage_case{"the_fixture", [](blend_instance&) {}, true},
        coverage_case{"the_fixture_in_the_target_model", [](blend_instance&) {}, true, 3, 2,
                      penalty_model::target},
        coverage_case{"a_stock_of_exactly_2_pow_24", stock_of_2_pow_24, true},
        coverage_case{"one_lot_more_than_2_pow_24",
                      [](blend_instance& instance) {
                        stock_of_2_pow_24(instance);
                        ++instance.capacity[0];
                      },
                      false},
        coverage_case{"qualities_2_pow_40_apart",
                      [](blend_instance& instance) {
                        instance.quality[0][0] = 0x1p20f;
                        instance.quality[1][0] = 0x1p-20f;
                      },
                      true},
        coverage_case{"qualities_too_far_apart_for_exact_sums",
                      [](blend_instance& instance) {
                        instance.quality[0][0] = 0x1p40f;
                        instance.quality[1][0] = 0x1p-30f;
                      },
                      false},
        coverage_case{"a_quality_not_a_number",
                      [](blend_instance& instance) { instance.quality[1][1] = not_a_number; },
                      false},
        coverage_case{"an_infinite_quality",
                      [](blend_instance& instance) { instance.quality[2][0] = infinity; }, false},
        coverage_case{"a_quality_of_minus_infinity",
                      [](blend_instance& instance) { instance.quality[0][1] = -infinity; }, false},
        coverage_case{"a_quality_beyond_2_pow_90",
                      [](blend_instance& instance) { instance.quality[0][0] = 0x1p91f; }, false},
        coverage_case{"an_infinite_limit",
                      [](blend_instance& instance) { instance.upper_limit[1] = infinity; }, false},
        coverage_case{"a_limit_not_a_number",
                      [](blend_instance& instance) { instance.lower_limit[0] = not_a_number; },
                      false},
        coverage_case{"a_required_quality_not_a_number",
                      [](blend_instance& instance) { instance.required_quality[1] = not_a_number; },
                      false, 3, 2, penalty_model::target},
        coverage_case{"an_infinite_mass_weight",
                      [](blend_instance& instance) { instance.demand_weight = infinity; }, false},
        coverage_case{"no_lot_mass", [](blend_instance& instance) { instance.lot_mass = 0; },
                      false},
        coverage_case{"a_negative_capacity",
                      [](blend_instance& instance) { instance.capacity[1] = -1; }, false},
        coverage_case{"64_piles_and_64_parameters", [](blend_instance&) {}, true, 64, 64},
        coverage_case{"96_piles_and_28_parameters", [](blend_instance&) {}, true, 96, 28},
        coverage_case{"257_piles", [](blend_instance&) {}, false, 257, 2},
        coverage_case{"200_piles_of_41_parameters", [](blend_instance&) {}, false, 200, 41},
        coverage_case{"65_parameters", [](blend_instance&) {}, false, 3, 65}),
    fixtures::case_name{});

// ---------------------------------------------------------------------------------------
// The exact averages the narrowed bounds take.

// add_exact_averages gives blend_quality's own floats, bit for bit, whichever parameters are
// asked for and in whatever order they are added (one pass takes up to sixteen; an odd group
// fills its last lane with a repeat), on blends with empty and full piles; and from them
// fo_from_averages gives evaluate_blend's fo, bit for bit, in both models.
TEST(exact_averages, are_the_evaluations_own_averages_and_give_its_fo) {
  std::vector<blend_instance> instances;
  instances.push_back(build_instance(target_objective));
  instances.push_back(build_instance(band_objective));
  for (const auto& [piles, parameters, model, weight] :
       {std::tuple{6, 7, penalty_model::band, 10.0f},
        std::tuple{96, 28, penalty_model::band, 10.0f},
        std::tuple{40, 24, penalty_model::target, 10000.0f},
        std::tuple{13, 64, penalty_model::band, 10.0f},
        std::tuple{13, 64, penalty_model::target, 1.0f}}) {
    instances.push_back(synthetic_instance(piles, parameters, model, weight));
  }
  for (const blend_instance& instance : instances) {
    const std::int32_t piles = instance.pile_count;
    const std::int32_t parameters = instance.parameter_count;
    fo_estimator estimator;
    start_fo_estimator(estimator, instance);
    ASSERT_TRUE(estimator.on);
    std::mt19937 draws(static_cast<std::uint32_t>(piles + parameters));
    blend solution(static_cast<std::size_t>(piles));
    std::vector<float> expected(static_cast<std::size_t>(parameters));
    const std::uint64_t every =
        parameters == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << parameters) - 1;
    for (int n = 0; n < 200; ++n) {
      draw_blend(draws, instance, solution);
      std::int32_t total = 0;
      for (const std::int32_t lots : solution) {
        total += lots;
      }
      if (total == 0) {
        continue;
      }
      blend_quality(instance, solution, expected);
      // All at once; a random subset and then the rest.
      exact_averages all_at_once{};
      add_exact_averages(estimator, solution, total, every, all_at_once);
      const std::uint64_t high = draws();
      const std::uint64_t some = (high << 32 | draws()) & every;
      exact_averages in_two{};
      add_exact_averages(estimator, solution, total, some, in_two);
      EXPECT_EQ(in_two.held, some);
      add_exact_averages(estimator, solution, total, every, in_two);
      ASSERT_EQ(all_at_once.held, every);
      ASSERT_EQ(in_two.held, every);
      for (std::size_t i = 0; i < static_cast<std::size_t>(parameters); ++i) {
        ASSERT_EQ(hex(all_at_once.value[i]), hex(expected[i]))
            << "parameter " << i + 1 << " of " << shown(solution);
        ASSERT_EQ(hex(in_two.value[i]), hex(expected[i]))
            << "parameter " << i + 1 << " of " << shown(solution);
      }
      ASSERT_EQ(hex(fo_from_averages(estimator, total, all_at_once)),
                hex(evaluate_blend(instance, solution)))
          << shown(solution);
      // Beside a neighbour in one pass: a pile that one of the two blends leaves without lots
      // (where there is one) gives the other a share of 0.
      blend neighbour = solution;
      const auto pile = static_cast<std::int32_t>(draws() % static_cast<std::uint32_t>(piles));
      std::int32_t& moved = neighbour[static_cast<std::size_t>(pile)];
      moved += moved == 1 || moved == instance.capacity[pile] ? -1 : 1;
      std::int32_t neighbour_total = 0;
      for (const std::int32_t lots : neighbour) {
        neighbour_total += lots;
      }
      if (neighbour_total == 0) {
        continue;
      }
      exact_averages own{};
      exact_averages beside{};
      const averages_request requests[] = {{solution, total, some, &own},
                                           {neighbour, neighbour_total, every, &beside}};
      add_exact_averages(estimator, requests);
      std::vector<float> neighbour_expected(static_cast<std::size_t>(parameters));
      blend_quality(instance, neighbour, neighbour_expected);
      ASSERT_EQ(own.held, some);
      for (std::size_t i = 0; i < static_cast<std::size_t>(parameters); ++i) {
        if (((some >> i) & 1U) != 0) {
          ASSERT_EQ(hex(own.value[i]), hex(expected[i])) << "parameter " << i + 1;
        }
        ASSERT_EQ(hex(beside.value[i]), hex(neighbour_expected[i]))
            << "parameter " << i + 1 << " of " << shown(neighbour);
      }
    }
  }
}

// At 96 piles the rounding of the averages makes nearly all of a bound's width, and the few
// parameters of the largest qualities nearly all of that: the bounds with their exact averages
// are several times narrower, and with every average held far narrower still.
TEST(exact_averages, narrow_the_bounds_of_a_wide_instance) {
  const blend_instance instance =
      synthetic_instance(96, 28, band_objective.penalty_model, band_objective.demand_weight);
  fo_estimator estimator;
  start_fo_estimator(estimator, instance);
  ASSERT_TRUE(estimator.on);
  std::mt19937 draws(96);
  blend solution(static_cast<std::size_t>(instance.pile_count));
  blend_sums sums;
  double plain = 0.0;
  double widest = 0.0;
  double every = 0.0;
  for (int n = 0; n < 100; ++n) {
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      solution[static_cast<std::size_t>(j)] =
          static_cast<std::int32_t>(draws() % static_cast<std::uint32_t>(instance.capacity[j] + 1));
    }
    start_blend_sums(estimator, sums, solution);
    const fo_bounds bounds = current_fo_bounds(estimator, sums);
    exact_averages known{};
    add_exact_averages(estimator, solution, sums.total_lots,
                       widest_parameters(estimator, sums, 0, 0, 0.25), known);
    const fo_bounds narrowed = narrowed_fo_bounds(estimator, sums, 0, 0, known);
    add_exact_averages(estimator, solution, sums.total_lots, ~std::uint64_t{0}, known);
    const fo_bounds exact = narrowed_fo_bounds(estimator, sums, 0, 0, known);
    plain += static_cast<double>(bounds.high - bounds.low);
    widest += static_cast<double>(narrowed.high - narrowed.low);
    every += static_cast<double>(exact.high - exact.low);
  }
  EXPECT_LT(widest, plain / 4.0);
  EXPECT_LT(every, plain / 50.0);
}

}  // namespace
