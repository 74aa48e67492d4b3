// The exact methods against one another: the same blend and fo from the enumeration, the
// lattice, the MIP and the automatic choice on a table of small instances, ties to the least
// blend; which method the choice names; and the enumeration given the command's time limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "loader/instance_file.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "optimum/enumeration.hpp"
#include "optimum/method.hpp"
#include "testkit/synthetic_instance.hpp"

namespace tolvane {
namespace {

const std::string ties_file = TOLVANE_SOURCE_DIR "/tests/fixtures/ties-8x1/plan.toml";

struct pile_values {
  std::vector<float> quality;
  std::int32_t capacity;
};

// A small instance of the given piles; `reference` is the target (target model) or the band's
// middle, `half_width` the band's half width.
blend_instance small_instance(penalty_model model, const std::vector<pile_values>& piles,
                              const std::vector<float>& reference, float half_width,
                              std::int32_t lot_mass, std::int32_t requested, float weight) {
  const auto pile_count = static_cast<std::int32_t>(piles.size());
  const auto parameter_count = static_cast<std::int32_t>(reference.size());
  blend_instance instance = allocate_instance(
      pile_count, parameter_count,
      {.penalty_model = model, .requested_quantity = requested, .demand_weight = weight});
  for (std::int32_t j = 0; j < pile_count; ++j) {
    const pile_values& pile = piles[static_cast<std::size_t>(j)];
    for (std::int32_t i = 0; i < parameter_count; ++i) {
      instance.quality[j][i] = pile.quality[static_cast<std::size_t>(i)];
    }
    instance.capacity[j] = pile.capacity;
  }
  for (std::int32_t i = 0; i < parameter_count; ++i) {
    const float middle = reference[static_cast<std::size_t>(i)];
    instance.required_quality[i] = middle;
    if (model == penalty_model::band) {
      instance.lower_limit[i] = middle - half_width;
      instance.upper_limit[i] = middle + half_width;
    }
  }
  instance.lot_mass = lot_mass;
  return instance;
}

// Four piles at random about the references, as the enumeration's own tests draw them.
blend_instance drawn_instance(std::mt19937& draw, penalty_model model) {
  std::uniform_real_distribution<float> quality(0.0f, 4.0f);
  std::uniform_int_distribution<std::int32_t> capacity(0, 6);
  std::vector<pile_values> piles;
  for (int j = 0; j < 4; ++j) {
    piles.push_back({{quality(draw), quality(draw), quality(draw)}, capacity(draw)});
  }
  const std::vector<float> reference{quality(draw), quality(draw), quality(draw)};
  const std::int32_t requested = std::uniform_int_distribution<std::int32_t>(0, 240)(draw);
  const float weight = std::uniform_real_distribution<float>(0.01f, 20.0f)(draw);
  return small_instance(model, piles, reference, 0.5f, 10, requested, weight);
}

// Half of every pile: a blend within the capacities for the MIP and the lattice to start from.
std::vector<std::int32_t> half_of_every_pile(const blend_instance& instance) {
  std::vector<std::int32_t> blend;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    blend.push_back(instance.capacity[j] / 2);
  }
  return blend;
}

struct named_instance {
  std::string name;
  blend_instance instance;
  // The lattice of every total takes seconds on the built-in target; the small ones cover it.
  bool lattice_too = true;
};

std::vector<named_instance> instances_to_agree_on() {
  std::vector<named_instance> all;
  all.push_back({"built-in band", build_instance(band_objective), false});
  all.push_back({"built-in target", build_instance(target_objective), false});
  // Piles 2 and 3 alike and pile 4 alike to pile 1: many blends of one fo, of which the least
  // puts its lots in the later pile of each pair.
  for (const penalty_model model : {penalty_model::band, penalty_model::target}) {
    all.push_back(
        {model == penalty_model::band ? "band ties" : "target ties",
         small_instance(
             model, {{{2.0f, 1.0f}, 4}, {{3.0f, 0.5f}, 5}, {{3.0f, 0.5f}, 5}, {{2.0f, 1.0f}, 4}},
             {2.6f, 0.7f}, 0.2f, 10, 95, 1.0f)});
  }
  std::mt19937 draw(20261226);
  for (int round = 0; round < 8; ++round) {
    const penalty_model model = round % 2 == 0 ? penalty_model::band : penalty_model::target;
    all.push_back({"drawn " + std::to_string(round), drawn_instance(draw, model)});
  }
  return all;
}

TEST(settle_optimum, every_method_answers_the_same_blend_and_fo) {
  for (const named_instance& each : instances_to_agree_on()) {
    SCOPED_TRACE(each.name);
    const blend_instance& instance = each.instance;
    std::vector<std::optional<optimum_method>> methods{std::nullopt, optimum_method::enumeration,
                                                       optimum_method::mip};
    if (instance.penalty_model == penalty_model::target && each.lattice_too) {
      methods.push_back(optimum_method::lattice);
    }
    optimum_options one_thread;
    one_thread.thread_count = 1;
    const optimum_result exact = find_optimum(instance, one_thread);
    for (const std::optional<optimum_method>& method : methods) {
      SCOPED_TRACE(method ? std::string(method_name(*method)) : std::string("auto"));
      method_options options;
      options.method = method;
      options.threads = 2;
      options.start = [&instance] { return half_of_every_pile(instance); };
      const method_result settled = settle_optimum(instance, options);
      EXPECT_EQ(settled.optimum.status, mip_status::proven);
      EXPECT_EQ(settled.optimum.blend, exact.blend);
      EXPECT_EQ(settled.optimum.fo, exact.fo);
      EXPECT_EQ(settled.optimum.bound, exact.fo);
      EXPECT_EQ(settled.method, method.value_or(optimum_method::enumeration));
    }
  }
}

// The automatic choice never runs the MIP's start where the enumeration settles, and names the
// method that gave the answer.
TEST(settle_optimum, the_choice_names_the_enumeration_where_it_settles_and_the_mip_elsewhere) {
  struct case_values {
    std::string name;
    blend_instance instance;
    optimum_method chosen;
  };
  std::vector<case_values> cases;
  cases.push_back({"built-in band", build_instance(band_objective), optimum_method::enumeration});
  cases.push_back(
      {"built-in target", build_instance(target_objective), optimum_method::enumeration});
  cases.push_back({"made-up 30 x 12, a mass term of 160,000",
                   synthetic_instance(30, 12, penalty_model::target, 10000.0f),
                   optimum_method::mip});
  cases.back().instance.requested_quantity += 16;
  for (const case_values& values : cases) {
    SCOPED_TRACE(values.name);
    bool started = false;
    method_options options;
    options.start = [&] {
      started = true;
      return std::vector<std::int32_t>{};
    };
    // The MIP settles the made-up instance in well under a second on an idle machine, but one
    // total at a time it gives each total a few seconds of solver before the lattice takes
    // over, which on a loaded machine (or under the sanitizers) can run far longer: the limit
    // keeps the test from depending on the machine's speed, and a search it cuts short must
    // still give a bound below its blend.
    if (values.chosen == optimum_method::mip) {
      options.time_limit_s = 60.0;
    }
    const method_result settled = settle_optimum(values.instance, options);
    EXPECT_EQ(settled.method, values.chosen);
    EXPECT_EQ(started, values.chosen != optimum_method::enumeration);
    if (values.chosen == optimum_method::enumeration) {
      EXPECT_EQ(settled.optimum.status, mip_status::proven);
    }
    EXPECT_LE(settled.optimum.bound, settled.optimum.fo);
    EXPECT_EQ(settled.optimum.fo, evaluate_blend(values.instance, settled.optimum.blend));
  }
}

// Two piles of 2,000 lots and one parameter: tables of bounds of 12,003 cells, but 4,004,001
// units of work (every lots of pile 1 beside every lots of pile 2), whose list alone outgrows
// the budget: auto mode leaves them to the MIP without starting the enumeration, and answers
// the enumeration's blend.
TEST(settle_optimum, the_choice_starts_no_enumeration_of_more_units_than_its_budget) {
  const blend_instance instance = small_instance(
      penalty_model::target, {{{1.0f}, 2000}, {{3.0f}, 2000}}, {2.2f}, 0.0f, 1, 2000, 1.0f);
  const method_estimate estimate = estimate_method(instance);
  EXPECT_EQ(estimate.table_cells, 12003u);
  EXPECT_EQ(estimate.work_units, 4004001u);
  bool started = false;
  method_options options;
  options.start = [&] {
    started = true;
    return half_of_every_pile(instance);
  };
  const method_result settled = settle_optimum(instance, options);
  EXPECT_EQ(settled.method, optimum_method::mip);
  EXPECT_TRUE(started);
  EXPECT_EQ(settled.optimum.status, mip_status::proven);
  optimum_options one_thread;
  one_thread.thread_count = 1;
  const optimum_result exact = find_optimum(instance, one_thread);
  EXPECT_EQ(settled.optimum.blend, exact.blend);
  EXPECT_EQ(settled.optimum.fo, exact.fo);
}

// Eight piles of one parameter, every one inside the band: 2,031,616 blends, 46 of them tied at
// the best fo. The choice takes the enumeration, whose answer is the least of the ties.
TEST(settle_optimum, settles_the_eight_pile_ties_by_enumeration_at_the_least_blend) {
  const loaded_instance loaded = load_instance(ties_file);
  const blend_instance& instance = loaded.instance;
  const method_result settled = settle_optimum(instance);
  EXPECT_EQ(settled.method, optimum_method::enumeration);
  EXPECT_EQ(settled.optimum.status, mip_status::proven);

  // Every blend, in increasing lexicographic order: the first of the least fo, and the ties.
  std::vector<std::int32_t> blend(static_cast<std::size_t>(instance.pile_count), 0);
  std::vector<std::int32_t> first;
  float best = std::numeric_limits<float>::infinity();
  int ties = 0;
  for (;;) {
    const float fo = evaluate_blend(instance, blend);
    if (fo < best) {
      best = fo;
      first = blend;
      ties = 1;
    } else if (fo == best) {
      ++ties;
    }
    std::int32_t j = instance.pile_count - 1;
    while (j >= 0 && blend[static_cast<std::size_t>(j)] == instance.capacity[j]) {
      blend[static_cast<std::size_t>(j)] = 0;
      --j;
    }
    if (j < 0) {
      break;
    }
    ++blend[static_cast<std::size_t>(j)];
  }
  EXPECT_EQ(ties, 46);
  EXPECT_EQ(settled.optimum.blend, first);
  EXPECT_EQ(settled.optimum.blend, (std::vector<std::int32_t>{7, 0, 15, 3, 0, 0, 0, 12}));
  EXPECT_EQ(settled.optimum.fo, best);
}

// The enumeration asked for on an instance it cannot settle in time: the best found, with a
// bound at or below it, status limit.
TEST(settle_optimum, the_enumeration_keeps_the_time_limit) {
  blend_instance instance = synthetic_instance(30, 12, penalty_model::target, 10000.0f);
  method_options options;
  options.method = optimum_method::enumeration;
  options.time_limit_s = 0.05;
  options.threads = 2;
  const method_result settled = settle_optimum(instance, options);
  EXPECT_EQ(settled.method, optimum_method::enumeration);
  EXPECT_EQ(settled.optimum.status, mip_status::limit);
  ASSERT_EQ(settled.optimum.blend.size(), 30u);
  EXPECT_EQ(settled.optimum.fo, evaluate_blend(instance, settled.optimum.blend));
  EXPECT_LE(settled.optimum.bound, settled.optimum.fo);
  EXPECT_GT(settled.optimum.gap, 0.0);
}

// Eighty piles of one lot and sixty parameters: the first blend lies past the first look at the
// clock, which must not end the search before it.
TEST(settle_optimum, the_enumeration_cut_short_at_once_still_answers_a_blend) {
  std::mt19937 draw(7);
  std::uniform_real_distribution<float> quality(0.0f, 4.0f);
  std::vector<pile_values> piles(80);
  for (pile_values& pile : piles) {
    for (int i = 0; i < 60; ++i) {
      pile.quality.push_back(quality(draw));
    }
    pile.capacity = 1;
  }
  const blend_instance instance = small_instance(penalty_model::target, piles,
                                                 std::vector<float>(60, 2.0f), 0.0f, 10, 400, 1.0f);
  method_options options;
  options.method = optimum_method::enumeration;
  options.time_limit_s = 1e-9;
  const method_result settled = settle_optimum(instance, options);
  EXPECT_EQ(settled.optimum.status, mip_status::limit);
  ASSERT_EQ(settled.optimum.blend.size(), 80u);
  EXPECT_EQ(settled.optimum.fo, evaluate_blend(instance, settled.optimum.blend));
  EXPECT_LE(settled.optimum.bound, settled.optimum.fo);
}

TEST(settle_optimum, refuses_the_lattice_in_the_band_model) {
  const blend_instance instance = build_instance(band_objective);
  method_options options;
  options.method = optimum_method::lattice;
  EXPECT_THROW(settle_optimum(instance, options), mip_error);
}

TEST(method_named, reads_back_every_name_and_refuses_others) {
  for (const optimum_method method :
       {optimum_method::enumeration, optimum_method::lattice, optimum_method::mip}) {
    EXPECT_EQ(method_named(method_name(method)), method);
  }
  EXPECT_EQ(method_named("auto"), std::nullopt);
  EXPECT_EQ(method_named("MIP"), std::nullopt);
  EXPECT_EQ(method_named(""), std::nullopt);
}

}  // namespace
}  // namespace tolvane
