// The limits model's MIP against a plain enumeration of every blend: the same answer and the
// same score on small instances of each kind of rule, a compliant blend that no random
// search improves on larger ones, and the time limit and the start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "model/limits.hpp"
#include "optimum/limits_mip.hpp"

namespace tolvane {

void PrintTo(limits_answer answer, std::ostream* out) {
  switch (answer) {
    case limits_answer::in_specification:
      *out << "in_specification";
      return;
    case limits_answer::no_blend_in_specification:
      *out << "no_blend_in_specification";
      return;
    case limits_answer::limit:
      *out << "limit";
      return;
  }
}

namespace {

// Three piles of Fe, SiO2 and moisture in 10-t lots, 4 lots each: 120 t in all.
limits_instance three_piles() {
  limits_instance instance;
  instance.pile_count = 3;
  instance.parameter_count = 3;
  instance.quality = {60.0, 6.0, 8.0,   // A: Fe, SiO2, H2O
                      64.0, 3.0, 10.0,  // B
                      58.0, 2.0, 4.0};  // C
  instance.capacity = {4, 4, 4};
  instance.min_take = {0, 0, 0};
  instance.max_take = {4, 4, 4};
  instance.cost = {0.0, 0.0, 0.0};
  instance.parameters = {limits_parameter{}, limits_parameter{}, limits_parameter{}};
  instance.lot_mass = 10;
  instance.requested_quantity = 60;
  return instance;
}

struct enumerated {
  std::vector<std::int64_t> blend;  // empty: no blend is allowed
  limits_score score{std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
};

// Every blend of whole lots within the capacities, in turn.
enumerated enumerate_all(const limits_instance& instance) {
  enumerated best;
  std::vector<std::int64_t> blend(static_cast<std::size_t>(instance.pile_count), 0);
  for (;;) {
    if (blend_allowed(instance, blend)) {
      const limits_score score = evaluate_limits(instance, blend).score;
      if (best.blend.empty() || better(score, best.score)) {
        best.blend = blend;
        best.score = score;
      }
    }
    std::size_t j = 0;
    while (j < blend.size() && blend[j] == instance.capacity[j]) {
      blend[j] = 0;
      ++j;
    }
    if (j == blend.size()) {
      return best;
    }
    ++blend[j];
  }
}

// Equal scores, but for the solver's stopping gap on the objective (optimum/limits_mip.md,
// "What proven means"): two blends whose objectives differ by rounding alone may swap.
void expect_same_score(const limits_score& got, const limits_score& want) {
  EXPECT_EQ(got.violation == 0.0, want.violation == 0.0);
  EXPECT_NEAR(got.violation, want.violation, 1e-9 * std::max(1.0, want.violation));
  EXPECT_NEAR(got.objective, want.objective, 1e-9 * std::max(1.0, std::fabs(want.objective)));
}

// The result holds a blend within the piles' rules and its own evaluation.
void expect_scored(const limits_instance& instance, const limits_mip_result& result) {
  ASSERT_TRUE(blend_allowed(instance, result.blend));
  const limits_score score = evaluate_limits(instance, result.blend).score;
  EXPECT_EQ(result.score.violation, score.violation);
  EXPECT_EQ(result.score.objective, score.objective);
}

struct small_case {
  std::string name;
  limits_instance instance;
  limits_answer answer;
};

std::vector<small_case> small_cases() {
  std::vector<small_case> cases;
  {
    limits_instance instance = three_piles();
    instance.parameters[0].min = 61.0;
    instance.parameters[1].max = 4.5;
    instance.parameters[0].target = 62.5;
    instance.parameters[0].weight = 2.0;
    instance.demand_weight = 0.5;
    cases.push_back({"limits_and_a_target", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.parameters[0].min = 66.0;  // above every pile
    instance.parameters[0].target = 62.0;
    cases.push_back(
        {"an_average_no_blend_reaches", instance, limits_answer::no_blend_in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.parameters[0].min = 62.0;
    instance.parameters[1].max = 2.5;  // only C alone, which misses the Fe limit
    cases.push_back(
        {"two_limits_no_blend_keeps_at_once", instance, limits_answer::no_blend_in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.parameters[0].target = 64.0;  // B alone, but the window asks for 70 t to 90 t
    instance.min_quantity = 70;
    instance.max_quantity = 90;
    cases.push_back({"a_window", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.min_quantity = 130;  // above the whole stock
    instance.parameters[1].max = 5.0;
    cases.push_back(
        {"a_window_above_the_stock", instance, limits_answer::no_blend_in_specification});
  }
  {
    limits_instance instance = three_piles();
    // 1 lot of A and 1 of C hit the target and the request exactly, but C gives 3 lots or none.
    instance.parameters[0].target = 59.0;
    instance.demand_weight = 1.0;
    instance.requested_quantity = 20;
    instance.min_take = {0, 0, 3};
    cases.push_back({"a_least_take", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.parameters[0].target = 64.0;
    instance.max_take = {4, 0, 4};  // B, the target itself, may give nothing
    cases.push_back({"a_most_take_of_0", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.max_take = {0, 0, 0};
    cases.push_back({"no_pile_may_give", instance, limits_answer::no_blend_in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.moisture = 2;
    instance.basis = mass_basis::dry;
    instance.requested_quantity = 50;
    instance.min_quantity = 45;
    instance.parameters[0].min = 60.5;
    instance.parameters[0].target = 61.5;
    instance.parameters[2].max = 8.5;
    instance.demand_weight = 0.2;
    instance.cost = {1.0, 3.0, 0.5};
    cases.push_back({"moisture_on_a_dry_basis", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.parameters[0].min = 60.0;
    instance.cost = {2.0, 5.0, 1.0};
    instance.min_quantity = 50;
    cases.push_back({"costs", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.quality[4] = 0.0;  // B has no SiO2
    instance.parameters[1].max = 0.0;
    instance.parameters[0].target = 60.0;
    cases.push_back({"a_limit_of_0_met", instance, limits_answer::in_specification});
  }
  {
    limits_instance instance = three_piles();
    instance.parameters[1].max = 0.0;  // every pile has some: missed in SiO2's own unit
    instance.parameters[0].target = 61.0;
    cases.push_back({"a_limit_of_0_missed", instance, limits_answer::no_blend_in_specification});
  }
  return cases;
}

TEST(limits_optimum, gives_the_enumerated_best_of_each_small_instance) {
  for (const small_case& item : small_cases()) {
    SCOPED_TRACE(item.name);
    const enumerated exact = enumerate_all(item.instance);
    const limits_mip_result result = limits_optimum(item.instance);
    EXPECT_EQ(result.answer, item.answer);
    EXPECT_TRUE(result.proven);
    if (exact.blend.empty()) {
      EXPECT_TRUE(result.blend.empty());
      continue;
    }
    expect_scored(item.instance, result);
    expect_same_score(result.score, exact.score);
    if (result.answer == limits_answer::in_specification) {
      EXPECT_EQ(result.gap, 0.0);
      EXPECT_LE(result.bound, result.score.objective * (1.0 + 1e-9) + 1e-9);
    }
  }
}

TEST(limits_optimum, a_start_in_specification_changes_nothing_but_the_road) {
  for (const small_case& item : small_cases()) {
    if (item.answer != limits_answer::in_specification) {
      continue;
    }
    SCOPED_TRACE(item.name);
    const enumerated exact = enumerate_all(item.instance);
    limits_mip_options options;
    options.start = exact.blend;
    const limits_mip_result result = limits_optimum(item.instance, options);
    EXPECT_EQ(result.answer, limits_answer::in_specification);
    expect_scored(item.instance, result);
    expect_same_score(result.score, exact.score);
  }
}

// A drawn instance: `piles` piles of three grades, a limit on each placed so that some blends
// keep them, a target, a demand weight and costs.
limits_instance drawn(std::int32_t piles, std::int64_t lots, std::int64_t lot_mass,
                      std::uint32_t seed) {
  std::mt19937 draw(seed);
  std::uniform_real_distribution<double> fe(55.0, 66.0);
  std::uniform_real_distribution<double> silica(1.0, 9.0);
  std::uniform_real_distribution<double> water(2.0, 12.0);
  std::uniform_real_distribution<double> price(0.0, 2.0);
  std::uniform_int_distribution<std::int64_t> stock(lots / 2, lots);
  limits_instance instance;
  instance.pile_count = piles;
  instance.parameter_count = 3;
  for (std::int32_t j = 0; j < piles; ++j) {
    instance.quality.insert(instance.quality.end(), {fe(draw), silica(draw), water(draw)});
    instance.capacity.push_back(stock(draw));
    instance.min_take.push_back(j % 4 == 0 ? lots / 10 : 0);
    instance.max_take.push_back(instance.capacity.back());
    instance.cost.push_back(price(draw));
  }
  instance.parameters = {limits_parameter{}, limits_parameter{}, limits_parameter{}};
  instance.parameters[0].min = 60.0;
  instance.parameters[0].target = 62.0;
  instance.parameters[1].max = 6.0;
  instance.parameters[2].max = 9.0;
  instance.moisture = 2;
  instance.basis = mass_basis::dry;
  instance.lot_mass = lot_mass;
  instance.requested_quantity = lots * lot_mass * piles / 4;
  instance.min_quantity = instance.requested_quantity / 2;
  instance.max_quantity = instance.requested_quantity * 2;
  instance.demand_weight = 0.3;
  return instance;
}

// Random blends, and random steps from the result, none better than it beyond the solver's
// stopping gap.
void expect_no_better_found(const limits_instance& instance, const limits_mip_result& result,
                            std::uint32_t seed) {
  std::mt19937 draw(seed);
  const auto n = static_cast<std::size_t>(instance.pile_count);
  const double slack = 1e-9 * std::max(1.0, std::fabs(result.score.objective));
  std::vector<double> scratch;
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<std::int64_t> blend = result.blend;
    if (trial % 2 == 0) {
      for (std::size_t j = 0; j < n; ++j) {
        const auto pile = static_cast<std::int32_t>(j);
        std::uniform_int_distribution<std::int64_t> lots(0, most_take(instance, pile));
        blend[j] = draw() % 3 == 0 ? 0 : lots(draw);
      }
    } else {
      std::uniform_int_distribution<std::size_t> pile(0, n - 1);
      std::uniform_int_distribution<std::int64_t> step(-3, 3);
      for (int move = 0; move < 2; ++move) {
        const std::size_t j = pile(draw);
        blend[j] = std::max<std::int64_t>(0, blend[j] + step(draw));
      }
    }
    if (!blend_allowed(instance, blend)) {
      continue;
    }
    const limits_score score = score_limits(instance, blend, scratch);
    EXPECT_FALSE(score.violation == 0.0 && score.objective < result.score.objective - slack)
        << "trial " << trial << " objective " << score.objective;
  }
}

TEST(limits_optimum, no_random_blend_beats_the_best_of_a_larger_instance) {
  struct case_values {
    std::int32_t piles;
    std::int64_t lots;
    std::int64_t lot_mass;
    std::uint32_t seed;
    std::int32_t threads;
  };
  const std::vector<case_values> cases = {
      {8, 40, 10, 1, 1}, {12, 200, 25, 2, 1}, {16, 1000, 5, 3, 2}, {10, 1'000'000, 1000, 4, 1}};
  for (const case_values& values : cases) {
    SCOPED_TRACE(testing::Message() << values.piles << " piles, seed " << values.seed);
    const limits_instance instance = drawn(values.piles, values.lots, values.lot_mass, values.seed);
    limits_mip_options options;
    options.threads = values.threads;
    options.time_limit_s = 120.0;  // settled in well under a second: a fault ends as a failure
    const limits_mip_result result = limits_optimum(instance, options);
    EXPECT_EQ(result.answer, limits_answer::in_specification);
    EXPECT_TRUE(result.proven);
    expect_scored(instance, result);
    EXPECT_EQ(result.score.violation, 0.0);
    expect_no_better_found(instance, result, values.seed);
  }
}

// Nothing reaches 67 % Fe: the answer is proven, and the least violation found is at least
// as small as that of any pile alone, at any take the random draw tries.
TEST(limits_optimum, a_larger_instance_with_no_blend_in_specification) {
  limits_instance instance = drawn(12, 200, 25, 9);
  instance.parameters[0].min = 67.0;
  limits_mip_options options;
  options.time_limit_s = 120.0;
  const limits_mip_result result = limits_optimum(instance, options);
  EXPECT_EQ(result.answer, limits_answer::no_blend_in_specification);
  EXPECT_TRUE(result.proven);
  expect_scored(instance, result);
  std::mt19937 draw(9);
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    std::uniform_int_distribution<std::int64_t> take(least_take(instance, j),
                                                     most_take(instance, j));
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<std::int64_t> alone(static_cast<std::size_t>(instance.pile_count), 0);
      alone[static_cast<std::size_t>(j)] = take(draw);
      EXPECT_FALSE(better(evaluate_limits(instance, alone).score, result.score)) << "pile " << j;
    }
  }
}

TEST(limits_optimum, tonnes_of_a_billion_keep_the_limits_in_its_arithmetic) {
  limits_instance instance = drawn(6, 1'000'000'000, 1, 7);
  instance.requested_quantity = 2'000'000'000;
  instance.min_quantity = 1'000'000'000;
  instance.max_quantity = 3'000'000'000;
  limits_mip_options options;
  options.time_limit_s = 120.0;
  const limits_mip_result result = limits_optimum(instance, options);
  expect_scored(instance, result);
  EXPECT_EQ(result.score.violation, 0.0);
  EXPECT_NE(result.answer, limits_answer::no_blend_in_specification);
}

// 3 lots of A and 5 of B average 60.53 in real arithmetic, and the solver's row of the limit
// (60.18 - 60.53) x_A + (60.74 - 60.53) x_B >= 0 holds for them exactly in double; but the
// evaluation's average is 60.529999999999994, below the limit. The target and the request
// make that blend the model's optimum: the answer must be the evaluation's best, proven.
TEST(limits_optimum, a_blend_the_evaluation_puts_just_below_a_limit_is_excluded) {
  limits_instance instance;
  instance.pile_count = 2;
  instance.parameter_count = 1;
  instance.quality = {60.18, 60.74};
  instance.capacity = {6, 6};
  instance.min_take = {0, 0};
  instance.max_take = {6, 6};
  instance.cost = {0.0, 0.0};
  instance.parameters = {limits_parameter{}};
  instance.parameters[0].min = 60.53;
  instance.parameters[0].target = 60.0;
  instance.lot_mass = 10;
  instance.requested_quantity = 80;
  instance.demand_weight = 10.0;
  const std::vector<std::int64_t> on_the_line{3, 5};
  ASSERT_GT(evaluate_limits(instance, on_the_line).score.violation, 0.0);

  const enumerated exact = enumerate_all(instance);
  const limits_mip_result result = limits_optimum(instance);
  EXPECT_EQ(result.answer, limits_answer::in_specification);
  EXPECT_TRUE(result.proven);
  EXPECT_EQ(result.margin, 0.0);
  EXPECT_GE(result.solves, 2);
  expect_scored(instance, result);
  expect_same_score(result.score, exact.score);
}

// Many small piles and a target on each of many grades: an instance CBC does not settle in a
// few seconds, so that every limit below ends the search somewhere inside it.
limits_instance crowded() {
  constexpr std::int32_t piles = 500;
  constexpr std::int32_t grades = 12;
  std::mt19937 draw(5);
  std::uniform_real_distribution<double> fe(55.0, 66.0);
  std::uniform_real_distribution<double> other(1.0, 9.0);
  std::uniform_real_distribution<double> water(2.0, 12.0);
  std::uniform_real_distribution<double> price(0.0, 2.0);
  std::uniform_int_distribution<std::int64_t> stock(25, 50);
  limits_instance instance;
  instance.pile_count = piles;
  instance.parameter_count = grades;
  for (std::int32_t j = 0; j < piles; ++j) {
    instance.quality.push_back(fe(draw));
    for (std::int32_t i = 1; i < grades - 1; ++i) {
      instance.quality.push_back(other(draw));
    }
    instance.quality.push_back(water(draw));
    instance.capacity.push_back(stock(draw));
    instance.min_take.push_back(j % 3 == 0 ? 7 : 0);
    instance.max_take.push_back(instance.capacity.back());
    instance.cost.push_back(price(draw));
  }
  instance.parameters.assign(grades, limits_parameter{});
  instance.parameters[0].min = 60.0;
  instance.parameters[0].target = 62.0;
  for (std::int32_t i = 1; i < grades - 1; ++i) {
    instance.parameters[static_cast<std::size_t>(i)].max = 5.0;
    instance.parameters[static_cast<std::size_t>(i)].target = 3.0;
    instance.parameters[static_cast<std::size_t>(i)].weight = 0.7;
  }
  instance.parameters[grades - 1].max = 9.0;
  instance.moisture = grades - 1;
  instance.basis = mass_basis::dry;
  instance.lot_mass = 1;
  instance.requested_quantity = 50 * piles / 4;
  instance.min_quantity = instance.requested_quantity * 9 / 10;
  instance.max_quantity = instance.requested_quantity * 11 / 10;
  instance.demand_weight = 0.3;
  return instance;
}

TEST(limits_optimum, a_short_time_limit_ends_the_search_with_a_scored_blend) {
  const limits_instance instance = crowded();
  for (const double seconds : {1e-9, 1e-6, 1e-4, 1e-3, 0.01, 0.03, 0.1, 0.3, 1.0}) {
    SCOPED_TRACE(seconds);
    limits_mip_options options;
    options.time_limit_s = seconds;
    const limits_mip_result result = limits_optimum(instance, options);
    expect_scored(instance, result);
    EXPECT_EQ(result.proven, result.answer != limits_answer::limit);
    if (result.score.violation == 0.0) {
      EXPECT_GE(result.gap, 0.0);
      EXPECT_LE(result.bound, result.score.objective * (1.0 + 1e-9));
    }
  }
}

// The search for the least violation runs solves of its own, each within the time left: a
// limit anywhere in it ends with a scored blend, and the proof that none is compliant
// stands whenever the answer claims it.
TEST(limits_optimum, a_short_time_limit_ends_the_least_violation_with_a_scored_blend) {
  limits_instance instance = crowded();
  instance.parameters[0].min = 67.0;  // above every pile
  for (const double seconds : {1e-9, 1e-4, 0.01, 0.1, 0.5, 2.0}) {
    SCOPED_TRACE(seconds);
    limits_mip_options options;
    options.time_limit_s = seconds;
    const limits_mip_result result = limits_optimum(instance, options);
    expect_scored(instance, result);
    EXPECT_NE(result.answer, limits_answer::in_specification);
    EXPECT_EQ(result.proven, result.answer != limits_answer::limit);
    EXPECT_GT(result.score.violation, 0.0);
  }
}

TEST(limits_optimum, the_start_is_kept_when_the_time_is_too_short_to_beat_it) {
  const limits_instance instance = drawn(8, 40, 10, 1);
  const limits_mip_result best = limits_optimum(instance);
  limits_mip_options options;
  options.start = best.blend;
  options.time_limit_s = 1e-9;
  const limits_mip_result result = limits_optimum(instance, options);
  EXPECT_EQ(result.answer, limits_answer::limit);
  EXPECT_FALSE(result.proven);
  EXPECT_EQ(result.blend, best.blend);
  EXPECT_EQ(result.score.objective, best.score.objective);
}

TEST(limits_optimum, a_start_that_breaks_the_rules_is_not_used) {
  limits_instance instance = three_piles();
  instance.parameters[0].target = 62.0;
  instance.min_take = {2, 0, 0};
  limits_mip_options options;
  options.start = {1, 1, 0};  // A below its least take
  const limits_mip_result result = limits_optimum(instance, options);
  EXPECT_EQ(result.answer, limits_answer::in_specification);
  expect_scored(instance, result);
  expect_same_score(result.score, enumerate_all(instance).score);
}

TEST(limits_optimum, a_negative_weight_is_refused) {
  limits_instance instance = three_piles();
  instance.parameters[0].target = 62.0;
  instance.parameters[0].weight = -1.0;
  EXPECT_THROW(limits_optimum(instance), limits_mip_error);
  instance.parameters[0].weight = 1.0;
  instance.demand_weight = -0.5;
  EXPECT_THROW(limits_optimum(instance), limits_mip_error);
}

}  // namespace
}  // namespace tolvane
