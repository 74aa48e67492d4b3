// The search of the limits model: the seeded start against the window and the piles' rules,
// the run's determinism and its rules, and its answers on small instances against every
// allowed blend enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/limits.hpp"
#include "search/limits_search.hpp"
#include "search/settings.hpp"
#include "testkit/limits_families.hpp"

namespace tolvane {
namespace {

// ---- Plain helpers -------------------------------------------------------------------------

// Piles of one parameter in lots of `lot` t: each {capacity, min_take, max_take}.
struct pile_rules {
  std::int64_t capacity;
  std::int64_t min_take;
  std::int64_t max_take;
};

limits_instance piles_of(const std::vector<pile_rules>& piles, std::int64_t lot) {
  limits_instance instance;
  instance.pile_count = static_cast<std::int32_t>(piles.size());
  instance.parameter_count = 1;
  instance.parameters.assign(1, limits_parameter{});
  instance.lot_mass = lot;
  for (std::size_t j = 0; j < piles.size(); ++j) {
    instance.quality.push_back(60.0 + static_cast<double>(j));
    instance.capacity.push_back(piles[j].capacity);
    instance.min_take.push_back(piles[j].min_take);
    instance.max_take.push_back(piles[j].max_take);
    instance.cost.push_back(0.0);
  }
  return instance;
}

// Every allowed blend, each pile 0 or least_take .. most_take, at least one lot.
void for_each_allowed_blend(const limits_instance& instance,
                            const std::function<void(const std::vector<std::int64_t>&)>& visit) {
  std::vector<std::int64_t> blend(static_cast<std::size_t>(instance.pile_count), 0);
  std::function<void(std::int32_t)> walk = [&](std::int32_t pile) {
    if (pile == instance.pile_count) {
      if (blend_allowed(instance, blend)) {
        visit(blend);
      }
      return;
    }
    const auto index = static_cast<std::size_t>(pile);
    blend[index] = 0;
    walk(pile + 1);
    for (std::int64_t lots = least_take(instance, pile); lots <= most_take(instance, pile);
         ++lots) {
      blend[index] = lots;
      walk(pile + 1);
    }
    blend[index] = 0;
  };
  walk(0);
}

// How far the blend's mass lies from the window, a side not given being the request.
double window_distance(const limits_instance& instance, const std::vector<std::int64_t>& blend) {
  const double mass = blend_mass(instance, blend);
  const auto requested = static_cast<double>(instance.requested_quantity);
  double low = requested;
  double high = requested;
  if (instance.min_quantity) {
    low = static_cast<double>(*instance.min_quantity);
    high = std::max(high, low);
  }
  if (instance.max_quantity) {
    high = static_cast<double>(*instance.max_quantity);
    low = instance.min_quantity ? low : std::min(low, high);
  }
  return mass < low ? low - mass : (mass > high ? mass - high : 0.0);
}

double closest_distance(const limits_instance& instance) {
  double closest = std::numeric_limits<double>::infinity();
  for_each_allowed_blend(instance, [&](const std::vector<std::int64_t>& blend) {
    closest = std::min(closest, window_distance(instance, blend));
  });
  return closest;
}

struct enumerated_best {
  std::vector<std::int64_t> blend;
  limits_score score{std::numeric_limits<double>::infinity(), 0.0};
};

enumerated_best enumerate_best(const limits_instance& instance) {
  enumerated_best best;
  std::vector<double> scratch;
  for_each_allowed_blend(instance, [&](const std::vector<std::int64_t>& blend) {
    const limits_score score = evaluate_limits(instance, blend).score;
    if (best.blend.empty() || better(score, best.score)) {
      best.blend = blend;
      best.score = score;
    }
  });
  return best;
}

std::vector<std::int64_t> start_of(const limits_instance& instance, std::uint32_t seed) {
  std::vector<std::int64_t> blend(static_cast<std::size_t>(instance.pile_count), -1);
  limits_random_start(instance, seed, blend);
  return blend;
}

// ---- The start -----------------------------------------------------------------------------

struct start_case {
  std::string name;
  limits_instance instance;
  std::int64_t wet_mass;  // the closest mass to the window whole lots reach
  std::optional<std::vector<std::int64_t>> blend;  // the one blend of that mass, when only one
};

std::vector<start_case> start_cases() {
  std::vector<start_case> cases;
  {
    // The whole stock is short of the window: every pile at its most.
    limits_instance instance = piles_of({{2, 0, 2}, {3, 0, 3}, {4, 0, 1}}, 10);
    instance.requested_quantity = 100;
    instance.min_quantity = 100;
    instance.max_quantity = 120;
    cases.push_back({"window_above_the_stock", instance, 60, std::vector<std::int64_t>{2, 3, 1}});
  }
  {
    // Every pile's least take is above the window: the smallest of them alone.
    limits_instance instance = piles_of({{5, 4, 5}, {5, 3, 5}}, 10);
    instance.requested_quantity = 10;
    instance.min_quantity = 5;
    instance.max_quantity = 15;
    cases.push_back(
        {"window_below_every_least_take", instance, 30, std::vector<std::int64_t>{0, 3}});
  }
  {
    // A most take of 0 leaves the largest pile out, though the window wants it.
    limits_instance instance = piles_of({{50, 0, 0}, {2, 0, 2}, {2, 0, 2}}, 10);
    instance.requested_quantity = 300;
    cases.push_back(
        {"pile_with_most_take_0_left_out", instance, 40, std::vector<std::int64_t>{0, 2, 2}});
  }
  {
    // Only the pile with a least take of 5 reaches the window; the free pile alone falls short.
    limits_instance instance = piles_of({{5, 5, 5}, {1, 0, 1}}, 10);
    instance.requested_quantity = 50;
    instance.min_quantity = 50;
    instance.max_quantity = 50;
    cases.push_back(
        {"least_take_needed_to_reach_the_window", instance, 50, std::vector<std::int64_t>{5, 0}});
  }
  {
    // Three piles given whole: only the two smaller ones add up to the window (a fill that
    // takes the largest first misses it).
    limits_instance instance = piles_of({{10, 10, 10}, {8, 8, 8}, {7, 7, 7}}, 1);
    instance.requested_quantity = 15;
    instance.min_quantity = 15;
    instance.max_quantity = 15;
    cases.push_back({"subset_of_whole_piles", instance, 15, std::vector<std::int64_t>{0, 8, 7}});
  }
  {
    // The window lies between two lot counts: 20 t is 3 t over it, 10 t 5 t short.
    limits_instance instance = piles_of({{5, 0, 5}}, 10);
    instance.requested_quantity = 16;
    instance.min_quantity = 15;
    instance.max_quantity = 17;
    cases.push_back({"window_narrower_than_a_lot", instance, 20, std::vector<std::int64_t>{2}});
  }
  {
    // No window: the request itself, reached exactly.
    limits_instance instance = piles_of({{3, 0, 3}, {3, 2, 3}, {3, 0, 3}}, 10);
    instance.requested_quantity = 70;
    cases.push_back({"request_without_a_window", instance, 70, std::nullopt});
  }
  return cases;
}

TEST(limits_random_start, closest_mass_whole_lots_reach_within_the_rules) {
  for (const start_case& c : start_cases()) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      const std::vector<std::int64_t> blend = start_of(c.instance, seed);
      EXPECT_TRUE(blend_allowed(c.instance, blend));
      EXPECT_EQ(evaluate_limits(c.instance, blend).wet_mass, c.wet_mass) << "seed " << seed;
      if (c.blend) {
        EXPECT_EQ(blend, *c.blend) << "seed " << seed;
      }
    }
  }
}

