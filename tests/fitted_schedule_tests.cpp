// The schedule fitted to an instance and the budget's plan: what the loader and the command
// take for a file that leaves the search to the program.
#include "search/fitted_schedule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/random.hpp"
#include "search/seeded_run.hpp"
#include "search/transfer_descent.hpp"
#include "support/owned_instance.hpp"

namespace tolvane {
namespace {

using fixtures::made_up;
using fixtures::owned_instance;

TEST(fitted_search, depends_on_the_instance_alone_and_leaves_the_generator_alone) {
  const owned_instance a = made_up(30, 12, penalty_model::band);
  seed_generator(77);
  const std::int32_t untouched = random_below(1 << 30);
  seed_generator(77);
  const search_settings first = fitted_search(a.instance);
  EXPECT_EQ(random_below(1 << 30), untouched);

  const search_settings again = fitted_search(a.instance);
  EXPECT_EQ(first.start_temperature, again.start_temperature);
  EXPECT_EQ(first.final_temperature, again.final_temperature);
  EXPECT_EQ(first.trials_per_temperature, again.trials_per_temperature);

  // Another instance of the same size has rises of its own.
  const owned_instance b = made_up(30, 12, penalty_model::band, 3);
  EXPECT_NE(fitted_search(b.instance).final_temperature, first.final_temperature);
}

// Every fitted schedule is one the search takes, cools from its start to its end, and tries
// each of the neighbourhood's moves (two a pile) ten times a level, at least 200 trials.
TEST(fitted_search, is_taken_by_the_search_and_spans_the_sampled_rises) {
  struct size_case {
    std::int32_t piles;
    std::int32_t parameters;
    penalty_model model;
    std::int32_t trials;
  };
  const size_case cases[] = {
      {6, 7, penalty_model::band, 200},
      {15, 8, penalty_model::target, 300},
      {50, 20, penalty_model::band, 1000},
      {100, 30, penalty_model::target, 2000},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.piles) + " x " + std::to_string(c.parameters));
    const owned_instance made = made_up(c.piles, c.parameters, c.model);
    const search_settings fitted = fitted_search(made.instance);
    const delta_sample sample = sample_deltas(made.instance);
    EXPECT_FALSE(settings_refusal(fitted).has_value());
    EXPECT_EQ(fitted.trials_per_temperature, c.trials);
    ASSERT_GT(sample.smallest_rise, 0.0f);
    EXPECT_LE(sample.smallest_rise, sample.typical_rise);
    // The end lets the smallest rise that matters through at most e^-10 of the time; the start
    // takes the typical rise at the acceptance ratio.
    EXPECT_FLOAT_EQ(fitted.final_temperature, 0.1f * sample.smallest_rise);
    EXPECT_NEAR(std::exp(-sample.typical_rise / fitted.start_temperature), fitted.acceptance_ratio,
                1e-5);
    EXPECT_LT(fitted.final_temperature, fitted.start_temperature);
  }
}

// Instances whose moves give no rise to sample (a flat fo, no pile that can move) still get a
// schedule the search takes, and a run of it ends.
TEST(fitted_search, of_instances_without_rises_is_still_taken) {
  owned_instance flat = made_up(4, 2, penalty_model::target);
  flat.instance.demand_weight = 0.0f;
  for (std::int32_t j = 0; j < flat.instance.pile_count; ++j) {
    for (std::int32_t i = 0; i < flat.instance.parameter_count; ++i) {
      flat.instance.quality[j][i] = flat.instance.required_quality[i];
    }
  }
  owned_instance empty = made_up(3, 2, penalty_model::band);
  empty.instance.capacity[0] = 0;
  empty.instance.capacity[1] = 0;
  empty.instance.capacity[2] = 1;
  for (const blend_instance* instance : {&flat.instance, &empty.instance}) {
    const search_settings fitted = fitted_search(*instance);
    EXPECT_FALSE(settings_refusal(fitted).has_value());
    // The run ends; the estimate makes no pass when no pile lies between empty and full.
    const seeded_run run = run_seeded(*instance, fitted, 1);
    EXPECT_NEAR(static_cast<double>(run.tally.trials),
                static_cast<double>(expected_run_trials(*instance, fitted)), fitted.probe_trials);
  }
}

