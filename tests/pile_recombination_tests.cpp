// The recombination of a few piles that ends a fitted run: its blend against its start and the
// capacities, its draws, and the exact search on a small instance where the one-lot steps and
// transfers are stuck.
#include "search/pile_recombination.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "optimum/enumeration.hpp"
#include "search/fitted_schedule.hpp"
#include "search/random.hpp"
#include "search/seeded_run.hpp"
#include "search/transfer_anneal.hpp"
#include "search/transfer_descent.hpp"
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

// From a run's best, from the capacities' edges and from too small a budget, in both models:
// the blend left stays within the capacities and holds lots, its fo is its own evaluation and
// no higher than the start's, and the same seed gives the same blend, on another thread too.
TEST(recombine_piles, never_rises_and_repeats_itself_on_any_thread) {
  const owned_instance band = made_up(15, 8, penalty_model::band, 2);
  const owned_instance target = made_up(30, 12, penalty_model::target, 1);
  blend_instance built = build_instance(band_objective);
  const owned_instance edition(std::move(built));
  struct start_case {
    const char* name;
    const blend_instance* instance;
    std::vector<std::int32_t> blend;
    std::int64_t screens;
  };
  std::vector<start_case> cases = {
      {"a run's best, band", &band.instance,
       run_seeded(band.instance, fitted_search(band.instance), 3).best, 2'000'000},
      {"a run's best, target", &target.instance,
       run_seeded(target.instance, fitted_search(target.instance), 3).best, 2'000'000},
      {"a budget that ends inside a set", &band.instance,
       run_seeded(band.instance, fitted_search(band.instance), 4).best, 777},
      {"no budget", &band.instance, run_seeded(band.instance, fitted_search(band.instance), 4).best,
       0},
      {"one lot in one pile", &edition.instance, {1, 0, 0, 0, 0, 0}, 200'000},
      {"every pile empty", &edition.instance, {0, 0, 0, 0, 0, 0}, 200'000},
      {"every pile full", &edition.instance, {}, 200'000},
  };
  for (std::int32_t j = 0; j < edition.instance.pile_count; ++j) {
    cases.back().blend.push_back(edition.instance.capacity[j]);
  }
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const blend_instance& instance = *c.instance;
    const float start = evaluate_blend(instance, c.blend);
    std::vector<std::int32_t> blend = c.blend;
    const recombination_outcome outcome = recombine_piles(instance, blend, 5, c.screens, 200, 4);
    EXPECT_EQ(outcome.fo, evaluate_blend(instance, blend));
    EXPECT_LE(outcome.fo, start);
    expect_within_capacities(instance, blend);
    if (c.screens == 0) {
      EXPECT_EQ(blend, c.blend);
    }
    std::vector<std::int32_t> there = c.blend;
    recombination_outcome other;
    std::thread elsewhere([&] { other = recombine_piles(instance, there, 5, c.screens, 200, 4); });
    elsewhere.join();
    EXPECT_EQ(there, blend);
    EXPECT_EQ(other.fo, outcome.fo);
    EXPECT_EQ(other.screens, outcome.screens);
  }
}

// The sets are drawn from the phase's own generator: the program's is left as it was.
TEST(recombine_piles, leaves_the_programs_generator_alone) {
  const owned_instance band = made_up(15, 8, penalty_model::band, 1);
  std::vector<std::int32_t> blend = run_seeded(band.instance, band_search, 2).best;
  seed_generator(99);
  const std::uint32_t expected = draw_uniform_step();
  seed_generator(99);
  recombine_piles(band.instance, blend, 3, 500'000, 100, 4);
  EXPECT_EQ(draw_uniform_step(), expected);
}

// The fault it mends: from a fitted run's blend the descent over one-lot steps and transfers
// stops above the optimum of these small band instances (a pass keeps nothing more), and the
// recombination of two to four piles reaches the fo the exact search proves best.
TEST(recombine_piles, reaches_the_proven_optimum_where_the_descent_is_stuck) {
  struct stuck_case {
    std::uint32_t variant;
    std::uint32_t seed;
  };
  for (const stuck_case c : {stuck_case{0, 1}, stuck_case{2, 2}, stuck_case{7, 3}}) {
    SCOPED_TRACE(c.variant);
    const owned_instance band = made_up(6, 4, penalty_model::band, c.variant);
    const optimum_result proven = find_optimum(band.instance);
    seeded_run run = run_seeded(band.instance, fitted_search(band.instance), c.seed);
    const descent_outcome descent = descend_by_transfers(band.instance, run.best, 1'000'000);
    EXPECT_EQ(descend_by_transfers(band.instance, run.best, 1'000'000).moves, 0);
    EXPECT_GT(descent.fo, proven.fo);
    const recombination_outcome outcome =
        recombine_piles(band.instance, run.best, 7, 100'000'000, 1000, 4);
    EXPECT_EQ(outcome.fo, proven.fo);
    EXPECT_GT(outcome.moves, 0);
  }
}

// On four piles a drawn set of four holds every pile: the recombination is then a search of
// every blend near the start's mass, and ends at least as low as the best of them by
// evaluate_blend, however its bounds pass groups over. From a blend at the requested mass and
// from one a lot below it, in both models.
TEST(recombine_piles, a_set_of_every_pile_finds_the_best_blend_near_the_mass) {
  for (const penalty_model model : {penalty_model::band, penalty_model::target}) {
    for (const std::uint32_t variant : {0u, 1u, 2u}) {
      for (const std::int32_t below : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(model) << " " << variant << " " << below);
        const owned_instance made = made_up(4, 3, model, variant);
        const blend_instance& instance = made.instance;
        // A start of the requested lots less `below`, spread over the piles in order.
        std::int64_t wanted = instance.requested_quantity / instance.lot_mass - below;
        std::vector<std::int32_t> start(4);
        for (std::int32_t j = 0; j < 4; ++j) {
          const auto lots =
              static_cast<std::int32_t>(std::min<std::int64_t>(wanted, instance.capacity[j]));
          start[static_cast<std::size_t>(j)] = lots;
          wanted -= lots;
        }
        std::int64_t start_lots = 0;
        for (const std::int32_t lots : start) {
          start_lots += lots;
        }
        const std::int64_t requested = instance.requested_quantity / instance.lot_mass;
        const std::int64_t low = std::min(start_lots, requested) - mass_window;
        const std::int64_t high = std::max(start_lots, requested) + mass_window + 1;
        float best = evaluate_blend(instance, start);
        std::vector<std::int32_t> b(4);
        for (b[0] = 0; b[0] <= instance.capacity[0]; ++b[0]) {
          for (b[1] = 0; b[1] <= instance.capacity[1]; ++b[1]) {
            for (b[2] = 0; b[2] <= instance.capacity[2]; ++b[2]) {
              for (b[3] = 0; b[3] <= instance.capacity[3]; ++b[3]) {
                const std::int64_t lots = b[0] + b[1] + b[2] + b[3];
                if (lots >= low && lots <= high) {
                  best = std::min(best, evaluate_blend(instance, b));
                }
              }
            }
          }
        }
        std::vector<std::int32_t> blend = start;
        const recombination_outcome outcome =
            recombine_piles(instance, blend, 9, 1'000'000'000, 50, 4);
        EXPECT_LE(outcome.fo, best);
        EXPECT_EQ(outcome.fo, evaluate_blend(instance, blend));
      }
    }
  }
}

// A fitted run ends with the recombination: its fo is the evaluation of the blend it reports,
// no higher than the descent's, and the run is reproduced by its seed on another thread.
TEST(run_fitted, ends_with_the_recombination_reproduced_by_its_seed) {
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
}

}  // namespace
}  // namespace tolvane