TEST(limits_random_start, as_close_as_any_allowed_blend_on_drawn_instances) {
  for (std::uint32_t family_seed = 1; family_seed <= 6; ++family_seed) {
    limits_instance instance = make_limits_family({.pile_count = 6,
                                                   .parameter_count = 2,
                                                   .seed = family_seed,
                                                   .least_capacity = 1,
                                                   .most_capacity = 4});
    // The drawn window, one above the stock and one below every pile but the smallest lot.
    for (const std::int64_t shift : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{-1000}}) {
      limits_instance shifted = instance;
      shifted.min_quantity = std::max<std::int64_t>(*instance.min_quantity + shift, 0);
      shifted.max_quantity = std::max<std::int64_t>(*instance.max_quantity + shift, 0);
      const double closest = closest_distance(shifted);
      for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("family " + std::to_string(family_seed) + ", shift " + std::to_string(shift) +
                     ", seed " + std::to_string(seed));
        const std::vector<std::int64_t> blend = start_of(shifted, seed);
        ASSERT_TRUE(blend_allowed(shifted, blend));
        EXPECT_EQ(window_distance(shifted, blend), closest);
      }
    }
  }
}

TEST(limits_random_start, dry_basis_within_one_lot_of_the_closest) {
  for (std::uint32_t family_seed = 1; family_seed <= 6; ++family_seed) {
    const limits_instance instance = make_limits_family({.pile_count = 5,
                                                         .parameter_count = 3,
                                                         .seed = family_seed,
                                                         .moisture = true,
                                                         .least_capacity = 1,
                                                         .most_capacity = 4});
    const double closest = closest_distance(instance);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const std::vector<std::int64_t> blend = start_of(instance, seed);
      ASSERT_TRUE(blend_allowed(instance, blend));
      EXPECT_LE(window_distance(instance, blend), closest + static_cast<double>(instance.lot_mass))
          << "family " << family_seed << ", seed " << seed;
    }
  }
}