// The cost model's count of trials is the count a run makes when the estimate heats as the
// sample expects; on the made-up families it is within a few per cent of every run's.
TEST(expected_run_trials, is_the_count_the_runs_make) {
  for (const penalty_model model : {penalty_model::band, penalty_model::target}) {
    const owned_instance made = made_up(30, 12, model, 1);
    const search_settings fitted = fitted_search(made.instance);
    const auto expected = static_cast<double>(expected_run_trials(made.instance, fitted));
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const seeded_run run = run_seeded(made.instance, fitted, seed);
      EXPECT_NEAR(static_cast<double>(run.tally.trials), expected, 0.1 * expected)
          << "seed " << seed;
    }
  }
}

double planned_core_seconds(const blend_instance& instance, const budget_plan& plan) {
  return plan.runs * static_cast<double>(expected_run_trials(instance, plan.search)) *
         trial_seconds(instance) * (1.0 + transfer_share);
}

// A fitted plan fills the budget's core-seconds with at most budget_cores runs: the trials a
// level grow and shrink with it, and a budget too small for one run cuts the trials of one.
TEST(plan_budget, fills_the_budget_with_the_fitted_trials) {
  const owned_instance made = made_up(30, 12, penalty_model::band);
  const search_settings fitted = fitted_search(made.instance);
  for (const double budget_s : {1e-6, 0.01, 0.5, 30.0}) {
    SCOPED_TRACE(budget_s);
    const budget_plan plan = plan_budget(made.instance, fitted, budget_s, true, true);
    EXPECT_GE(plan.runs, 1);
    EXPECT_LE(plan.runs, budget_cores);
    EXPECT_GE(plan.search.trials_per_temperature, 1);
    EXPECT_EQ(plan.search.final_temperature, fitted.final_temperature);
    EXPECT_EQ(plan.search.probe_trials, fitted.probe_trials);
    const double core_s = budget_s * budget_cores;
    if (plan.search.trials_per_temperature > 1) {
      EXPECT_LE(planned_core_seconds(made.instance, plan), core_s * 1.0001);
      EXPECT_GE(planned_core_seconds(made.instance, plan), core_s * 0.9);
    }
  }
  EXPECT_EQ(plan_budget(made.instance, fitted, 30.0, true, true).runs, budget_cores);
  EXPECT_EQ(plan_budget(made.instance, fitted, 1e-6, true, true).search.trials_per_temperature, 1);
}

// Settings the file gives are kept as they are: the budget buys whole runs of them.
TEST(plan_budget, buys_whole_runs_of_given_settings) {
  const owned_instance made = made_up(15, 8, penalty_model::target);
  const double run_s = static_cast<double>(expected_run_trials(made.instance, target_search)) *
                       trial_seconds(made.instance);
  struct budget_case {
    double budget_s;
    std::int32_t runs;
  };
  const budget_case cases[] = {
      {run_s / budget_cores / 10, 1},
      {run_s / budget_cores * 3.5, 3},
      {run_s / budget_cores * 1e9, most_budget_runs},
  };
  for (const budget_case& c : cases) {
    SCOPED_TRACE(c.budget_s);
    const budget_plan plan = plan_budget(made.instance, target_search, c.budget_s, false, false);
    EXPECT_EQ(plan.runs, c.runs);
    EXPECT_EQ(plan.search.trials_per_temperature, target_search.trials_per_temperature);
  }
}

// The estimate the editions make heats from its start by its factor: the expected temperature
// is one of those it tries, and on the built-in band problem the one its runs reach most.
TEST(expected_initial_temperature, is_one_the_heating_tries) {
  blend_instance built = build_instance(band_objective);
  const owned_instance owned(std::move(built));
  const float expected = expected_initial_temperature(owned.instance, band_search);
  const double steps =
      std::log(expected / band_search.start_temperature) / std::log(band_search.heating_factor);
  EXPECT_NEAR(steps, std::round(steps), 1e-4);
  std::int32_t reached = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    reached += run_seeded(owned.instance, band_search, seed).initial_temperature == expected;
  }
  EXPECT_GE(reached, 10);
}

TEST(limits_budget_runs, grows_with_the_budget_within_its_bounds) {
  limits_instance instance;
  instance.pile_count = 20;
  instance.parameter_count = 8;
  const search_settings settings{.probe_trials = 200,
                                 .start_temperature = 1.0f,
                                 .heating_factor = 2.0f,
                                 .acceptance_ratio = 0.9f,
                                 .trials_per_temperature = 2000,
                                 .final_temperature = 1e-6f,
                                 .cooling_factor = 0.95f};
  EXPECT_EQ(limits_budget_runs(instance, settings, 1e-6), 1);
  EXPECT_EQ(limits_budget_runs(instance, settings, 1e9), most_budget_runs);
  std::int32_t before = 0;
  for (const double budget_s : {0.1, 1.0, 10.0}) {
    const std::int32_t runs = limits_budget_runs(instance, settings, budget_s);
    EXPECT_GT(runs, before) << budget_s;
    before = runs;
  }
}

