// The transfer annealing that follows the editions' annealing in a fitted run, and the fitted
// run as a whole.
#include "search/transfer_anneal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/fitted_schedule.hpp"
#include "search/random.hpp"
#include "search/seeded_run.hpp"
#include "support/owned_instance.hpp"

namespace tolvane {
namespace {

using fixtures::made_up;
using fixtures::owned_instance;

void expect_within_capacities(const blend_instance& instance, const std::vector<std::int32_t>& b) {
  ASSERT_EQ(b.size(), static_cast<std::size_t>(instance.pile_count));
  std::int64_t lots = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    EXPECT_GE(b[static_cast<std::size_t>(j)], 0) << j;
    EXPECT_LE(b[static_cast<std::size_t>(j)], instance.capacity[j]) << j;
    lots += b[static_cast<std::size_t>(j)];
  }
  EXPECT_GT(lots, 0);
}

// From a run's best and from the capacities' edges, in both models: the blend left stays within
// the capacities, its fo is its own evaluation and no higher than the start's, and the same seed
// gives the same blend.
TEST(anneal_by_transfers, reports_its_own_evaluation_within_the_capacities) {
  const owned_instance band = made_up(15, 8, penalty_model::band, 2);
  const owned_instance target = made_up(30, 12, penalty_model::target, 1);
  blend_instance built = build_instance(band_objective);
  const owned_instance edition(std::move(built));
  struct start_case {
    const char* name;
    const blend_instance* instance;
    std::vector<std::int32_t> blend;
    std::int64_t trials;
  };
  std::vector<start_case> cases = {
      {"a run's best, band", &band.instance,
       run_seeded(band.instance, fitted_search(band.instance), 3).best, 200'000},
      {"a run's best, target", &target.instance,
       run_seeded(target.instance, fitted_search(target.instance), 3).best, 200'000},
      {"one lot in one pile", &edition.instance, {1, 0, 0, 0, 0, 0}, 50'000},
      {"a single level", &edition.instance, {1, 0, 0, 0, 0, 0}, 7},
      {"every pile empty", &edition.instance, {0, 0, 0, 0, 0, 0}, 50'000},
      {"every pile full", &edition.instance, {}, 50'000},
  };
  for (std::int32_t j = 0; j < edition.instance.pile_count; ++j) {
    cases.back().blend.push_back(edition.instance.capacity[j]);
  }
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const blend_instance& instance = *c.instance;
    const float start = evaluate_blend(instance, c.blend);
    std::vector<std::int32_t> blend = c.blend;
    const transfer_anneal_outcome outcome = anneal_by_transfers(instance, blend, 11, c.trials);
    EXPECT_EQ(outcome.fo, evaluate_blend(instance, blend));
    EXPECT_LE(outcome.fo, start);
    EXPECT_EQ(outcome.trials, c.trials);
    expect_within_capacities(instance, blend);
    std::vector<std::int32_t> again = c.blend;
    EXPECT_EQ(anneal_by_transfers(instance, again, 11, c.trials).fo, outcome.fo);
    EXPECT_EQ(again, blend);
  }
}

// No trials, or a seed other than the run's, leave the program's generator alone: the transfer
// annealing draws from its own.
TEST(anneal_by_transfers, leaves_the_blend_without_trials_and_the_generator_alone) {
  const owned_instance target = made_up(15, 8, penalty_model::target);
  std::vector<std::int32_t> blend = run_seeded(target.instance, target_search, 5).best;
  const std::vector<std::int32_t> start = blend;
  EXPECT_EQ(anneal_by_transfers(target.instance, blend, 1, 0).fo,
            evaluate_blend(target.instance, start));
  EXPECT_EQ(blend, start);

  seed_generator(99);
  const std::uint32_t expected = draw_uniform_step();
  seed_generator(99);
  anneal_by_transfers(target.instance, blend, 1, 10'000);
  EXPECT_EQ(draw_uniform_step(), expected);
}

// The fault it mends: the editions' one-lot moves freeze a target run in a blend of the
// requested mass, as good as a drawn one; the transfers trade piles at that mass and go lower.
TEST(anneal_by_transfers, lowers_a_target_run_frozen_at_the_requested_mass) {
  for (const std::uint32_t variant : {0u, 3u}) {
    SCOPED_TRACE(variant);
    const owned_instance target = made_up(15, 8, penalty_model::target, variant);
    seeded_run run = run_seeded(target.instance, fitted_search(target.instance), 1);
    const transfer_anneal_outcome outcome =
        anneal_by_transfers(target.instance, run.best, 1, 500'000);
    EXPECT_LT(outcome.fo, run.fo_star * 0.999f);
  }
}

// A fitted run: its fo is the evaluation of the blend it reports, it depends on its seed alone
// (the same on another thread), and it counts the transfers' trials beside the editions'.
TEST(run_fitted, is_reproduced_by_its_seed_on_any_thread) {
  const owned_instance band = made_up(15, 8, penalty_model::band, 6);
  const search_settings settings =
      plan_budget(band.instance, fitted_search(band.instance), 0.02, true, true).search;
  const seeded_run here = run_fitted(band.instance, settings, 4);
  seeded_run there;
  std::thread other([&] { there = run_fitted(band.instance, settings, 4); });
  other.join();
  EXPECT_EQ(here.best, there.best);
  EXPECT_EQ(here.fo_star, there.fo_star);
  EXPECT_EQ(here.fo_star, evaluate_blend(band.instance, here.best));
  expect_within_capacities(band.instance, here.best);
  const seeded_run edition = run_seeded(band.instance, settings, 4);
  EXPECT_EQ(here.start, edition.start);
  EXPECT_LE(here.fo_star, edition.fo_star);
  EXPECT_EQ(here.tally.trials,
            edition.tally.trials + transfer_trials(band.instance, edition.tally.trials));
}

}  // namespace
}  // namespace tolvane
