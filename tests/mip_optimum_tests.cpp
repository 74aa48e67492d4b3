// The MIP optimum against the exact enumeration: the same blend and fo on the built-in
// problems and on drawn small instances, and on instances built so that the best blend in
// real arithmetic is not the best in the program's float fo; its limits and refusals.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/evaluation.hpp"
#include "optimum/enumeration.hpp"
#include "optimum/mip.hpp"
#include "optimum/mip_solver.hpp"
#include "support/owned_instance.hpp"

namespace tolvane {
namespace {

using fixtures::owned_instance;

void expect_same_answer(const blend_instance& instance, const mip_options& options = {}) {
  const optimum_result exact = find_optimum(instance);
  const mip_result mip = mip_optimum(instance, options);
  EXPECT_EQ(mip.status, mip_status::proven);
  EXPECT_EQ(mip.blend, exact.blend);
  EXPECT_EQ(mip.fo, exact.fo);
  EXPECT_EQ(mip.bound, mip.fo);
  EXPECT_EQ(mip.gap, 0.0);
  EXPECT_EQ(mip.fo, evaluate_blend(instance, mip.blend));
}

TEST(mip_optimum, settles_each_built_in_problem_as_the_exact_search_does) {
  struct case_values {
    const blend_objective* objective;
    float fo;
    std::vector<std::int32_t> start;  // empty: none
    bool per_total;
  };
  const std::vector<case_values> cases = {
      {&band_objective, 19764.769531f, {}, false},
      {&band_objective, 19764.769531f, {40, 40, 30, 12, 0, 0}, false},
      {&target_objective, 200131.437500f, {}, false},
      {&target_objective, 200131.437500f, {40, 40, 30, 13, 0, 0}, false},
      {&target_objective, 200131.437500f, {}, true},
      {&target_objective, 200131.437500f, {40, 40, 30, 13, 0, 0}, true},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(testing::Message() << "fo " << values.fo << ", start " << values.start.size()
                                    << ", per total " << values.per_total);
    owned_instance made(build_instance(*values.objective));
    mip_options options;
    options.start = values.start;
    options.per_total = values.per_total;
    expect_same_answer(made.instance, options);
    EXPECT_EQ(mip_optimum(made.instance, options).fo, values.fo);
  }
}

// Three piles, two parameters, written out to the last bit.
struct fixture_values {
  const char* name;
  penalty_model model;
  float quality[3][2];
  std::int32_t capacity[3];
  float reference[2];  // required quality (target) or lower limit (band)
  float upper[2];      // band only
  std::int32_t lot_mass;
  std::int32_t requested_quantity;
  float demand_weight;
  std::vector<std::int32_t> real_best;   // the best blend in exact arithmetic
  std::vector<std::int32_t> float_best;  // the best in evaluate_blend, lexicographically least
};

blend_instance make_fixture(const fixture_values& values) {
  blend_instance instance = allocate_instance(3, 2,
                                              {.penalty_model = values.model,
                                               .requested_quantity = values.requested_quantity,
                                               .demand_weight = values.demand_weight});
  for (std::int32_t j = 0; j < 3; ++j) {
    instance.capacity[j] = values.capacity[j];
    for (std::int32_t i = 0; i < 2; ++i) {
      instance.quality[j][i] = values.quality[j][i];
    }
  }
  for (std::int32_t i = 0; i < 2; ++i) {
    instance.required_quality[i] = values.reference[i];
    if (values.model == penalty_model::band) {
      instance.lower_limit[i] = values.reference[i];
      instance.upper_limit[i] = values.upper[i];
    }
  }
  instance.lot_mass = values.lot_mass;
  return instance;
}

// Found by drawing small instances and comparing the best blend of evaluate_blend with the
// best in long double arithmetic over every blend.
const std::vector<fixture_values> real_and_float_differ = {
    // Real fo 40.0609319 (3,0,2) against 40.0609393 (2,0,3); both are 40.060936 in float,
    // where the lexicographically least wins.
    {"target_float_tie_of_two_real_values",
     penalty_model::target,
     {{90.0569992f, 123.458f}, {153.710999f, 82.1520004f}, {108.272003f, 62.6790009f}},
     {4, 3, 3},
     {88.8909988f, 91.2470016f},
     {0.0f, 0.0f},
     49,
     245,
     2.0f,
     {3, 0, 2},
     {2, 0, 3}},
    // Two blends of equal real fo; the float fo tells them apart (198.483994 and 198.484039).
    {"target_real_tie_split_by_float",
     penalty_model::target,
     {{83.7890015f, 118.431999f}, {103.028999f, 99.1920013f}, {106.073997f, 132.856995f}},
     {6, 6, 4},
     {120.084f, 134.990997f},
     {0.0f, 0.0f},
     52,
     520,
     1.0f,
     {0, 6, 4},
     {1, 5, 4}},
    // The blend 1,2,0 averages just above a lower limit in exact arithmetic (real fo 393.3,
    // the jump into the band) and exactly on it in float (fo 2.18): the float answer is a
    // blend the real model ranks far from the best (3.90).
    {"band_float_average_on_the_lower_limit",
     penalty_model::band,
     {{80.4300003f, 88.3519974f}, {94.7809982f, 94.9940033f}, {159.542007f, 112.156998f}},
     {3, 4, 4},
     {92.0770035f, 92.7799988f},
     {104.060005f, 96.5049973f},
     35,
     140,
     0.0f,
     {1, 1, 0},
     {1, 2, 0}},
};

TEST(mip_optimum, answers_the_float_best_where_the_real_best_differs) {
  for (const fixture_values& values : real_and_float_differ) {
    SCOPED_TRACE(values.name);
    owned_instance made(make_fixture(values));
    ASSERT_NE(values.real_best, values.float_best);
    // The real best is no better in float than the answer.
    EXPECT_GE(evaluate_blend(made.instance, values.real_best),
              evaluate_blend(made.instance, values.float_best));
    expect_same_answer(made.instance);
    EXPECT_EQ(mip_optimum(made.instance).blend, values.float_best);
    // Started from the real best, it still leaves it.
    mip_options options;
    options.start = values.real_best;
    EXPECT_EQ(mip_optimum(made.instance, options).blend, values.float_best);
    if (values.model == penalty_model::target) {
      // The same from the lattice enumeration of each total.
      options.per_total = true;
      options.solver_work_per_total = 0;
      EXPECT_EQ(mip_optimum(made.instance, options).blend, values.float_best);
    }
  }
}

// Instances on which the search once proved a wrong answer, each written out to the last bit
// and solved every way the fault showed and the ways around it.
struct found_case {
  const char* name;
  const blend_objective* objective;
  std::int32_t requested_quantity;
  float demand_weight;
  std::int32_t lot_mass;
  std::vector<std::int32_t> capacity;
  std::vector<std::vector<float>> quality;  // one row per pile
  std::vector<float> reference;             // required quality (target) or lower limit (band)
  std::vector<float> upper;                 // band only
  std::vector<std::int32_t> best;           // the exact search's answer
};

blend_instance make_found_case(const found_case& values) {
  blend_objective objective = *values.objective;
  objective.requested_quantity = values.requested_quantity;
  objective.demand_weight = values.demand_weight;
  const auto piles = static_cast<std::int32_t>(values.capacity.size());
  const auto parameters = static_cast<std::int32_t>(values.reference.size());
  blend_instance instance = allocate_instance(piles, parameters, objective);
  for (std::int32_t j = 0; j < piles; ++j) {
    instance.capacity[j] = values.capacity[static_cast<std::size_t>(j)];
    for (std::int32_t i = 0; i < parameters; ++i) {
      instance.quality[j][i] =
          values.quality[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    }
  }
  for (std::int32_t i = 0; i < parameters; ++i) {
    instance.required_quality[i] = values.reference[static_cast<std::size_t>(i)];
    if (objective.penalty_model == penalty_model::band) {
      instance.lower_limit[i] = values.reference[static_cast<std::size_t>(i)];
      instance.upper_limit[i] = values.upper[static_cast<std::size_t>(i)];
    }
  }
  instance.lot_mass = values.lot_mass;
  return instance;
}

TEST(mip_optimum, finds_the_best_blend_where_a_tree_once_closed_its_node) {
  const std::vector<found_case> cases = {
      // One total at a time from no start: the solver's quick blend (4,0,9,0,4,1,0,0), fo
      // 1.65000916, set the cutoff, and the tree of that total, with CBC's probing and cuts at
      // its root, closed the node of (4,0,9,0,1,4,0,0), fo 1.64994049, after two nodes.
      {"target_one_total_closed_by_root_cuts",
       &target_objective,
       900,
       0.75f,
       50,
       {4, 0, 10, 3, 6, 4, 5, 7},
       {{97.5f, 77.6999969f, 89.4000015f},
        {97.3000031f, 78.3000031f, 89.3000031f},
        {97.0999985f, 78.4000015f, 89.3000031f},
        {97.6999969f, 78.0f, 89.3000031f},
        {97.9000015f, 77.5999985f, 89.4000015f},
        {97.9000015f, 77.6999969f, 89.3000031f},
        {97.5999985f, 77.9000015f, 89.8000031f},
        {97.5f, 78.0999985f, 89.6999969f}},
       {97.4000015f, 77.9000015f, 89.3000031f},
       {},
       {4, 0, 9, 0, 1, 4, 0, 0}},
  };
  for (const found_case& values : cases) {
    SCOPED_TRACE(values.name);
    owned_instance made(make_found_case(values));
    ASSERT_EQ(find_optimum(made.instance).blend, values.best);
    for (const bool per_total : {true, false}) {
      if (per_total && values.objective->penalty_model == penalty_model::band) {
        continue;  // the band model always takes one model
      }
      SCOPED_TRACE(testing::Message() << "per total " << per_total);
      mip_options options;
      options.per_total = per_total;
      expect_same_answer(made.instance, options);
    }
  }
}

// Instances on which one CBC search tree, with Gomory cuts at its root, closed the node of the
// best blend (or of the least of the tied best) and proved a worse one, found by
// bench/mip_stress.cpp (seed 13, instances 256 and 499): one model over every total.
TEST(mip_optimum, finds_the_best_blend_where_root_cuts_closed_its_node) {
  const std::vector<found_case> cases = {
      {"target_worse_fo_proven",
       &target_objective,
       750,
       0.170000002f,
       50,
       {9, 4, 1, 8, 1, 10},
       {{106.0f, 56.0f, 59.5f, 29.5f},
        {102.5f, 52.5f, 57.5f, 29.0f},
        {105.5f, 56.5f, 60.5f, 28.0f},
        {104.0f, 55.0f, 58.0f, 27.5f},
        {103.0f, 55.0f, 60.0f, 28.0f},
        {103.5f, 54.5f, 57.0f, 28.0f}},
       {106.0f, 54.0f, 57.5f, 30.0f},
       {},
       {9, 4, 0, 0, 0, 2}},
      {"band_tie_not_the_least",
       &band_objective,
       355,
       2.0f,
       50,
       {5, 1, 4, 7, 1, 9, 0, 5},
       {{83.25f}, {83.25f}, {82.75f}, {82.0f}, {82.75f}, {84.0f}, {82.0f}, {82.75f}},
       {82.75f},
       {82.75f},
       {0, 0, 1, 0, 1, 0, 0, 5}},
  };
  for (const found_case& values : cases) {
    SCOPED_TRACE(values.name);
    owned_instance made(make_found_case(values));
    ASSERT_EQ(find_optimum(made.instance).blend, values.best);
    mip_options options;
    if (values.objective->penalty_model == penalty_model::target) {
      // As the command settles it, one total at a time (in one model the search takes a
      // minute on this instance).
      options.per_total = true;
      expect_same_answer(made.instance, options);
      continue;
    }
    // The band instance's many ties take the MIP a minute to settle, one solve per tied blend
    // (the command's own choice, the enumeration, settles it at once): under a limit, a proof
    // must be the exact answer, and an answer cut short must stand above its bound, the bound
    // below the optimum.
    options.time_limit_s = 10.0;
    const float best_fo = evaluate_blend(made.instance, values.best);
    const mip_result mip = mip_optimum(made.instance, options);
    EXPECT_EQ(mip.fo, evaluate_blend(made.instance, mip.blend));
    if (mip.status == mip_status::proven) {
      EXPECT_EQ(mip.blend, values.best);
    } else {
      EXPECT_GE(mip.fo, best_fo);
      EXPECT_LE(mip.bound, best_fo);
    }
  }
}

// Small instances drawn near the places where the terms change their form: qualities and
// limits close together, so that averages fall on and about the limits and targets.
TEST(mip_optimum, agrees_with_the_exact_search_on_drawn_instances) {
  std::mt19937 draws(2024);
  for (int round = 0; round < 24; ++round) {
    const bool band = round % 2 == 0;
    blend_objective objective = band ? band_objective : target_objective;
    objective.demand_weight = static_cast<float>(draws() % 4);
    const std::int32_t piles = 3 + static_cast<std::int32_t>(draws() % 3);
    blend_instance instance = allocate_instance(piles, 3, objective);
    for (std::int32_t j = 0; j < piles; ++j) {
      instance.capacity[j] = static_cast<std::int32_t>(draws() % 6);
      for (std::int32_t i = 0; i < 3; ++i) {
        instance.quality[j][i] = static_cast<float>(10 + draws() % 8) * 0.5f;
      }
    }
    for (std::int32_t i = 0; i < 3; ++i) {
      instance.required_quality[i] = static_cast<float>(10 + draws() % 8) * 0.5f;
      if (band) {
        instance.lower_limit[i] = static_cast<float>(10 + draws() % 4) * 0.5f;
        instance.upper_limit[i] = instance.lower_limit[i] + static_cast<float>(draws() % 4) * 0.5f;
      }
    }
    instance.lot_mass = 1 + static_cast<std::int32_t>(draws() % 50);
    instance.requested_quantity = instance.lot_mass * static_cast<std::int32_t>(draws() % 12);
    owned_instance made(std::move(instance));
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_same_answer(made.instance);
    if (!band) {
      // Every total settled by the lattice enumeration alone, from the blend with no lots.
      mip_options options;
      options.per_total = true;
      options.solver_work_per_total = 0;
      options.start.assign(static_cast<std::size_t>(piles), 0);
      expect_same_answer(made.instance, options);
    }
  }
}

// One total of lots at a time, the bound a report gives must also hold for the totals not yet
// reached: a total settled, or left open at its own bound, says nothing of the next, whose
// blends may be better.
TEST(mip_optimum, every_bound_reported_one_total_at_a_time_lies_below_the_optimum) {
  std::mt19937 draws(31);
  int later_totals_won = 0;
  for (int round = 0; round < 16; ++round) {
    blend_objective objective = target_objective;
    objective.demand_weight = 0.01f * static_cast<float>(1 + draws() % 4);
    const std::int32_t piles = 3 + static_cast<std::int32_t>(draws() % 3);
    blend_instance instance = allocate_instance(piles, 2, objective);
    for (std::int32_t j = 0; j < piles; ++j) {
      instance.capacity[j] = 1 + static_cast<std::int32_t>(draws() % 5);
      for (std::int32_t i = 0; i < 2; ++i) {
        instance.quality[j][i] = static_cast<float>(10 + draws() % 8) * 0.5f;
      }
    }
    for (std::int32_t i = 0; i < 2; ++i) {
      instance.required_quality[i] = static_cast<float>(10 + draws() % 8) * 0.5f;
    }
    instance.lot_mass = 10;
    instance.requested_quantity = 10 * static_cast<std::int32_t>(1 + draws() % 6);
    owned_instance made(std::move(instance));
    SCOPED_TRACE(testing::Message() << "round " << round);
    const optimum_result exact = find_optimum(made.instance);
    std::int32_t best_total = 0;
    for (const std::int32_t lots : exact.blend) {
      best_total += lots;
    }
    if (best_total * 10 != made.instance.requested_quantity) {
      ++later_totals_won;
    }
    mip_options options;
    options.per_total = true;
    std::vector<mip_progress> reports;
    options.progress = [&](const mip_progress& progress) { reports.push_back(progress); };
    expect_same_answer(made.instance, options);
    for (const mip_progress& progress : reports) {
      EXPECT_LE(progress.bound, exact.fo);
    }
  }
  // The draws hold instances whose best blend is not of the requested total.
  EXPECT_GT(later_totals_won, 0);
}

// Drawn instances with more piles and lots than above, so that the search meets many blends in
// the window, each solved three ways: from nothing, from the exact answer (the cutoff is then
// tight from the first solve, and a tie must still resolve to the least blend) and from a
// drawn blend.
TEST(mip_optimum, agrees_with_the_exact_search_from_any_start) {
  std::mt19937 draws(31);
  for (int round = 0; round < 40; ++round) {
    const bool band = round % 4 != 3;
    blend_objective objective = band ? band_objective : target_objective;
    objective.demand_weight = static_cast<float>(draws() % 3);
    const std::int32_t piles = 4 + static_cast<std::int32_t>(draws() % 3);
    constexpr std::int32_t parameters = 3;
    blend_instance instance = allocate_instance(piles, parameters, objective);
    for (std::int32_t j = 0; j < piles; ++j) {
      instance.capacity[j] = 2 + static_cast<std::int32_t>(draws() % 6);
      for (std::int32_t i = 0; i < parameters; ++i) {
        instance.quality[j][i] = static_cast<float>(20 + draws() % 9) * 0.25f;
      }
    }
    for (std::int32_t i = 0; i < parameters; ++i) {
      instance.required_quality[i] = static_cast<float>(20 + draws() % 9) * 0.25f;
      if (band) {
        instance.lower_limit[i] = static_cast<float>(21 + draws() % 5) * 0.25f;
        instance.upper_limit[i] = instance.lower_limit[i] + static_cast<float>(draws() % 3) * 0.25f;
      }
    }
    instance.lot_mass = 1 + static_cast<std::int32_t>(draws() % 30);
    instance.requested_quantity = instance.lot_mass * static_cast<std::int32_t>(draws() % 20);
    owned_instance made(std::move(instance));
    SCOPED_TRACE(testing::Message() << "round " << round);
    const optimum_result exact = find_optimum(made.instance);
    std::vector<std::int32_t> drawn(static_cast<std::size_t>(piles));
    for (std::int32_t j = 0; j < piles; ++j) {
      drawn[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(
          draws() % static_cast<std::uint32_t>(made.instance.capacity[j] + 1));
    }
    for (const std::vector<std::int32_t>& start :
         {std::vector<std::int32_t>{}, exact.blend, drawn}) {
      SCOPED_TRACE(testing::Message() << "start of " << start.size() << " piles");
      mip_options options;
      options.per_total = false;
      options.start = start;
      expect_same_answer(made.instance, options);
    }
  }
}

// Instances whose targets a fractional blend meets, the case the lattice enumeration is for:
// its answer against the exact search's, many piles holding lots.
TEST(mip_optimum, the_lattice_enumeration_agrees_with_the_exact_search_near_reachable_targets) {
  std::mt19937 draws(99);
  for (int round = 0; round < 6; ++round) {
    constexpr std::int32_t piles = 6;
    constexpr std::int32_t parameters = 2;
    blend_instance instance = allocate_instance(piles, parameters, target_objective);
    for (std::int32_t j = 0; j < piles; ++j) {
      instance.capacity[j] = 3 + static_cast<std::int32_t>(draws() % 4);
      for (std::int32_t i = 0; i < parameters; ++i) {
        instance.quality[j][i] = 60.0f + static_cast<float>(draws() % 20000) * 0.001f;
      }
    }
    for (std::int32_t i = 0; i < parameters; ++i) {
      instance.required_quality[i] = 70.0f + static_cast<float>(draws() % 1000) * 0.001f;
    }
    instance.lot_mass = 50;
    instance.requested_quantity = 50 * (10 + static_cast<std::int32_t>(draws() % 6));
    owned_instance made(std::move(instance));
    SCOPED_TRACE(testing::Message() << "round " << round);
    mip_options options;
    options.per_total = true;
    options.solver_work_per_total = 0;
    options.start.assign(static_cast<std::size_t>(piles), 0);
    expect_same_answer(made.instance, options);
  }
}

// A small target instance whose targets a fractional blend of the requested total meets, the
// mass term 0 at that total and far above every blend at any other: the solver's bound stays
// at 0 there, and the lattice enumeration settles the total.
blend_instance reachable_instance(std::mt19937& draws, std::int32_t piles,
                                  std::int32_t parameters) {
  blend_instance instance = allocate_instance(piles, parameters, target_objective);
  std::vector<double> lots(static_cast<std::size_t>(piles));
  std::int32_t total = 0;
  double sum = 0.0;
  for (std::int32_t j = 0; j < piles; ++j) {
    instance.capacity[j] = 3 + static_cast<std::int32_t>(draws() % 4);
    for (std::int32_t i = 0; i < parameters; ++i) {
      instance.quality[j][i] = 60.0f + static_cast<float>(draws() % 20000) * 0.001f;
    }
    total += instance.capacity[j] / 2;
    lots[static_cast<std::size_t>(j)] =
        (0.3 + 0.1 * static_cast<double>(draws() % 7)) * instance.capacity[j];
    sum += lots[static_cast<std::size_t>(j)];
  }
  for (std::int32_t i = 0; i < parameters; ++i) {
    double s = 0.0;
    for (std::int32_t j = 0; j < piles; ++j) {
      s += lots[static_cast<std::size_t>(j)] / sum * static_cast<double>(instance.quality[j][i]);
    }
    instance.required_quality[i] = static_cast<float>(s);
  }
  instance.lot_mass = 50;
  instance.requested_quantity = 50 * total;
  return instance;
}

// Cut short by the lattice's node limit (counted, so the same cut on every run), the search
// reports bounds from the rounds the enumeration completed: each must lie below the optimum,
// and some must rise above the mass term, 0 here; run to the end, it proves the exact answer,
// ties to the least blend.
TEST(mip_optimum, a_total_cut_short_keeps_a_bound_below_the_optimum) {
  std::mt19937 draws(5);
  int bounds_above_the_mass_term = 0;
  for (int round = 0; round < 4; ++round) {
    owned_instance made(reachable_instance(draws, 9 + round % 2, 3 + round % 2));
    const optimum_result exact = find_optimum(made.instance);
    for (const bool from_the_solver : {false, true}) {
      float last_bound = 0.0f;
      for (const std::int64_t node_limit :
           {std::int64_t{30}, std::int64_t{300}, std::int64_t{3000}, std::int64_t{30000},
            std::int64_t{300000}, std::int64_t{0}}) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", solver " << from_the_solver
                                        << ", lattice nodes " << node_limit);
        mip_options options;
        options.lattice_node_limit = node_limit;
        if (!from_the_solver) {
          options.solver_work_per_total = 0;
          options.start.assign(static_cast<std::size_t>(made.instance.pile_count), 0);
        }
        std::vector<mip_progress> reports;
        options.progress = [&](const mip_progress& progress) { reports.push_back(progress); };
        const mip_result result = mip_optimum(made.instance, options);
        EXPECT_EQ(result.fo, evaluate_blend(made.instance, result.blend));
        EXPECT_LE(result.bound, exact.fo);
        for (const mip_progress& progress : reports) {
          EXPECT_LE(progress.bound, exact.fo);
        }
        if (result.status == mip_status::limit) {
          if (result.bound > 0.0f) {
            ++bounds_above_the_mass_term;
          }
          // More nodes on the same path prove at least as much.
          EXPECT_GE(result.bound, last_bound);
          last_bound = result.bound;
        } else {
          EXPECT_EQ(result.blend, exact.blend);
          EXPECT_EQ(result.fo, exact.fo);
        }
        if (node_limit == 0) {
          EXPECT_EQ(result.status, mip_status::proven);
        }
      }
    }
  }
  EXPECT_GT(bounds_above_the_mass_term, 0);
}

// Which totals the solver hands to the lattice enumeration rests on counted work alone: a
// search whose every report is slowed down, as a loaded machine would slow it, takes the same
// path, solve for solve and node for node, to the same answer.
TEST(mip_optimum, the_path_one_total_at_a_time_does_not_depend_on_the_clock) {
  std::mt19937 draws(9);
  for (int round = 0; round < 3; ++round) {
    owned_instance made(reachable_instance(draws, 7, 3));
    for (const std::int64_t work : {std::int64_t{3}, std::int64_t{40}, std::int64_t{-1}}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", solver work " << work);
      mip_options options;
      options.solver_work_per_total = work;
      const mip_result quick = mip_optimum(made.instance, options);
      int reports = 0;
      options.progress = [&](const mip_progress&) {
        ++reports;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      };
      const mip_result slowed = mip_optimum(made.instance, options);
      EXPECT_GT(reports, 0);
      EXPECT_EQ(slowed.status, quick.status);
      EXPECT_EQ(slowed.blend, quick.blend);
      EXPECT_EQ(slowed.fo, quick.fo);
      EXPECT_EQ(slowed.nodes, quick.nodes);
      EXPECT_EQ(slowed.solves, quick.solves);
      EXPECT_EQ(slowed.candidates, quick.candidates);
    }
  }
}

TEST(mip_optimum, a_time_limit_leaves_the_best_found_with_a_bound_below_it) {
  // 40 piles of a made-up target problem whose targets a fractional blend meets: the solver's
  // bound stays far below any blend, so a short limit ends the search.
  blend_instance instance = allocate_instance(40, 4, target_objective);
  std::mt19937 draws(7);
  for (std::int32_t j = 0; j < 40; ++j) {
    instance.capacity[j] = 30;
    for (std::int32_t i = 0; i < 4; ++i) {
      instance.quality[j][i] = 50.0f + static_cast<float>(draws() % 100000) * 0.0003f;
    }
  }
  for (std::int32_t i = 0; i < 4; ++i) {
    instance.required_quality[i] = 65.0f;
  }
  instance.lot_mass = 50;
  instance.requested_quantity = 600 * 50;
  owned_instance made(std::move(instance));
  mip_options options;
  options.time_limit_s = 0.5;
  // The solver alone until the limit (the lattice finds a blend of fo 0 here, which leaves no
  // gap to check).
  options.solver_work_per_total = std::numeric_limits<std::int64_t>::max();
  std::vector<mip_progress> reports;
  options.progress = [&](const mip_progress& progress) { reports.push_back(progress); };
  const mip_result result = mip_optimum(made.instance, options);
  EXPECT_EQ(result.status, mip_status::limit);
  EXPECT_EQ(result.fo, evaluate_blend(made.instance, result.blend));
  EXPECT_LE(result.bound, result.fo);
  EXPECT_GE(result.bound, 0.0f);
  EXPECT_GT(result.gap, 0.0) << result.fo << " " << result.bound << " " << result.solves << " "
                             << result.nodes << " " << result.candidates;
  EXPECT_LE(result.gap, 1.0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().incumbent, result.fo);
}

TEST(mip_optimum, refuses_what_it_cannot_certify) {
  owned_instance made(build_instance(band_objective));
  struct case_values {
    const char* name;
    std::vector<std::int32_t> start;
  };
  for (const case_values& values : std::vector<case_values>{
           {"start of five piles", {1, 2, 3, 4, 5}},
           {"start beyond a capacity", {41, 0, 0, 0, 0, 0}},
           {"start below zero", {0, -1, 0, 0, 0, 0}},
       }) {
    SCOPED_TRACE(values.name);
    mip_options options;
    options.start = values.start;
    EXPECT_THROW(mip_optimum(made.instance, options), mip_error);
  }
  made.instance.demand_weight = -1.0f;
  EXPECT_THROW(mip_optimum(made.instance), mip_error);
  made.instance.demand_weight = band_objective.demand_weight;
  made.instance.capacity[0] = 1 << 20;  // a heaviest blend beyond 2^24
  EXPECT_THROW(mip_optimum(made.instance), mip_error);
}

// CBC behind the solver interface, with every outcome changed on the way back: the search
// must hold to what the outcome says, whatever the real solve proved.
class altered_solver final : public mip_solver::solver {
 public:
  enum class change { to_limit, to_limit_without_solution, to_failed, lots_beyond_capacity };
  explicit altered_solver(change made) : made_(made) {}

