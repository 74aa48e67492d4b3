// Both search kernels under the one loop against the literal form of the search (the
// oracle in testkit/literal_search.hpp): for the same seed and start blend each must estimate
// the same temperature, return the same blend and fo_star, make the same hook calls with the
// same values, and leave the generator in the same state. The real profiles run for a few seeds;
// shortened profiles (the same code with fewer trials per level and faster cooling, still from the
// hot start down to the frozen end) run for many.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/edition_profile.hpp"
#include "model/evaluation.hpp"
#include "search/algorithm.hpp"
#include "search/anneal.hpp"
#include "search/certified_kernel.hpp"
#include "search/checked_kernel.hpp"
#include "search/exact_kernel.hpp"
#include "search/random.hpp"
#include "search/settings.hpp"
#include "search/temperature.hpp"
#include "testkit/literal_search.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

using namespace tolvane;

// Everything one annealing run makes visible, in order.
struct run_record {
  float temperature = 0.0f;
  float fo_star = 0.0f;
  std::vector<std::int32_t> blend;
  std::vector<float> new_best_lines;
  std::vector<std::int32_t> best_found_blend;
  std::int32_t best_found_calls = 0;
  std::uint32_t next_draw = 0;
  search_tally tally;
};

// The programs' search (the certified kernel, or the checked one in the checking build), each
// kernel under the one loop, the checked one counting its claims, and the oracle.
enum class form { search, certified, exact, checked, counting, literal };

// The claims of the checking kernel that every positive draw of u rejects every allowed move,
// counted: the runs below must take the batch path, not merely pass without it.
std::int64_t claims_made = 0;

template <typename Rule>
struct claim_counting_kernel : checked_kernel<Rule> {
  bool rejects_every_move() {
    const bool claimed = checked_kernel<Rule>::rejects_every_move();
    claims_made += claimed ? 1 : 0;
    return claimed;
  }
};

// The hooks the profile's front end sets (a line at every new best when it shows the progress,
// the best blend when it shows it from inside the search), recording into `record`.
anneal_hooks recording_hooks(run_record& record, const print_switches& print) {
  anneal_hooks hooks;
  if (print.report_progress) {
    hooks.new_best = [&record](float fo_star) { record.new_best_lines.push_back(fo_star); };
  }
  if (print.report_inside_search) {
    hooks.best_found = [&record](std::span<const std::int32_t> best) {
      ++record.best_found_calls;
      record.best_found_blend.assign(best.begin(), best.end());
    };
  }
  return hooks;
}

// As the annealing run does it: estimate from the start blend, then anneal, the generator
// running on from the seed. The instance holds the objective; the profile gives the search's
// settings and the hooks set.
run_record run(form f, const blend_instance& instance, const edition_profile& profile,
               std::span<const std::int32_t> start, std::uint32_t seed) {
  run_record record;
  std::vector<std::int32_t> solution(start.begin(), start.end());
  seed_generator(seed);
  const anneal_hooks hooks = recording_hooks(record, profile.print);
  const auto estimate = [&](auto estimate_form) {
    record.temperature = estimate_form(instance, solution, profile.search, &record.tally);
  };
  const auto search = [&](auto anneal_form) {
    record.fo_star =
        anneal_form(instance, solution, record.temperature, profile.search, hooks, &record.tally);
  };
  switch (f) {
    case form::search:
      estimate(estimate_initial_temperature);
      search(anneal);
      break;
    case form::certified:
      estimate(estimate_with<certified_kernel>);
      search(anneal_with<certified_kernel>);
      break;
    case form::exact:
      estimate(estimate_with<exact_kernel>);
      search(anneal_with<exact_kernel>);
      break;
    case form::checked:
      estimate(estimate_with<checked_kernel>);
      search(anneal_with<checked_kernel>);
      break;
    case form::counting:
      estimate(estimate_with<claim_counting_kernel>);
      search(anneal_with<claim_counting_kernel>);
      break;
    case form::literal:
      estimate(literal::estimate_initial_temperature);
      search(literal::anneal);
      break;
  }
  record.blend = solution;
  record.next_draw = static_cast<std::uint32_t>(random_below(1 << 30));
  return record;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  for (const float value : values) {
    bits.push_back(std::bit_cast<std::uint32_t>(value));
  }
  return bits;
}

