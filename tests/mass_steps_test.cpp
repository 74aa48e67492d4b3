// The bounds on fo(neighbour) - fo(current) from the quantity term alone, and on fo from the
// exact sums, against evaluate_blend itself: along walks of moves, for every neighbour of every
// blend; on a fixture where one lot moves the penalty by the whole of the bound's fixed part; at
// the blends of one lot and none, where the form says nothing; and where the form is used at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/fo_bounds.hpp"
#include "search/mass_steps.hpp"
#include "support/case_name.hpp"
#include "support/walks.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

using namespace tolvane;
using blend = std::vector<std::int32_t>;
using tolvane::fixtures::PrintTo;

// One instance's blend with its steps, moved together as the certified kernel moves them.
struct stepper {
  const blend_instance& instance;
  fo_estimator estimator;
  mass_steps steps;
  blend_sums sums;
  mass_step_row row;
  blend solution;
  double widest_penalty_step = 0.0;  // the most |fo change - quantity change| met

  stepper(const blend_instance& searched, blend start)
      : instance(searched), solution(std::move(start)) {
    start_fo_estimator(estimator, instance);
    start_mass_steps(steps, estimator, stock());
    start_blend_sums(estimator, sums, solution);
    row = mass_steps_at(steps, estimator, total());
  }