  mip_solver::outcome solve(const mip_solver::linear_model& model,
                            const mip_solver::settings& with) override {
    ++solves;
    mip_solver::outcome outcome = cbc_->solve(model, with);
    switch (made_) {
      case change::to_limit:
        outcome.status = mip_solver::status::limit;
        break;
      case change::to_limit_without_solution:
        outcome.status = mip_solver::status::limit;
        outcome.solution.clear();
        outcome.bound = 0.0;
        break;
      case change::to_failed:
        outcome.status = mip_solver::status::failed;
        break;
      case change::lots_beyond_capacity:
        if (!outcome.solution.empty()) {
          outcome.solution[0] = model.columns[0].upper + 1.0;
        }
        break;
    }
    return outcome;
  }
  void write_lp(const mip_solver::linear_model& model, const std::filesystem::path& file) override {
    cbc_->write_lp(model, file);
  }

  std::int32_t solves = 0;

 private:
  change made_;
  std::unique_ptr<mip_solver::solver> cbc_ = mip_solver::cbc_solver();
};

TEST(mip_optimum, a_solve_stopped_by_a_limit_leaves_the_answer_unproven) {
  using change = altered_solver::change;
  struct case_values {
    const char* name;
    const blend_objective* objective;
    bool per_total;
    change made;
    mip_status status;
  };
  // One total at a time, the lattice enumeration settles each total the solver leaves open,
  // once a blend is known.
  const std::vector<case_values> cases = {
      {"band, stopped", &band_objective, false, change::to_limit, mip_status::limit},
      {"target, stopped", &target_objective, false, change::to_limit, mip_status::limit},
      {"target per total, stopped", &target_objective, true, change::to_limit, mip_status::proven},
      {"band, stopped with nothing", &band_objective, false, change::to_limit_without_solution,
       mip_status::limit},
      {"target per total, stopped with nothing", &target_objective, true,
       change::to_limit_without_solution, mip_status::limit},
  };
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    owned_instance made(build_instance(*values.objective));
    const optimum_result exact = find_optimum(made.instance);
    mip_options options;
    options.per_total = values.per_total;
    altered_solver solver(values.made);
    const mip_result mip = mip_optimum(made.instance, options, solver);
    EXPECT_EQ(mip.status, values.status);
    EXPECT_EQ(mip.solves, solver.solves);
    EXPECT_EQ(mip.fo, evaluate_blend(made.instance, mip.blend));
    EXPECT_GE(mip.fo, exact.fo);
    if (values.status == mip_status::proven) {
      EXPECT_EQ(mip.blend, exact.blend);
      EXPECT_EQ(mip.bound, mip.fo);
      continue;
    }
    EXPECT_LE(mip.bound, exact.fo);
    EXPECT_GT(mip.gap, 0.0);
    const auto fo = static_cast<double>(mip.fo);
    EXPECT_EQ(mip.gap, (fo - static_cast<double>(mip.bound)) / fo);
    if (values.made == change::to_limit_without_solution && !values.per_total) {
      // Nothing found: the blend with no lots is the only one known.
      EXPECT_EQ(mip.blend, std::vector<std::int32_t>(mip.blend.size(), 0));
    }
  }
}

TEST(mip_optimum, refuses_a_solve_the_solver_gave_up_on_or_got_wrong) {
  using change = altered_solver::change;
  const std::vector<std::pair<change, std::string>> cases = {
      {change::to_failed, "o resolvedor abandonou o modelo (dificuldade numerica)"},
      {change::lots_beyond_capacity, "o resolvedor deu uma mistura fora das capacidades"},
  };
  owned_instance made(build_instance(band_objective));
  for (const auto& [made_change, message] : cases) {
    SCOPED_TRACE(message);
    altered_solver solver(made_change);
    try {
      (void)mip_optimum(made.instance, {}, solver);
      ADD_FAILURE() << "no error";
    } catch (const mip_error& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

TEST(write_lp, writes_the_whole_model_or_nothing) {
  owned_instance made(build_instance(band_objective));
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tolvane_lp_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "band.lp";
  write_lp(made.instance, file);
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* name : {"x1", "x6", "massa", "d7", "z7", "ramo_abaixo_7", "dentro_1"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  // Only the file itself is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_THROW(write_lp(made.instance, folder / "missing" / "band.lp"), mip_error);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tolvane