void expect_same_run_as(form f, const run_record& oracle, const blend_instance& instance,
                        const edition_profile& profile, std::span<const std::int32_t> start,
                        std::uint32_t seed) {
  const run_record fast = run(f, instance, profile, start, seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", form " + std::to_string(static_cast<int>(f)));
  // Bit for bit: a NaN fo_star is the same NaN.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(fast.temperature),
            std::bit_cast<std::uint32_t>(oracle.temperature));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(fast.fo_star),
            std::bit_cast<std::uint32_t>(oracle.fo_star));
  EXPECT_EQ(fast.blend, oracle.blend);
  EXPECT_EQ(bits_of(fast.new_best_lines), bits_of(oracle.new_best_lines));
  EXPECT_EQ(fast.best_found_calls, oracle.best_found_calls);
  EXPECT_EQ(fast.best_found_blend, oracle.best_found_blend);
  EXPECT_EQ(fast.next_draw, oracle.next_draw);
  EXPECT_EQ(fast.tally.trials, oracle.tally.trials);
  // The point of the kernels: fewer evaluations for the same trials, and far fewer from the
  // bounds.
  EXPECT_LT(fast.tally.evaluations, oracle.tally.evaluations);
}

// The programs' search and the two kernels under the one loop, each against the oracle.
void expect_same_run(const blend_instance& instance, const edition_profile& profile,
                     std::span<const std::int32_t> start, std::uint32_t seed) {
  const run_record oracle = run(form::literal, instance, profile, start, seed);
  for (const form f : {form::search, form::certified, form::exact}) {
    expect_same_run_as(f, oracle, instance, profile, start, seed);
  }
}

std::vector<std::int32_t> random_start(const blend_instance& instance, std::uint32_t seed) {
  std::vector<std::int32_t> start(static_cast<std::size_t>(instance.pile_count));
  seed_generator(seed);
  random_solution(instance.capacity, instance.pile_count, start);
  return start;
}

// Fewer trials per level and faster cooling: every temperature regime, in little time.
edition_profile shortened(edition_profile profile, std::int32_t trials_per_temperature) {
  profile.search.trials_per_temperature = trials_per_temperature;
  profile.search.cooling_factor = 0.9f;
  return profile;
}

// A made-up instance scored by the profile's model and mass weight.
blend_instance made_up_instance(std::int32_t pile_count, std::int32_t parameter_count,
                                const edition_profile& profile) {
  return synthetic_instance(pile_count, parameter_count, profile.objective.penalty_model,
                            profile.objective.demand_weight);
}

struct equality_case {
  std::string name;
  edition_profile profile;
  std::int32_t pile_count;  // 0 for the built-in instance
  std::int32_t parameter_count;
  std::uint32_t first_seed;
  std::uint32_t seed_count;
};

void PrintTo(const equality_case& c, std::ostream* out) {
  *out << c.name;
}

blend_instance instance_of(const equality_case& c) {
  return c.pile_count == 0 ? build_instance(c.profile.objective)
                           : made_up_instance(c.pile_count, c.parameter_count, c.profile);
}

class search_equality : public testing::TestWithParam<equality_case> {};

TEST_P(search_equality, same_runs_as_the_literal_form_from_random_starts) {
  const equality_case& c = GetParam();
  const blend_instance instance = instance_of(c);
  for (std::uint32_t seed = c.first_seed; seed < c.first_seed + c.seed_count; ++seed) {
    expect_same_run(instance, c.profile, random_start(instance, seed), seed * 7919U + 1U);
  }
}

// The seeds first_seed .. first_seed + count - 1 in cases of `chunk` seeds each, named
// name_1, name_2, ..., so that the cases run side by side and each names its seeds' range.
void add_cases(std::vector<equality_case>& cases, const std::string& name,
               const edition_profile& profile, std::int32_t pile_count,
               std::int32_t parameter_count, std::uint32_t first_seed, std::uint32_t count,
               std::uint32_t chunk) {
  for (std::uint32_t start = 0; start < count; start += chunk) {
    cases.push_back({name + "_" + std::to_string(start / chunk + 1), profile, pile_count,
                     parameter_count, first_seed + start, std::min(chunk, count - start)});
  }
}