// Past limits_start_exact_piles piles with a least take above one lot, a drawn fill: still
// within the rules, and here (every least take fits) inside the window.
TEST(limits_random_start, many_least_takes_filled_in_a_drawn_order) {
  std::vector<pile_rules> piles(static_cast<std::size_t>(limits_start_exact_piles) + 4,
                                pile_rules{3, 2, 3});
  limits_instance instance = piles_of(piles, 10);
  instance.requested_quantity = 210;
  instance.min_quantity = 200;
  instance.max_quantity = 220;
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const std::vector<std::int64_t> blend = start_of(instance, seed);
    EXPECT_TRUE(blend_allowed(instance, blend)) << "seed " << seed;
    EXPECT_EQ(window_distance(instance, blend), 0.0) << "seed " << seed;
  }
}

TEST(limits_random_start, seed_decides_the_start) {
  const limits_instance instance = make_limits_family({.pile_count = 30, .parameter_count = 4});
  EXPECT_EQ(start_of(instance, 7), start_of(instance, 7));
  EXPECT_NE(start_of(instance, 7), start_of(instance, 8));
}

TEST(limits_random_start, refuses_an_instance_whose_piles_cannot_give) {
  const limits_instance instance = piles_of({{3, 0, 0}, {3, 4, 3}}, 10);
  std::vector<std::int64_t> blend(2);
  EXPECT_THROW(limits_random_start(instance, 1, blend), std::invalid_argument);
}

// ---- The run -------------------------------------------------------------------------------

// Few levels, for the tests that need a run but not a good one.
search_settings quick_settings(const limits_instance& instance) {
  search_settings settings = limits_default_search(instance);
  settings.trials_per_temperature = 100;
  settings.cooling_factor = 0.7f;
  return settings;
}

TEST(run_limits_seeded, seed_and_settings_decide_the_run) {
  const limits_instance instance =
      make_limits_family({.pile_count = 15, .parameter_count = 5, .moisture = true});
  const search_settings settings = quick_settings(instance);
  const limits_run first = run_limits_seeded(instance, settings, 11);
  const limits_run other = run_limits_seeded(instance, settings, 12);
  const limits_run again = run_limits_seeded(instance, settings, 11);
  EXPECT_EQ(again.start, first.start);
  EXPECT_EQ(again.start_score.violation, first.start_score.violation);
  EXPECT_EQ(again.start_score.objective, first.start_score.objective);
  EXPECT_EQ(again.initial_temperature, first.initial_temperature);
  EXPECT_EQ(again.best, first.best);
  EXPECT_EQ(again.best_score.violation, first.best_score.violation);
  EXPECT_EQ(again.best_score.objective, first.best_score.objective);
  EXPECT_EQ(again.tally.trials, first.tally.trials);
  EXPECT_EQ(again.tally.evaluations, first.tally.evaluations);
  EXPECT_NE(other.start, first.start);
}