  std::int32_t stock() const {
    std::int32_t lots = 0;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      lots += instance.capacity[j];
    }
    return lots;
  }

  std::int32_t total() const {
    std::int32_t lots = 0;
    for (const std::int32_t x : solution) {
      lots += x;
    }
    return lots;
  }

  bool allows(std::int32_t pile, std::int32_t step) const {
    const std::int32_t lots = solution[static_cast<std::size_t>(pile)] + step;
    return lots >= 0 && lots <= instance.capacity[pile];
  }

  // Every neighbour within the capacities, its difference from the current fo in double
  // (exact for two floats of these sizes) against the bounds of its direction, and its fo
  // against the bounds formed from the exact sums (as the current blend's own).
  ::testing::AssertionResult neighbours_hold() {
    const float current = evaluate_blend(instance, solution);
    const fo_bounds own = target_fo_bounds(steps, estimator, sums, 0, 0);
    if (!(own.low <= current && current <= own.high)) {
      return ::testing::AssertionFailure() << "fo " << current << " outside [" << own.low << ", "
                                           << own.high << "], " << total() << " lots";
    }
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      for (const std::int32_t step : {-1, 1}) {
        if (!allows(j, step)) {
          continue;
        }
        auto& lots = solution[static_cast<std::size_t>(j)];
        lots += step;
        const float moved = evaluate_blend(instance, solution);
        const std::int32_t moved_total = total();
        lots -= step;
        const fo_bounds bounds = target_fo_bounds(steps, estimator, sums, j, step);
        if (!(bounds.low <= moved && moved <= bounds.high)) {
          return ::testing::AssertionFailure()
                 << "fo " << moved << " outside [" << bounds.low << ", " << bounds.high
                 << "], pile " << j + 1 << (step > 0 ? " +1" : " -1");
        }
        const double change = static_cast<double>(moved) - static_cast<double>(current);
        const auto d = static_cast<std::size_t>(step > 0 ? 1 : 0);
        if (!(row.low[d] <= change && change <= row.high[d])) {
          return ::testing::AssertionFailure()
                 << "fo change " << change << " outside [" << row.low[d] << ", " << row.high[d]
                 << "], pile " << j + 1 << (step > 0 ? " +1" : " -1") << ", " << total() << " lots";
        }
        if (moved_total > 0 && total() > 0) {
          const double quantity_change =
              quantity_term(instance.requested_quantity,
                            static_cast<double>(moved_total) * instance.lot_mass,
                            instance.demand_weight) -
              quantity_term(instance.requested_quantity,
                            static_cast<double>(total()) * instance.lot_mass,
                            instance.demand_weight);
          widest_penalty_step = std::max(widest_penalty_step, std::fabs(change - quantity_change));
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  void keep(std::int32_t pile, std::int32_t step) {
    solution[static_cast<std::size_t>(pile)] += step;
    move_blend_sums(estimator, sums, pile, step);
    row = mass_steps_at(steps, estimator, total());
  }

  std::int32_t pile_count() const { return instance.pile_count; }
};

struct walk_case {
  const char* name;
  std::int32_t piles;  // 0 for the built-in problem
  std::int32_t parameters;
  std::int32_t moves;
};

class mass_walks : public ::testing::TestWithParam<walk_case> {};

// Long walks of the first edition's model from the half stock, which wander far from the
// requested mass (so the quantity term and its rounding grow) and back.
TEST_P(mass_walks, bound_every_neighbours_change_of_fo) {
  const walk_case& c = GetParam();
  const blend_instance instance =
      c.piles == 0 ? build_instance(target_objective)
                   : synthetic_instance(c.piles, c.parameters, penalty_model::target,
                                        target_objective.demand_weight);
  stepper s(instance, fixtures::half_stock(instance));
  ASSERT_TRUE(s.steps.on);
  std::mt19937 draws(20261224);
  EXPECT_TRUE(fixtures::random_walk(s, draws, c.moves));
}

INSTANTIATE_TEST_SUITE_P(problems, mass_walks,
                         ::testing::Values(walk_case{"built_in", 0, 0, 100000},
                                           walk_case{"made_up_2x3", 2, 3, 30000},
                                           walk_case{"made_up_13x11", 13, 11, 20000},
                                           walk_case{"made_up_96x28", 96, 28, 2000}),
                         fixtures::case_name{});

// Pile 1 of quality 0 and pile 2 of quality 100 in three parameters required at 0: the penalty
// at the exact averages is mu p (300 x lots of pile 2), so one lot of pile 2 changes it by the
// whole of mu p G, the bound's fixed part. Every neighbour stays within the bounds, and the
// widest change met is nearly the fixed part: a bound without it, or with half of it, fails.
TEST(mass_steps, the_fixed_part_is_what_one_lot_can_move_the_penalty) {
  blend_instance instance = allocate_instance(2, 3,
                                              {.penalty_model = penalty_model::target,
                                               .requested_quantity = 2000,
                                               .demand_weight = 100.0f});
  for (std::int32_t i = 0; i < 3; ++i) {
    instance.quality[0][i] = 0.0f;
    instance.quality[1][i] = 100.0f;
    instance.required_quality[i] = 0.0f;
  }
  instance.capacity[0] = 40;
  instance.capacity[1] = 40;
  instance.lot_mass = 50;
  stepper s(instance, {20, 20});
  ASSERT_TRUE(s.steps.on);
  std::mt19937 draws(7);
  EXPECT_TRUE(fixtures::random_walk(s, draws, 5000));
  EXPECT_GT(s.widest_penalty_step, 0.99 * 0.5 * 300.0);
  EXPECT_LT(s.steps.fixed, 1.001 * 0.5 * 300.0);
}

// From a blend of one lot, a removal empties the blend, whose fo is not the quantity term plus
// a penalty; from the empty blend every move is such. The form leaves them open.
TEST(mass_steps, leave_the_moves_from_and_to_the_empty_blend_open) {
  const blend_instance instance = build_instance(target_objective);
  fo_estimator estimator;
  start_fo_estimator(estimator, instance);
  mass_steps steps;
  start_mass_steps(steps, estimator, 200);
  ASSERT_TRUE(steps.on);
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const mass_step_row one = mass_steps_at(steps, estimator, 1);
  EXPECT_EQ(one.low[0], -infinity);
  EXPECT_EQ(one.high[0], infinity);
  EXPECT_LT(one.high[1], 0.0);  // 1 lot to 2: nearer the requested mass, certainly lower
  const mass_step_row none = mass_steps_at(steps, estimator, 0);
  EXPECT_EQ(none.low[1], -infinity);
  EXPECT_EQ(none.high[1], infinity);
  EXPECT_EQ(none.least_fo, -std::numeric_limits<float>::infinity());
}

struct use_case {
  const char* name;
  const blend_objective* objective;
  float demand_weight;
  bool on;
};

class mass_use : public ::testing::TestWithParam<use_case> {};

// The form is the target model's, and only where a lot moves the quantity term far more than
// the penalty.
TEST_P(mass_use, is_on_only_where_the_quantity_term_leads) {
  const use_case& c = GetParam();
  blend_objective objective = *c.objective;
  objective.demand_weight = c.demand_weight;
  const blend_instance instance = build_instance(objective);
  fo_estimator estimator;
  start_fo_estimator(estimator, instance);
  mass_steps steps;
  start_mass_steps(steps, estimator, 200);
  EXPECT_EQ(steps.on, c.on);
}

INSTANTIATE_TEST_SUITE_P(
    profiles, mass_use,
    ::testing::Values(use_case{"target_edition", &target_objective, 10000.0f, true},
                      use_case{"target_with_the_band_weight", &target_objective, 10.0f, true},
                      use_case{"target_with_a_weight_of_0_001", &target_objective, 0.001f, false},
                      use_case{"band_edition", &band_objective, 10.0f, false},
                      use_case{"band_with_the_target_weight", &band_objective, 10000.0f, false}),
    fixtures::case_name{});

}  // namespace
