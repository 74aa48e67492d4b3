// The linear form of the fo bounds against evaluate_blend itself, compared exactly as floats:
// along walks of moves, every neighbour of every blend the region covers, as the certified
// kernel asks for them; from blends whose averages lie a few floats from a limit, where the
// budget is smallest; and a walk at which one move more than the budget leaves the region.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/fo_bounds.hpp"
#include "search/linear_bounds.hpp"
#include "support/case_name.hpp"
#include "support/walks.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

using namespace tolvane;
using blend = std::vector<std::int32_t>;
using tolvane::fixtures::PrintTo;

constexpr float infinity = std::numeric_limits<float>::infinity();

std::string hex(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

// A search's view of one instance: the blend, its exact sums and the region, moved together
// as the certified kernel moves them.
struct walker {
  const blend_instance& instance;
  fo_estimator estimator;
  blend_sums sums;
  linear_region region;
  blend solution;
  std::int64_t covered = 0;  // neighbours the region answered for

  walker(const blend_instance& searched, blend start)
      : instance(searched), solution(std::move(start)) {
    start_fo_estimator(estimator, instance);
    start_blend_sums(estimator, sums, solution);
    start_linear_region(region, estimator);
  }

  bool allows(std::int32_t pile, std::int32_t step) const {
    const std::int32_t lots = solution[static_cast<std::size_t>(pile)] + step;
    return lots >= 0 && lots <= instance.capacity[pile];
  }

  // Every neighbour within the capacities that the region covers, against its evaluation.
  ::testing::AssertionResult neighbours_hold() {
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      for (const std::int32_t step : {-1, 1}) {
        if (!allows(j, step) || !linear_region_covers_a_move(region, estimator, sums)) {
          continue;
        }
        ++covered;
        const fo_bounds bounds = linear_fo_bounds(region, estimator, sums, j, step);
        auto& lots = solution[static_cast<std::size_t>(j)];
        lots += step;
        const float fo = evaluate_blend(instance, solution);
        lots -= step;
        if (!(bounds.low <= fo && fo <= bounds.high)) {
          return ::testing::AssertionFailure()
                 << "fo " << hex(fo) << " outside [" << hex(bounds.low) << ", " << hex(bounds.high)
                 << "], pile " << j + 1 << (step > 0 ? " +1" : " -1") << ", move "
                 << region.used + 1 << " of a budget of " << region.budget;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  void keep(std::int32_t pile, std::int32_t step) {
    solution[static_cast<std::size_t>(pile)] += step;
    move_blend_sums(estimator, sums, pile, step);
    follow_linear_region(region, estimator, pile, step);
  }

  std::int32_t pile_count() const { return instance.pile_count; }
};

struct walk_case {
  const char* name;
  std::int32_t piles;  // 0 for the built-in problem of the objective
  std::int32_t parameters;
  const blend_objective* objective;
  std::int32_t moves;
};

class linear_walks : public ::testing::TestWithParam<walk_case> {};

// Long walks from the half stock: regions entered, spent and entered again many times over.
TEST_P(linear_walks, bounds_hold_for_every_neighbour_the_region_covers) {
  const walk_case& c = GetParam();
  const blend_instance instance =
      c.piles == 0 ? build_instance(*c.objective)
                   : synthetic_instance(c.piles, c.parameters, c.objective->penalty_model,
                                        c.objective->demand_weight);
  walker w(instance, fixtures::half_stock(instance));
  ASSERT_TRUE(w.estimator.on);
  std::mt19937 draws(static_cast<std::uint32_t>(c.piles * 131 + c.parameters));
  ASSERT_TRUE(fixtures::random_walk(w, draws, c.moves));
  EXPECT_GT(w.covered, c.moves / 20) << "the walk should reach the linear form often";
}

INSTANTIATE_TEST_SUITE_P(
    problems, linear_walks,
    ::testing::Values(walk_case{"band_built_in", 0, 0, &band_objective, 200000},
                      walk_case{"target_built_in", 0, 0, &target_objective, 200000},
                      walk_case{"band_2x3", 2, 3, &band_objective, 50000},
                      walk_case{"band_13x11", 13, 11, &band_objective, 20000},
                      walk_case{"target_13x11", 13, 11, &target_objective, 20000},
                      walk_case{"band_96x28", 96, 28, &band_objective, 3000}),
    fixtures::case_name{});

float floats_away(float value, int steps) {
  for (; steps > 0; --steps) {
    value = std::nextafter(value, infinity);
  }
  for (; steps < 0; ++steps) {
    value = std::nextafter(value, -infinity);
  }
  return value;
}

// Three piles whose shares round differently, one parameter, the mass weight 1 so that the
// penalty shows in fo.
blend_instance three_piles(penalty_model model) {
  blend_instance instance = allocate_instance(
      3, 1, {.penalty_model = model, .requested_quantity = 5000, .demand_weight = 1.0f});
  const float quality[3] = {0.3f, 0.7f, 1.1f};
  const std::int32_t capacity[3] = {70, 50, 90};
  for (std::int32_t j = 0; j < 3; ++j) {
    instance.quality[j][0] = quality[j];
    instance.capacity[j] = capacity[j];
  }
  instance.required_quality[0] = 1.0f;
  if (model == penalty_model::band) {
    instance.lower_limit[0] = -100.0f;
    instance.upper_limit[0] = 100.0f;
  }
  instance.lot_mass = 50;
  return instance;
}

// From blends whose float average lies 4 to 64 floats from a limit (or the required value),
// on either side: the region, when one is entered at all, is spent within a few moves, and
// every walk of its budget and beyond stays bounded.
TEST(linear_bounds, hold_from_averages_a_few_floats_from_a_branch_point) {
  enum class reference { lower, upper, inverted, required };
  std::mt19937 draws(5);
  std::int64_t covered = 0;
  for (const reference moved :
       {reference::lower, reference::upper, reference::inverted, reference::required}) {
    const bool band = moved != reference::required;
    blend_instance instance = three_piles(band ? penalty_model::band : penalty_model::target);
    for (const blend& start : {blend{35, 25, 45}, blend{70, 1, 0}, blend{3, 50, 88}}) {
      float average = 0.0f;
      blend_quality(instance, start, std::span<float>(&average, 1));
      for (const int steps : {-64, -16, -4, 4, 16, 64}) {
        const float limit = floats_away(average, steps);
        if (moved == reference::lower) {
          instance.lower_limit[0] = limit;
          instance.upper_limit[0] = limit + 0.25f;
        } else if (moved == reference::upper) {
          instance.lower_limit[0] = limit - 0.25f;
          instance.upper_limit[0] = limit;
        } else if (moved == reference::inverted) {
          instance.lower_limit[0] = limit;
          instance.upper_limit[0] = limit - 0.25f;
        } else {
          instance.required_quality[0] = limit;
        }
        walker w(instance, start);
        ASSERT_TRUE(w.estimator.on);
        ASSERT_TRUE(fixtures::random_walk(w, draws, 40))
            << "reference " << steps << " floats from the average";
        covered += w.covered;
      }
    }
  }
  EXPECT_GT(covered, 0);
}

// Pile 1 of quality 0 alone, pile 2 of quality 1 added a lot at a time: the averages 0, 1/101
// and 2/102 lie below, below and above the lower limit 0.015. At the start the region is
// certified for one move: the greatest b with b x span / (T - b) within the distance 0.015 is
// 1 (b = 2 would need 2/98). Moved once, the blend is 0.0051 from the limit, too close for
// another move. A region used for one move more would bound the blend of average 2/102, inside
// the band, by the formula below it.
TEST(linear_bounds, a_region_is_spent_before_a_move_can_leave_it) {
  // The mass weight is 1, so the penalty shows in fo.
  blend_instance instance = allocate_instance(
      2, 1,
      {.penalty_model = penalty_model::band, .requested_quantity = 5000, .demand_weight = 1.0f});
  instance.quality[0][0] = 0.0f;
  instance.quality[1][0] = 1.0f;
  instance.capacity[0] = 100;
  instance.capacity[1] = 10;
  instance.lower_limit[0] = 0.015f;
  instance.upper_limit[0] = 0.5f;
  instance.lot_mass = 50;
  walker w(instance, blend{100, 0});
  ASSERT_TRUE(w.estimator.on);
  ASSERT_TRUE(w.neighbours_hold());
  EXPECT_EQ(w.covered, 2) << "both neighbours of the start lie in its region";
  w.keep(1, 1);
  ASSERT_TRUE(w.neighbours_hold());
  w.keep(1, 1);
  ASSERT_TRUE(w.neighbours_hold());
}

}  // namespace
