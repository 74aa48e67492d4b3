// The limits model's evaluation: worked values of its averages, violation and objective, on
// wet and dry mass, and the per-pile rules of what a pile may give.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/limits.hpp"

namespace tolvane {
namespace {

// Two piles of Fe and moisture in 10-t lots, 5 lots each.
limits_instance two_piles() {
  limits_instance instance;
  instance.pile_count = 2;
  instance.parameter_count = 2;
  // One row per pile, one column per parameter: pile j's value of parameter i sits at j *
  // parameter_count + i, so the rows must keep the order used by capacity, the takes and cost.
  instance.quality = {60.0, 10.0,  // A: Fe, H2O
                      64.0, 5.0};  // B
  instance.capacity = {5, 5};
  instance.min_take = {0, 0};
  instance.max_take = {5, 5};
  instance.cost = {0.0, 0.0};
  // No limit, target or cost is set here, so a test's score comes from the fields it sets itself.
  instance.parameters = {limits_parameter{}, limits_parameter{}};
  instance.lot_mass = 10;
  instance.requested_quantity = 20;
  return instance;
}

TEST(limits_evaluation, wet_averages_and_a_limit_met_on_the_line) {
  limits_instance instance = two_piles();
  instance.parameters[0].min = 62.0;  // the average is exactly 62: inside
  // A blend counts lots, not tonnes: one lot of each pile is 10 t + 10 t, which gives Fe (60 + 64)
  // / 2 = 62 and H2O (10 + 5) / 2 = 7.5.
  const std::vector<std::int64_t> blend{1, 1};
  const limits_evaluation evaluation = evaluate_limits(instance, blend);
  EXPECT_EQ(evaluation.wet_mass, 20);
  EXPECT_EQ(evaluation.mass, 20.0);
  EXPECT_EQ(evaluation.averages[0], 62.0);
  EXPECT_EQ(evaluation.averages[1], 7.5);
  EXPECT_EQ(evaluation.score.violation, 0.0);
  EXPECT_EQ(evaluation.score.objective, 0.0);
}

TEST(limits_evaluation, each_miss_counts_relative_to_its_limit) {
  limits_instance instance = two_piles();
  instance.parameters[0].max = 61.5;  // Fe 62: 0.5 over
  instance.parameters[1].max = 0.0;   // H2O 7.5 over a limit of 0: in its own unit
  instance.min_quantity = 25;         // 20 t: 5 t short of the window, of a request of 20
  const std::vector<std::int64_t> blend{1, 1};
  const limits_evaluation evaluation = evaluate_limits(instance, blend);
  EXPECT_EQ(evaluation.parameter_violation[0], 0.5 / 61.5);
  EXPECT_EQ(evaluation.parameter_violation[1], 7.5);
  // The shortfall is divided by the request, 5 / 20, not by the window's side, which would give 5
  // / 25 = 0.2.
  EXPECT_EQ(evaluation.mass_violation, 0.25);
  EXPECT_EQ(evaluation.score.violation, 0.5 / 61.5 + 7.5 + 0.25);
}

TEST(limits_evaluation, dry_basis_averages_grades_over_dry_mass_and_moisture_over_wet) {
  limits_instance instance = two_piles();
  // The index of the moisture parameter, here the H2O column, from which each pile's dry mass is
  // worked out.
  instance.moisture = 1;
  instance.basis = mass_basis::dry;
  instance.requested_quantity = 30;
  instance.min_quantity = 28;
  instance.parameters[0].min = 62.0;
  instance.parameters[0].target = 63.0;
  instance.parameters[0].weight = 2.0;
  instance.parameters[1].max = 8.0;
  instance.demand_weight = 1.0;
  instance.cost = {1.5, 0.0};
  const std::vector<std::int64_t> blend{2, 1};
  const limits_evaluation evaluation = evaluate_limits(instance, blend);
  // Dry masses 20 x 90 / 100 = 18 and 10 x 95 / 100 = 9.5.
  const double dry = 27.5;
  const double fe = (18.0 * 60.0 + 9.5 * 64.0) / dry;
  const double water = (20.0 * 10.0 + 10.0 * 5.0) / 30.0;
  // The wet mass stays 2 x 10 + 1 x 10 = 30 t on a dry basis; only `mass`, which the window and
  // the request are held against, turns dry.
  EXPECT_EQ(evaluation.wet_mass, 30);
  EXPECT_EQ(evaluation.mass, dry);
  EXPECT_EQ(evaluation.averages[0], fe);
  EXPECT_EQ(evaluation.averages[1], water);
  EXPECT_EQ(evaluation.score.violation, (62.0 - fe) / 62.0 + (water - 8.0) / 8.0 + 0.5 / 30.0);
  // Three terms: the weighted miss of the Fe target times dry mass in percent, the 30 - 27.5 = 2.5
  // t short of the request, and A's cost on its 18 dry tonnes rather than its 20 wet ones.
  EXPECT_EQ(evaluation.score.objective, 2.0 * (63.0 - fe) * dry * 0.01 + 2.5 + 1.5 * 18.0);
  // Both ways of scoring must agree to the last bit, since EXPECT_EQ on doubles has no tolerance:
  // a changed order of summation in just one of them can fail here.
  std::vector<double> scratch;
  const limits_score score = score_limits(instance, blend, scratch);
  EXPECT_EQ(score.violation, evaluation.score.violation);
  EXPECT_EQ(score.objective, evaluation.score.objective);
}

TEST(limits_evaluation, violation_orders_before_objective) {
  EXPECT_TRUE(better({0.0, 1e9}, {1e-12, 0.0}));
  EXPECT_TRUE(better({0.5, 1.0}, {0.5, 2.0}));
  // The order is strict: of two equal scores neither is better.
  EXPECT_FALSE(better({0.5, 1.0}, {0.5, 1.0}));
}

TEST(limits_rules, a_pile_gives_none_or_between_its_least_and_most) {
  limits_instance instance = two_piles();
  instance.min_take = {3, 0};
  instance.max_take = {4, 0};  // B excluded
  struct take {
    std::int32_t pile;
    std::int64_t lots;
    bool allowed;
  };
  // A's 2 lots fall in the gap between none and its least of 3, and 5 lots pass its most of 4
  // though the capacity is 5.
  for (const take& t : {take{0, 0, true}, take{0, 2, false}, take{0, 3, true}, take{0, 4, true},
                        take{0, 5, false}, take{1, 0, true}, take{1, 1, false}}) {
    EXPECT_EQ(take_allowed(instance, t.pile, t.lots), t.allowed) << t.pile << " " << t.lots;
  }
  EXPECT_TRUE(blend_allowed(instance, std::vector<std::int64_t>{3, 0}));
  EXPECT_FALSE(blend_allowed(instance, std::vector<std::int64_t>{0, 0}));  // no lots
  EXPECT_FALSE(blend_allowed(instance, std::vector<std::int64_t>{3}));     // a pile short
}

TEST(limits_evaluation, a_billion_tonne_stock_keeps_its_mass_exact) {
  limits_instance instance = two_piles();
  instance.lot_mass = 1;
  instance.capacity = {1'000'000'007, 1'000'000'009};
  instance.max_take = instance.capacity;
  const std::vector<std::int64_t> blend{1'000'000'007, 1'000'000'009};
  // A float sum would fail, as floats near 2 x 10^9 lie 128 apart.
  EXPECT_EQ(evaluate_limits(instance, blend).wet_mass, 2'000'000'016);
}

}  // namespace
}  // namespace tolvane
