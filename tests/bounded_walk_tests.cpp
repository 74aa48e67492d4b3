// The walk within drawn bounds that follows the transfer annealing of a fitted run.
#include "search/bounded_walk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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

std::int64_t lots_of(const std::vector<std::int32_t>& blend) {
  std::int64_t lots = 0;
  for (const std::int32_t pile : blend) {
    lots += pile;
  }
  return lots;
}

void expect_within_capacities(const blend_instance& instance, const std::vector<std::int32_t>& b) {
  ASSERT_EQ(b.size(), static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    EXPECT_GE(b[static_cast<std::size_t>(j)], 0) << j;
    EXPECT_LE(b[static_cast<std::size_t>(j)], instance.capacity[j]) << j;
  }
}

// From a run's best in both models and from the capacities' edges: the blend left stays within
// the capacities and holds lots whenever its start did, its fo is its own evaluation and never
// above the start's, every trial is counted, and the same seed gives the same blend, on another
// thread too. Regime cycles run in the band model only, and in it once boxes stall.
TEST(walk_within_bounds, reports_its_own_evaluation_within_the_capacities) {
  const owned_instance band = made_up(15, 8, penalty_model::band, 2);
  const owned_instance target = made_up(30, 12, penalty_model::target, 1);
  blend_instance built = build_instance(band_objective);
  const owned_instance edition(std::move(built));
  struct start_case {
    const char* name;
    const blend_instance* instance;
    std::vector<std::int32_t> blend;
    std::int64_t trials;
    // Whether the walk turns to regime cycles from this start; none: either (a start far from
    // any optimum may find something lower in every box).
    std::optional<bool> regime_cycles;
  };
  std::vector<start_case> cases = {
      {"a run's best, band", &band.instance,
       run_seeded(band.instance, fitted_search(band.instance), 3).best, 100'000, true},
      {"a run's best, target", &target.instance,
       run_seeded(target.instance, fitted_search(target.instance), 3).best, 100'000, false},
      {"one lot in one pile", &edition.instance, {1, 0, 0, 0, 0, 0}, 50'000, std::nullopt},
      {"fewer trials than a cycle's levels", &edition.instance, {1, 0, 0, 0, 0, 0}, 7, false},
      {"every pile empty", &edition.instance, {0, 0, 0, 0, 0, 0}, 50'000, std::nullopt},
      {"every pile full", &edition.instance, {}, 50'000, std::nullopt},
  };
  for (std::int32_t j = 0; j < edition.instance.pile_count; ++j) {
    cases.back().blend.push_back(edition.instance.capacity[j]);
  }
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const blend_instance& instance = *c.instance;
    const float start = evaluate_blend(instance, c.blend);
    std::vector<std::int32_t> blend = c.blend;
    const bounded_walk_outcome outcome = walk_within_bounds(instance, blend, 11, c.trials);
    EXPECT_EQ(outcome.fo, evaluate_blend(instance, blend));
    EXPECT_LE(outcome.fo, start);
    EXPECT_EQ(outcome.trials, c.trials);
    if (c.regime_cycles.has_value()) {
      EXPECT_EQ(outcome.regime_cycles > 0, *c.regime_cycles);
    }
    EXPECT_LE(outcome.regime_cycles, outcome.cycles);
    expect_within_capacities(instance, blend);
    if (lots_of(c.blend) > 0) {
      EXPECT_GT(lots_of(blend), 0);
    }
    std::vector<std::int32_t> again = c.blend;
    std::thread other([&] { walk_within_bounds(instance, again, 11, c.trials); });
    other.join();
    EXPECT_EQ(again, blend);
  }
}

// No trials leave the blend as it is; trials leave the program's generator alone, the walk
// drawing from its own.
TEST(walk_within_bounds, leaves_the_blend_without_trials_and_the_generator_alone) {
  const owned_instance band = made_up(15, 8, penalty_model::band);
  std::vector<std::int32_t> blend = run_seeded(band.instance, band_search, 5).best;
  const std::vector<std::int32_t> start = blend;
  const bounded_walk_outcome none = walk_within_bounds(band.instance, blend, 1, 0);
  EXPECT_EQ(none.fo, evaluate_blend(band.instance, start));
  EXPECT_EQ(none.cycles, 0);
  EXPECT_EQ(blend, start);

  seed_generator(99);
  const std::uint32_t expected = draw_uniform_step();
  seed_generator(99);
  walk_within_bounds(band.instance, blend, 1, 10'000);
  EXPECT_EQ(draw_uniform_step(), expected);
}

// The fault it mends: from this band blend the descent stops above the optimum, every parameter
// sitting near a limit with no step or transfer that keeps them all there, and the transfer
// annealing of as many trials stays above it from every seed; the walk inside boxes around the
// blend, with its three-pile moves, meets the proven optimum of the exact enumeration from
// every seed.
TEST(walk_within_bounds, reaches_the_proven_optimum_where_transfers_are_stuck) {
  const owned_instance band = made_up(6, 3, penalty_model::band, 7);
  const std::vector<std::int32_t> stuck = {12, 15, 38, 20, 17, 6};
  const float optimum = find_optimum(band.instance).fo;
  std::vector<std::int32_t> descended = stuck;
  EXPECT_GT(descend_by_transfers(band.instance, descended, 1'000'000).fo, optimum);
  constexpr std::int64_t trials = 100'000;
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::vector<std::int32_t> annealed = stuck;
    EXPECT_GT(anneal_by_transfers(band.instance, annealed, seed, trials).fo, optimum);
    std::vector<std::int32_t> walked = stuck;
    EXPECT_EQ(walk_within_bounds(band.instance, walked, seed, trials).fo, optimum);
  }
}

}  // namespace
}  // namespace tolvane