// At least 30 runs of each edition as the programs run them, a thousand of each on
// shortened profiles, and the made-up instances of the growth family.
std::vector<equality_case> equality_cases() {
  std::vector<equality_case> cases;
  add_cases(cases, "target_real", target_edition, 0, 0, 1, 30, 1);
  add_cases(cases, "band_real", band_edition, 0, 0, 1, 30, 5);
  add_cases(cases, "target_short", shortened(target_edition, 100), 0, 0, 100, 1000, 250);
  add_cases(cases, "band_short", shortened(band_edition, 100), 0, 0, 100, 1000, 250);
  add_cases(cases, "band_6x7", shortened(band_edition, 100), 6, 7, 400, 40, 40);
  add_cases(cases, "band_24x14", shortened(band_edition, 100), 24, 14, 500, 20, 20);
  add_cases(cases, "band_96x28", shortened(band_edition, 20), 96, 28, 550, 3, 3);
  add_cases(cases, "target_96x28", shortened(target_edition, 20), 96, 28, 600, 3, 3);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(editions, search_equality, testing::ValuesIn(equality_cases()),
                         [](const testing::TestParamInfo<equality_case>& param) {
                           return param.param.name;
                         });

// The two kernels side by side, every answer compared as the search goes (a difference stops
// the test), in the ordinary build as in the checking one.
TEST(search_equality, checked_kernel_finds_the_two_kernels_agreeing) {
  for (const edition_profile& real : {target_edition, band_edition}) {
    const edition_profile profile = shortened(real, 100);
    const blend_instance instance = build_instance(profile.objective);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      const std::vector<std::int32_t> start = random_start(instance, seed);
      const run_record oracle = run(form::literal, instance, profile, start, seed);
      expect_same_run_as(form::checked, oracle, instance, profile, start, seed);
    }
  }
}

// Beyond 32 piles the mask of allowed moves takes more than one word: made-up instances of
// both models, from 33 piles to the mask's 256, where the cold levels draw their trials in
// batches over a mask of several words. The checking kernel compares every answer, and every
// claim, with the exact kernel's trial for trial; the run with the literal form's.
TEST(search_equality, wide_masks_draw_the_same_trials_as_the_exact_kernel) {
  struct wide_case {
    const edition_profile* profile;
    std::int32_t pile_count;
    std::int32_t parameter_count;
    std::int32_t trials_per_temperature;
  };
  for (const wide_case& c :
       {wide_case{&band_edition, 33, 5, 300}, wide_case{&band_edition, 96, 28, 400},
        wide_case{&target_edition, 96, 7, 300}, wide_case{&band_edition, 256, 3, 600}}) {
    SCOPED_TRACE(std::to_string(c.pile_count) + " x " + std::to_string(c.parameter_count));
    const edition_profile profile = shortened(*c.profile, c.trials_per_temperature);
    const blend_instance instance = made_up_instance(c.pile_count, c.parameter_count, profile);
    const std::vector<std::int32_t> start = random_start(instance, 31);
    const run_record oracle = run(form::literal, instance, profile, start, 37);
    claims_made = 0;
    expect_same_run_as(form::counting, oracle, instance, profile, start, 37);
    EXPECT_GT(claims_made, 0);
  }
}

// Starts the random start rarely draws: nothing in the blend, every pile full, one lot. The
// estimate cannot move the first two and returns at once; the annealing moves them all.
TEST(search_equality, same_runs_from_edge_starts) {
  for (const edition_profile& real : {target_edition, band_edition}) {
    const edition_profile profile = shortened(real, 100);
    const blend_instance instance = build_instance(profile.objective);
    const std::vector<std::vector<std::int32_t>> starts = {
        {0, 0, 0, 0, 0, 0}, {40, 40, 30, 20, 40, 30}, {1, 0, 0, 0, 0, 0}};
    for (const std::vector<std::int32_t>& start : starts) {
      expect_same_run(instance, profile, start, 42);
    }
  }
}

float floats_away(float value, int steps) {
  const float toward =
      steps > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  for (int n = steps > 0 ? steps : -steps; n > 0; --n) {
    value = std::nextafter(value, toward);
  }
  return value;
}

// Every limit (or required value) a few floats from the average of the blend a first run
// ends at, where the runs that follow spend their cold levels: the averages of the blends
// tried there lie a few floats from a branch point, the regions of the linear bounds last a
// move or none, and the bounds cross branches often.
TEST(search_equality, same_runs_with_every_limit_a_few_floats_from_the_best_blends_average) {
  for (const edition_profile& real : {target_edition, band_edition}) {
    const edition_profile profile = shortened(real, 100);
    const bool band = profile.objective.penalty_model == penalty_model::band;
    for (const int steps : {-3, 2}) {
      SCOPED_TRACE(std::string(band ? "band" : "target") + ", limits " + std::to_string(steps) +
                   " floats from the averages");
      blend_instance instance = build_instance(profile.objective);
      const run_record first = run(form::literal, instance, profile, random_start(instance, 1), 1);
      std::vector<float> averages(static_cast<std::size_t>(instance.parameter_count));
      blend_quality(instance, first.blend, averages);
      for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
        const float limit = floats_away(averages[static_cast<std::size_t>(i)], steps);
        if (!band) {
          instance.required_quality[i] = limit;
        } else if (i % 2 == 0) {
          instance.lower_limit[i] = limit;
          instance.upper_limit[i] = std::max(instance.upper_limit[i], limit + 1.0f);
        } else {
          instance.upper_limit[i] = limit;
          instance.lower_limit[i] = std::min(instance.lower_limit[i], limit - 1.0f);
        }
      }
      for (std::uint32_t seed = 2; seed <= 11; ++seed) {
        expect_same_run(instance, profile, random_start(instance, seed), seed);
      }
    }
  }
}