// The lowest fo of every step and transfer within the capacities from `blend`.
float best_neighbour(const blend_instance& instance, std::vector<std::int32_t> blend) {
  float best = std::numeric_limits<float>::infinity();
  for (std::int32_t i = 0; i < instance.pile_count; ++i) {
    for (std::int32_t j = -1; j < instance.pile_count; ++j) {
      for (const std::int32_t up : {1, -1}) {
        auto& raised = blend[static_cast<std::size_t>(i)];
        const bool allowed =
            j != i && raised + up >= 0 && raised + up <= instance.capacity[i] &&
            (j < 0 || (blend[static_cast<std::size_t>(j)] - up >= 0 &&
                       blend[static_cast<std::size_t>(j)] - up <= instance.capacity[j]));
        if (!allowed) {
          continue;
        }
        raised += up;
        if (j >= 0) {
          blend[static_cast<std::size_t>(j)] -= up;
        }
        best = std::min(best, evaluate_blend(instance, blend));
        raised -= up;
        if (j >= 0) {
          blend[static_cast<std::size_t>(j)] += up;
        }
      }
    }
  }
  return best;
}

// From a run's best blend, and from blends at the capacities' edges, the descent leaves a blend
// within the capacities whose fo is its own evaluation, no higher than the start's, and that no
// step or transfer lowers by more than the float's resolution.
TEST(descend_by_transfers, ends_where_no_step_or_transfer_lowers_fo) {
  const owned_instance band = made_up(15, 8, penalty_model::band, 2);
  const owned_instance target = made_up(15, 8, penalty_model::target, 1);
  blend_instance built = build_instance(band_objective);
  const owned_instance edition(std::move(built));
  struct start_case {
    const char* name;
    const blend_instance* instance;
    std::vector<std::int32_t> blend;
  };
  std::vector<start_case> cases = {
      {"a run's best, band", &band.instance,
       run_seeded(band.instance, fitted_search(band.instance), 3).best},
      {"a run's best, target", &target.instance,
       run_seeded(target.instance, fitted_search(target.instance), 3).best},
      {"every pile empty but one lot", &edition.instance, {1, 0, 0, 0, 0, 0}},
      {"every pile empty", &edition.instance, {0, 0, 0, 0, 0, 0}},
      {"every pile full", &edition.instance, {}},
  };
  for (std::int32_t j = 0; j < edition.instance.pile_count; ++j) {
    cases.back().blend.push_back(edition.instance.capacity[j]);
  }
  for (start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const blend_instance& instance = *c.instance;
    const float start = evaluate_blend(instance, c.blend);
    const descent_outcome outcome = descend_by_transfers(instance, c.blend, 1'000'000);
    EXPECT_EQ(outcome.fo, evaluate_blend(instance, c.blend));
    EXPECT_LE(outcome.fo, start);
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      EXPECT_GE(c.blend[static_cast<std::size_t>(j)], 0);
      EXPECT_LE(c.blend[static_cast<std::size_t>(j)], instance.capacity[j]);
    }
    EXPECT_GE(best_neighbour(instance, c.blend),
              outcome.fo - 1e-5f * (std::abs(outcome.fo) + 1.0f));
  }
}

// The descent spends no more exact evaluations than it is given, and a run's descent gets at
// least a pass of steps.
TEST(descend_by_transfers, keeps_to_its_evaluations) {
  const owned_instance target = made_up(30, 12, penalty_model::target);
  std::vector<std::int32_t> blend(static_cast<std::size_t>(target.instance.pile_count), 0);
  blend[0] = 1;
  for (const std::int64_t most : {1, 2, 7, 40}) {
    std::vector<std::int32_t> moved = blend;
    const descent_outcome outcome = descend_by_transfers(target.instance, moved, most);
    EXPECT_LE(outcome.evaluations, most) << most;
    EXPECT_EQ(outcome.fo, evaluate_blend(target.instance, moved));
  }
  EXPECT_EQ(descent_evaluations(target.instance, 0), 2 * target.instance.pile_count);
  EXPECT_GT(descent_evaluations(target.instance, 1'000'000),
            descent_evaluations(target.instance, 1000));
}

}  // namespace
}  // namespace tolvane