TEST(run_limits_seeded, never_leaves_the_rules_and_scores_the_best_exactly) {
  // 12 piles: least takes above one lot (piles 2 and 7), a most below capacity (3, 10) and a
  // most of 0 (pile 6).
  const limits_instance instance = make_limits_family({.pile_count = 12, .parameter_count = 4});
  ASSERT_EQ(most_take(instance, 6), 0);
  ASSERT_GT(least_take(instance, 2), 1);
  std::int64_t moves = 0;
  std::int64_t off_rules = 0;
  std::vector<limits_score> bests;
  limits_hooks hooks;
  hooks.moved = [&](std::span<const std::int64_t> current) {
    ++moves;
    off_rules += blend_allowed(instance, current) ? 0 : 1;
  };
  hooks.level_done = [&](double, std::span<const std::int64_t> current,
                         std::span<const std::int64_t> best) {
    off_rules += blend_allowed(instance, current) ? 0 : 1;
    off_rules += blend_allowed(instance, best) ? 0 : 1;
  };
  hooks.new_best = [&](const limits_score& score) { bests.push_back(score); };
  const limits_run run = run_limits_seeded(instance, quick_settings(instance), 3, hooks);

  EXPECT_GT(moves, 0);
  EXPECT_EQ(off_rules, 0);
  ASSERT_TRUE(blend_allowed(instance, run.best));
  const limits_score exact = evaluate_limits(instance, run.best).score;
  EXPECT_EQ(run.best_score.violation, exact.violation);
  EXPECT_EQ(run.best_score.objective, exact.objective);
  ASSERT_FALSE(bests.empty());
  for (std::size_t k = 1; k < bests.size(); ++k) {
    EXPECT_TRUE(better(bests[k], bests[k - 1])) << "new best " << k;
  }
  EXPECT_EQ(bests.back().violation, run.best_score.violation);
  EXPECT_EQ(bests.back().objective, run.best_score.objective);
  EXPECT_FALSE(better(run.start_score, run.best_score));
}

struct small_case {
  std::string name;
  limits_family family;
};

std::vector<small_case> small_cases() {
  std::vector<small_case> cases;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    cases.push_back({"wet_" + std::to_string(seed),
                     {.pile_count = 5,
                      .parameter_count = 3,
                      .seed = seed,
                      .least_capacity = 1,
                      .most_capacity = 3}});
    cases.push_back({"dry_" + std::to_string(seed),
                     {.pile_count = 6,
                      .parameter_count = 4,
                      .seed = seed,
                      .moisture = true,
                      .least_capacity = 1,
                      .most_capacity = 3}});
    cases.push_back({"none_in_spec_" + std::to_string(seed),
                     {.pile_count = 5,
                      .parameter_count = 3,
                      .seed = seed,
                      .in_spec_possible = false,
                      .least_capacity = 1,
                      .most_capacity = 3}});
  }
  return cases;
}

constexpr std::uint32_t run_seeds = 8;

// Compliant whenever a compliant blend exists, for every seed; the enumerated best's score for
// most.
TEST(run_limits_seeded, against_every_allowed_blend_of_small_instances) {
  for (const small_case& c : small_cases()) {
    SCOPED_TRACE(c.name);
    const limits_instance instance = make_limits_family(c.family);
    const enumerated_best best = enumerate_best(instance);
    EXPECT_EQ(best.score.violation == 0.0, c.family.in_spec_possible);
    std::uint32_t found = 0;
    for (std::uint32_t seed = 1; seed <= run_seeds; ++seed) {
      const limits_run run = run_limits_seeded(instance, limits_default_search(instance), seed);
      EXPECT_FALSE(better(run.best_score, best.score)) << "seed " << seed;
      if (best.score.violation == 0.0) {
        EXPECT_EQ(run.best_score.violation, 0.0) << "seed " << seed;
      }
      // Another blend of the very same score is as good an answer.
      found += better(best.score, run.best_score) ? 0U : 1U;
    }
    EXPECT_GE(found, run_seeds * 3 / 4);
  }
}