// A quality that is not a number, or infinite, makes the fo of every blend with lots NaN
// (or infinite) while the empty blend keeps its finite fo; the bounds are off for such an
// instance, and every decision must still come out as the literal form's, on the built-in
// instance and on one too wide for the mask, the neighbour bounds and the estimator.
TEST(search_equality, same_runs_with_a_quality_that_is_not_finite) {
  for (const float odd :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    for (const edition_profile& real : {target_edition, band_edition}) {
      edition_profile profile = shortened(real, 50);
      // A ratio a NaN fo can meet: the estimate's passes then decide on the NaN deltas.
      profile.search.acceptance_ratio = 0.4f;
      blend_instance instance = build_instance(profile.objective);
      instance.quality[0][0] = odd;
      for (const std::vector<std::int32_t>& start :
           {std::vector<std::int32_t>{1, 0, 0, 0, 0, 0},
            std::vector<std::int32_t>{3, 1, 0, 2, 0, 5}, random_start(instance, 9)}) {
        expect_same_run(instance, profile, start, 17);
      }
      blend_instance wide = made_up_instance(300, 3, profile);
      wide.quality[7][1] = odd;
      expect_same_run(wide, shortened(profile, 5), random_start(wide, 4), 23);
    }
  }
}

// The evaluation, with the machine's lanes and with the generic ones, against the literal
// form's, over blends of every size in both models, the empty blend and the full stock
// included.
TEST(evaluate_blend, equals_the_literal_form_on_every_size) {
  struct size_case {
    std::int32_t pile_count;
    std::int32_t parameter_count;
  };
  for (const blend_objective& objective : {target_objective, band_objective}) {
    for (const size_case size : {size_case{0, 0}, size_case{6, 7}, size_case{3, 8},
                                 size_case{24, 14}, size_case{96, 28}, size_case{5, 17}}) {
      const blend_instance instance =
          size.pile_count == 0
              ? build_instance(objective)
              : synthetic_instance(size.pile_count, size.parameter_count, objective.penalty_model,
                                   objective.demand_weight);
      const auto width = static_cast<std::size_t>(instance.pile_count);
      std::minstd_rand draws(static_cast<std::uint32_t>(instance.pile_count + 1));
      std::vector<std::int32_t> blend(width, 0);
      for (std::int32_t b = 0; b < 500; ++b) {
        SCOPED_TRACE(std::to_string(instance.pile_count) + "x" +
                     std::to_string(instance.parameter_count) + " blend " + std::to_string(b));
        const float expected = literal::evaluate_blend(instance, blend);
        EXPECT_EQ(evaluate_blend(instance, blend), expected);
        // The lanes in the form any compiler builds, which this machine would not otherwise run.
        EXPECT_EQ(detail::evaluate_blend_generic_lanes(instance, blend), expected);
        for (std::size_t j = 0; j < width; ++j) {
          const std::int32_t capacity = instance.capacity[static_cast<std::int32_t>(j)];
          blend[j] =
              b == 0
                  ? capacity
                  : static_cast<std::int32_t>(draws() % static_cast<std::uint32_t>(capacity + 1));
        }
      }
    }
  }
}

// A pile without lots is skipped in the averages only while its qualities are finite: an
// infinite quality times no lots is not 0, and the fo must come out as the literal form's,
// bit for bit.
TEST(evaluate_blend, pile_without_lots_and_an_infinite_quality_gives_the_literal_forms_value) {
  for (const blend_objective& objective : {target_objective, band_objective}) {
    blend_instance instance = build_instance(objective);
    instance.quality[4][2] = std::numeric_limits<float>::infinity();
    const std::vector<std::int32_t> blend = {10, 0, 5, 7, 0, 3};
    EXPECT_EQ(std::bit_cast<std::uint32_t>(evaluate_blend(instance, blend)),
              std::bit_cast<std::uint32_t>(literal::evaluate_blend(instance, blend)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(detail::evaluate_blend_generic_lanes(instance, blend)),
              std::bit_cast<std::uint32_t>(literal::evaluate_blend(instance, blend)));
    EXPECT_TRUE(std::isnan(evaluate_blend(instance, blend)));
  }
}

}  // namespace