// The blends one move from `blend` by the rules: each pile one allowed count up or down (0 to
// its least take and back, else one lot), and each pair of piles, one up and one down.
std::vector<std::vector<std::int64_t>> neighbours_of(const limits_instance& instance,
                                                     const std::vector<std::int64_t>& blend) {
  const auto counts = [&](std::int32_t pile) {
    const std::int64_t lots = blend[static_cast<std::size_t>(pile)];
    const std::int64_t least = least_take(instance, pile);
    return std::pair<std::int64_t, std::int64_t>{lots == 0 ? least : lots + 1,
                                                 lots == least ? 0 : lots - 1};
  };
  std::vector<std::vector<std::int64_t>> found;
  const auto keep = [&](const std::vector<std::int64_t>& trial) {
    if (blend_allowed(instance, trial)) {
      found.push_back(trial);
    }
  };
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    for (const std::int64_t lots : {counts(j).first, counts(j).second}) {
      std::vector<std::int64_t> trial = blend;
      trial[static_cast<std::size_t>(j)] = lots;
      keep(trial);
    }
    for (std::int32_t k = 0; k < instance.pile_count; ++k) {
      if (k != j) {
        std::vector<std::int64_t> trial = blend;
        trial[static_cast<std::size_t>(j)] = counts(j).first;
        trial[static_cast<std::size_t>(k)] = counts(k).second;
        keep(trial);
      }
    }
  }
  return found;
}

// The run ends with a descent: no blend one step or one transfer from its best comes before it
// in the model's order, compliant or not, wet or dry.
TEST(run_limits_seeded, best_is_a_local_optimum_of_steps_and_transfers) {
  std::vector<limits_family> families;
  for (const small_case& c : small_cases()) {
    families.push_back(c.family);
  }
  families.push_back({.pile_count = 15, .parameter_count = 5, .seed = 2, .moisture = true});
  families.push_back({.pile_count = 20, .parameter_count = 6, .seed = 3, .haulage_costs = true});
  for (const limits_family& family : families) {
    const limits_instance instance = make_limits_family(family);
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(std::to_string(family.pile_count) + " piles, seed " + std::to_string(seed));
      const limits_run run = run_limits_seeded(instance, quick_settings(instance), seed);
      const std::vector<std::vector<std::int64_t>> around = neighbours_of(instance, run.best);
      EXPECT_FALSE(around.empty());
      for (const std::vector<std::int64_t>& neighbour : around) {
        EXPECT_FALSE(better(evaluate_limits(instance, neighbour).score, run.best_score));
      }
    }
  }
}

// A fixture where the energy ranks the compliant blend above a non-compliant one of lower objective
// by a hair: the best is the compliant one.
TEST(run_limits_seeded, in_spec_blend_beats_an_off_spec_one_of_lower_objective) {
  limits_instance instance = piles_of({{4, 0, 4}, {4, 0, 4}}, 10);
  instance.quality = {60.0, 62.0};
  instance.parameters[0].max = 61.0;  // only blends with at least as much A as B are compliant
  instance.cost = {5.0, 0.0};         // A costs, B is free
  instance.requested_quantity = 40;
  instance.min_quantity = 40;
  instance.max_quantity = 40;
  const enumerated_best best = enumerate_best(instance);
  ASSERT_EQ(best.blend, (std::vector<std::int64_t>{2, 2}));
  for (std::uint32_t seed = 1; seed <= run_seeds; ++seed) {
    const limits_run run = run_limits_seeded(instance, limits_default_search(instance), seed);
    EXPECT_EQ(run.best, best.blend) << "seed " << seed;
  }
}

TEST(run_limits_seeded, refuses_settings_that_would_not_end_or_have_no_ratio_or_start) {
  const limits_instance instance = make_limits_family({.pile_count = 5, .parameter_count = 2});
  const search_settings good = limits_default_search(instance);
  struct refused_case {
    std::string name;
    std::function<void(search_settings&)> change;
  };
  const std::vector<refused_case> cases = {
      {"cooling_factor_1", [](search_settings& s) { s.cooling_factor = 1.0f; }},
      {"cooling_factor_0", [](search_settings& s) { s.cooling_factor = 0.0f; }},
      {"final_temperature_0", [](search_settings& s) { s.final_temperature = 0.0f; }},
      {"acceptance_ratio_0", [](search_settings& s) { s.acceptance_ratio = 0.0f; }},
      {"start_temperature_0", [](search_settings& s) { s.start_temperature = 0.0f; }},
  };
  for (const refused_case& c : cases) {
    search_settings settings = good;
    c.change(settings);
    EXPECT_NE(limits_settings_refusal(settings), std::nullopt) << c.name;
    EXPECT_THROW(run_limits_seeded(instance, settings, 1), std::invalid_argument) << c.name;
  }
}

// A ratio of 1, which the files take, starts as hot as a float ratio below 1 allows.
TEST(run_limits_seeded, takes_an_acceptance_ratio_of_1) {
  const limits_instance instance = make_limits_family({.pile_count = 5, .parameter_count = 2});
  search_settings settings = quick_settings(instance);
  settings.acceptance_ratio = 1.0f;
  EXPECT_EQ(limits_settings_refusal(settings), std::nullopt);
  const limits_run every = run_limits_seeded(instance, settings, 1);
  settings.acceptance_ratio = 0.9f;
  const limits_run most = run_limits_seeded(instance, settings, 1);
  EXPECT_TRUE(std::isfinite(every.initial_temperature));
  EXPECT_GT(every.initial_temperature, most.initial_temperature);
}

TEST(run_limits_seeded, a_lone_pile_that_cannot_move_returns_the_start) {
  const limits_instance instance = piles_of({{3, 3, 3}, {3, 0, 0}}, 10);
  const limits_run run = run_limits_seeded(instance, limits_default_search(instance), 1);
  EXPECT_EQ(run.start, (std::vector<std::int64_t>{3, 0}));
  EXPECT_EQ(run.best, run.start);
  EXPECT_EQ(run.tally.trials, 0);
}

// Piles of 10^9 lots of 1 t, the target far from where a short annealing leaves the best: the
// descent, a lot a move, would walk some 10^8 passes; it takes no more trials than the probes
// and the levels did, and its best is still a blend within the rules, scored exactly.
TEST(run_limits_seeded, descent_on_huge_piles_takes_no_more_trials_than_the_levels) {
  constexpr std::int64_t lots = 1'000'000'000;
  limits_instance instance = piles_of({{lots, 0, lots}, {lots, 0, lots}}, 1);
  instance.quality = {60.0, 70.0};
  instance.parameters[0].target = 69.0;
  instance.requested_quantity = lots;
  instance.demand_weight = 1.0;
  search_settings settings = limits_default_search(instance);
  settings.probe_trials = 10;
  settings.trials_per_temperature = 10;
  settings.start_temperature = 1.0f;
  settings.final_temperature = 0.5f;
  settings.cooling_factor = 0.5f;
  std::int64_t levels = 0;
  limits_hooks hooks;
  hooks.level_done = [&](double, std::span<const std::int64_t>, std::span<const std::int64_t>) {
    ++levels;
  };
  const limits_run run = run_limits_seeded(instance, settings, 1, hooks);
  const std::int64_t before_descent =
      settings.probe_trials + levels * settings.trials_per_temperature;
  EXPECT_LE(run.tally.trials, 2 * before_descent);
  EXPECT_TRUE(blend_allowed(instance, run.best));
  const limits_evaluation evaluation = evaluate_limits(instance, run.best);
  EXPECT_EQ(evaluation.score.violation, run.best_score.violation);
  EXPECT_EQ(evaluation.score.objective, run.best_score.objective);
}

// ---- The defaults and the families ---------------------------------------------------------

TEST(limits_default_search, taken_by_the_search_and_growing_with_the_piles) {
  const limits_instance small = make_limits_family({.pile_count = 15, .parameter_count = 8});
  const limits_instance large = make_limits_family({.pile_count = 100, .parameter_count = 30});
  const search_settings few = limits_default_search(small);
  const search_settings many = limits_default_search(large);
  EXPECT_EQ(settings_refusal(few), std::nullopt);
  EXPECT_EQ(settings_refusal(many), std::nullopt);
  EXPECT_GT(many.trials_per_temperature, few.trials_per_temperature);
  EXPECT_GT(many.probe_trials, few.probe_trials);
  EXPECT_GE(few.final_temperature, std::numeric_limits<float>::min());
}

// The energy's promise rests on the scale bounding every allowed blend's objective.
TEST(limits_energy_of, bounds_the_objective_of_every_allowed_blend) {
  for (const small_case& c : small_cases()) {
    SCOPED_TRACE(c.name);
    const limits_instance instance = make_limits_family(c.family);
    const double scale = limits_energy_of(instance).objective_scale;
    double largest = 0.0;
    for_each_allowed_blend(instance, [&](const std::vector<std::int64_t>& blend) {
      largest = std::max(largest, std::fabs(evaluate_limits(instance, blend).score.objective));
    });
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(largest, scale);
  }
}

TEST(limits_family, limits_some_but_not_all_piles_meet_and_an_in_spec_reference) {
  for (const bool moisture : {false, true}) {
    std::vector<std::int64_t> reference;
    const limits_instance instance = make_limits_family(
        {.pile_count = 40, .parameter_count = 9, .seed = 5, .moisture = moisture}, &reference);
    ASSERT_TRUE(blend_allowed(instance, reference));
    EXPECT_EQ(evaluate_limits(instance, reference).score.violation, 0.0);
    for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
      const limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(i)];
      if (!parameter.min && !parameter.max) {
        continue;
      }
      std::int32_t meeting = 0;
      for (std::int32_t j = 0; j < instance.pile_count; ++j) {
        meeting += limit_violation(parameter, instance.grade(j, i)) == 0.0 ? 1 : 0;
      }
      EXPECT_GT(meeting, 0) << "parameter " << i;
      EXPECT_LT(meeting, instance.pile_count) << "parameter " << i;
    }
  }
}

// Haulage costs change the costs and the demand weight alone: the same piles, limits, window
// and reference blend as the family without them.
TEST(limits_family, haulage_costs_keep_the_piles_and_limits) {
  for (const bool moisture : {false, true}) {
    const limits_family own{
        .pile_count = 30, .parameter_count = 8, .seed = 4, .moisture = moisture};
    limits_family haulage = own;
    haulage.haulage_costs = true;
    std::vector<std::int64_t> own_reference;
    std::vector<std::int64_t> haulage_reference;
    const limits_instance a = make_limits_family(own, &own_reference);
    const limits_instance b = make_limits_family(haulage, &haulage_reference);
    EXPECT_EQ(b.quality, a.quality);
    EXPECT_EQ(b.capacity, a.capacity);
    EXPECT_EQ(b.min_take, a.min_take);
    EXPECT_EQ(b.max_take, a.max_take);
    EXPECT_EQ(b.requested_quantity, a.requested_quantity);
    EXPECT_EQ(b.min_quantity, a.min_quantity);
    EXPECT_EQ(b.max_quantity, a.max_quantity);
    EXPECT_EQ(haulage_reference, own_reference);
    for (std::int32_t i = 0; i < a.parameter_count; ++i) {
      const auto index = static_cast<std::size_t>(i);
      EXPECT_EQ(b.parameters[index].min, a.parameters[index].min);
      EXPECT_EQ(b.parameters[index].max, a.parameters[index].max);
      EXPECT_EQ(b.parameters[index].target, a.parameters[index].target);
    }
    EXPECT_EQ(b.demand_weight, 5.0);
    for (const double cost : b.cost) {
      EXPECT_GE(cost, 1.0);
      EXPECT_LE(cost, 4.0);
    }
  }
}

}  // namespace
}  // namespace tolvane
