// The blend model: storage and its out-of-memory paths, the built-in instance, the two
// objectives and the editions' profiles, and the evaluation of a blend, bit for bit.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "console/edition_profile.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "model/storage.hpp"
#include "support/child_process.hpp"

namespace tolvane {
namespace {

using blend = std::array<std::int32_t, 6>;

// The 32-bit float nearest to a decimal, read the way a table of decimals is meant.
float nearest_float(const char* decimal) {
  return std::strtof(decimal, nullptr);
}

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---------------------------------------------------------------------------------------
// Storage: a request that cannot be met prints the helper's message on standard output and
// ends the process with status 1. The child's address space is capped, so the requests
// below fail for real instead of being promised by the kernel and never touched.

constexpr rlim_t address_space_cap = rlim_t{1} << 30;
constexpr std::int32_t huge_count = std::numeric_limits<std::int32_t>::max();

void cap_address_space() {
  const rlimit cap{address_space_cap, address_space_cap};
  if (setrlimit(RLIMIT_AS, &cap) != 0) {
    std::_Exit(125);
  }
}

struct out_of_memory_case {
  const char* name;
  std::function<void()> request;
  std::string expected_output;
  int expected_status;
};

TEST(storage, a_request_that_cannot_be_met_prints_its_message_and_ends_with_status_1) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
#endif
  const std::string vector_message = "Falta memoria para alocar o vetor de ponteiros";
  const out_of_memory_case cases[] = {
      // Under the same cap a modest block is given and nothing is printed: the cap alone
      // does not make the helpers fail.
      {"blocks that fit",
       [] {
         int_vector lots = alloc_int_vector(1 << 20);
         float_matrix table = alloc_float_matrix(6, 1 << 18);
         lots[0] = 1;
         table[5][0] = 1.0f;
       },
       "", 0},
      {"int vector", [] { alloc_int_vector(huge_count); }, vector_message, 1},
      {"float vector", [] { alloc_float_vector(huge_count); }, vector_message, 1},
      {"table of a matrix", [] { alloc_float_matrix(huge_count, 1); },
       "Falta memoria para alocar a matriz de ponteiros\n", 1},
      {"row of a matrix", [] { alloc_float_matrix(3, huge_count); },
       "Falta memoria para alocar a matriz de ponteiros.\n", 1},
      // Rows of 512 MiB: the first is given, the second is not.
      {"later row of a matrix", [] { alloc_float_matrix(3, 1 << 27); },
       "Falta memoria para alocar a matriz de ponteiros.\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Anything printed after the message (or a helper that returns) shows in the output
    // or the status.
    const testing::child_result result = testing::run_in_child([&c] {
      cap_address_space();
      c.request();
    });
    EXPECT_EQ(result.output, c.expected_output);
    EXPECT_EQ(result.exit_status, c.expected_status);
  }
}

// ---------------------------------------------------------------------------------------
// The built-in instance and the edition profiles.

constexpr const char* quality_table[6][7] = {
    {"68.8", "0.8", "0.01", "0.22", "0.037", "0", "8.8"},
    {"69.02", "0.53", "0.011", "0.24", "0.04", "0", "9.2"},
    {"69.04", "0.6", "0.012", "0.23", "0.052", "0", "9.4"},
    {"68.63", "0.83", "0.011", "0.25", "0.04", "0", "8.5"},
    {"68.86", "0.76", "0.01", "0.24", "0.039", "0", "8.9"},
    {"69.04", "0.53", "0.01", "0.23", "0.029", "0", "8.4"},
};
constexpr const char* required_table[7] = {"68.5", "0.65", "0.01", "0.25", "0.05", "0", "7"};
constexpr const char* lower_table[7] = {"68.5", "0", "0", "0", "0", "0", "0"};
constexpr const char* upper_table[7] = {"70", "0.8", "0.017", "0.4", "0.09", "0", "8.5"};
constexpr blend capacity_table = {40, 40, 30, 20, 40, 30};

void expect_vector(const float_vector& vector, const char* const (&decimals)[7]) {
  ASSERT_EQ(vector.count, 7);
  for (std::int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(vector[i], nearest_float(decimals[i])) << "parameter " << i + 1;
  }
}

struct edition_case {
  const char* name;
  const blend_objective& objective;
  penalty_model model;
  std::int32_t requested_quantity;
  const char* demand_weight;
  bool has_limits;
};

const edition_case editions[] = {
    {"first edition", target_objective, penalty_model::target, 6130, "10000", false},
    {"second edition", band_objective, penalty_model::band, 6100, "10", true},
};

TEST(build_instance, holds_the_builtin_tables_of_each_edition) {
  for (const auto& e : editions) {
    SCOPED_TRACE(e.name);
    blend_instance instance = build_instance(e.objective);
    EXPECT_EQ(instance.pile_count, 6);
    EXPECT_EQ(instance.parameter_count, 7);
    EXPECT_EQ(instance.lot_mass, 50);
    EXPECT_EQ(instance.penalty_model, e.model);
    EXPECT_EQ(instance.requested_quantity, e.requested_quantity);
    EXPECT_EQ(instance.demand_weight, nearest_float(e.demand_weight));
    const blend_objective held = objective_of(instance);
    EXPECT_EQ(held.penalty_model, e.model);
    EXPECT_EQ(held.requested_quantity, e.requested_quantity);
    EXPECT_EQ(held.demand_weight, nearest_float(e.demand_weight));
    ASSERT_EQ(instance.capacity.count, 6);
    for (std::int32_t j = 0; j < 6; ++j) {
      EXPECT_EQ(instance.capacity[j], capacity_table[static_cast<std::size_t>(j)]);
      for (std::int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(instance.quality[j][i], nearest_float(quality_table[j][i]))
            << "pile " << j + 1 << ", parameter " << i + 1;
      }
    }
    expect_vector(instance.required_quality, required_table);
    if (e.has_limits) {
      expect_vector(instance.lower_limit, lower_table);
      expect_vector(instance.upper_limit, upper_table);
    } else {
      EXPECT_EQ(instance.lower_limit.count, 0);
      EXPECT_EQ(instance.lower_limit.data, nullptr);
      EXPECT_EQ(instance.upper_limit.count, 0);
      EXPECT_EQ(instance.upper_limit.data, nullptr);
    }
    free_instance(instance);
  }
}

// Each edition's profile, and the objective and the search settings it is composed of, hold
// the design's constants, each compared as the 32-bit float nearest its decimal.
TEST(edition_profile, holds_the_constants_of_each_edition) {
  struct expected_profile {
    const char* name;
    const edition_profile& profile;
    const blend_objective& objective;
    const search_settings& search;
    penalty_model model;
    std::int32_t requested_quantity;
    const char* demand_weight;
    const char* heating_factor;
    const char* acceptance_ratio;
    std::int32_t trials_per_temperature;
    const char* cooling_factor;
    bool reports;
  };
  const expected_profile cases[] = {
      {"first edition", target_edition, target_objective, target_search, penalty_model::target,
       6130, "10000", "2", "0.9", 5000, "0.98", true},
      {"second edition", band_edition, band_objective, band_search, penalty_model::band, 6100, "10",
       "5", "0.95", 500, "0.99", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expect_objective = [&c](const blend_objective& o) {
      EXPECT_EQ(o.penalty_model, c.model);
      EXPECT_EQ(o.requested_quantity, c.requested_quantity);
      EXPECT_EQ(o.demand_weight, nearest_float(c.demand_weight));
    };
    const auto expect_search = [&c](const search_settings& s) {
      EXPECT_EQ(s.probe_trials, 500);
      EXPECT_EQ(s.start_temperature, nearest_float("10"));
      EXPECT_EQ(s.heating_factor, nearest_float(c.heating_factor));
      EXPECT_EQ(s.acceptance_ratio, nearest_float(c.acceptance_ratio));
      EXPECT_EQ(s.trials_per_temperature, c.trials_per_temperature);
      EXPECT_EQ(s.final_temperature, nearest_float("0.001"));
      EXPECT_EQ(s.cooling_factor, nearest_float(c.cooling_factor));
    };
    {
      SCOPED_TRACE("the edition's profile");
      expect_objective(c.profile.objective);
      expect_search(c.profile.search);
      EXPECT_EQ(c.profile.print.report_progress, c.reports);
      EXPECT_EQ(c.profile.print.report_inside_search, c.reports);
    }
    {
      SCOPED_TRACE("its objective and search settings on their own");
      expect_objective(c.objective);
      expect_search(c.search);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Evaluation of the built-in instance.

class builtin_instances : public ::testing::Test {
 protected:
  blend_instance target = build_instance(target_objective);
  blend_instance band = build_instance(band_objective);

  ~builtin_instances() override {
    free_instance(target);
    free_instance(band);
  }

  const blend_instance& instance_of(penalty_model model) const {
    return model == penalty_model::band ? band : target;
  }
};

// Each fo is pinned as its exact 32-bit value; `rounded` is the same value as the worked
// table rounds it, and `fo` printed to that many decimals must give it.
struct worked_fo {
  blend solution;
  penalty_model model;
  float fo;
  const char* rounded;
};

const worked_fo worked_fos[] = {
    {{40, 40, 30, 20, 40, 30}, penalty_model::band, 0x1.6ce782p+16f, "93415.51"},
    {{40, 40, 30, 12, 0, 0}, penalty_model::band, 0x1.4a7622p+15f, "42299.07"},
    {{1, 0, 0, 0, 0, 0}, penalty_model::band, 0x1.da64p+15f, "60722.00"},
    {{0, 0, 0, 20, 0, 0}, penalty_model::band, 0x1.9d1802p+15f, "52876.00"},
    {{40, 40, 30, 20, 40, 30}, penalty_model::target, 0x1.274266p+25f, "38700236"},
    {{40, 40, 30, 12, 0, 0}, penalty_model::target, 0x1.251e36p+18f, "300152.8"},
    {{40, 40, 30, 13, 0, 0}, penalty_model::target, 0x1.86ece2p+17f, "200153.8"},
    // The quality penalty of about 1.15 is below half the float spacing at this size.
    {{1, 0, 0, 0, 0, 0}, penalty_model::target, 60800000.0f, "60800000"},
    {{0, 0, 0, 20, 0, 0}, penalty_model::target, 0x1.87635ap+25f, "51300020"},
};

std::string rounded_like(float fo, const std::string& rounded) {
  const auto point = rounded.find('.');
  const int decimals =
      point == std::string::npos ? 0 : static_cast<int>(rounded.size() - point - 1);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(fo));
  return text;
}

TEST_F(builtin_instances, evaluate_blend_gives_the_worked_values_exactly) {
  for (const auto& w : worked_fos) {
    SCOPED_TRACE(std::string(w.model == penalty_model::band ? "band " : "target ") + w.rounded);
    ASSERT_EQ(rounded_like(w.fo, w.rounded), w.rounded) << "the pinned value itself";
    const float fo = evaluate_blend(instance_of(w.model), w.solution);
    EXPECT_EQ(fo, w.fo) << printed("%a", static_cast<double>(fo));
  }
}

TEST_F(builtin_instances, evaluate_blend_leaves_its_inputs_and_repeats_itself) {
  const blend solution = {40, 40, 30, 12, 0, 0};
  blend copy = solution;
  const float first = evaluate_blend(band, copy);
  EXPECT_EQ(evaluate_blend(band, copy), first);
  EXPECT_EQ(copy, solution);
}

// The rules of the evaluation written out plainly, in long double: the working precision is
// free, so every blend must come out the same bit for bit.
float reference_fo(const blend_instance& instance, const blend& solution) {
  using wide = long double;
  std::int32_t total_lots = 0;
  float mass = 0.0f;
  for (std::int32_t j = 0; j < 6; ++j) {
    const std::int32_t lots = solution[static_cast<std::size_t>(j)];
    total_lots += lots;
    mass = static_cast<float>(static_cast<wide>(lots * instance.lot_mass) + mass);
  }
  const wide m = mass;
  const wide percent = 0.01L;
  float penalty = 0.0f;
  for (std::int32_t i = 0; i < 7; ++i) {
    float average = 0.0f;
    for (std::int32_t j = 0; j < 6; ++j) {
      average = static_cast<float>(static_cast<wide>(solution[static_cast<std::size_t>(j)]) *
                                       static_cast<wide>(instance.quality[j][i]) / total_lots +
                                   average);
    }
    const wide a = average;
    wide term = 0.0L;
    if (instance.penalty_model == penalty_model::band) {
      const wide lower = instance.lower_limit[i];
      const wide upper = instance.upper_limit[i];
      term = a > lower
                 ? (a > upper ? (a - upper) * 1000 * m * percent : (upper - a) * 100 * m * percent)
                 : (lower - a) * m * percent;
    } else {
      const wide required = instance.required_quality[i];
      term = required > a ? (required - a) * m * percent : (a - required) * m * percent;
    }
    penalty = static_cast<float>(term + penalty);
  }
  const wide requested = instance.requested_quantity;
  const wide quantity = (requested > m ? requested - m : m - requested) * instance.demand_weight;
  return static_cast<float>(quantity + penalty);
}

TEST_F(builtin_instances, evaluate_blend_agrees_with_the_rules_on_random_blends) {
  std::mt19937 draws(7);
  for (int n = 0; n < 20000; ++n) {
    blend solution{};
    for (std::size_t j = 0; j < 6; ++j) {
      const auto full = static_cast<std::uint32_t>(band.capacity[static_cast<std::int32_t>(j)]);
      solution[j] = static_cast<std::int32_t>(draws() % (full + 1));
    }
    if (solution == blend{}) {
      continue;
    }
    for (const blend_instance* instance : {&target, &band}) {
      ASSERT_EQ(evaluate_blend(*instance, solution), reference_fo(*instance, solution))
          << ::testing::PrintToString(solution);
    }
  }
}

struct worked_averages {
  blend solution;
  std::array<const char*, 7> printed;
};

TEST_F(builtin_instances, blend_quality_gives_the_worked_averages) {
  const worked_averages cases[] = {
      {{40, 40, 30, 20, 40, 30},
       {"68.910995", "0.670500", "0.010600", "0.234000", "0.039350", "0.000000", "8.900000"}},
      {{40, 40, 30, 12, 0, 0},
       {"68.914429", "0.665246", "0.010918", "0.231967", "0.041967", "0.000000", "9.049180"}},
      // 68.800003: printed from the 32-bit value of 68.8.
      {{1, 0, 0, 0, 0, 0},
       {"68.800003", "0.800000", "0.010000", "0.220000", "0.037000", "0.000000", "8.800000"}},
  };
  for (const auto& c : cases) {
    std::array<float, 7> obtained;
    obtained.fill(-1.0f);
    blend_quality(band, c.solution, obtained);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(printed("%f", static_cast<double>(obtained[i])), c.printed[i])
          << "parameter " << i + 1 << " of " << ::testing::PrintToString(c.solution);
    }
  }
}

// The per-pile division and the rounding after every pile show in the last bit: one sum
// divided at the end, or a sum kept in double, would land on the float nearest the decimal.
TEST_F(builtin_instances, blend_quality_rounds_after_every_pile) {
  std::array<float, 7> obtained{};
  blend_quality(band, blend{40, 40, 30, 20, 40, 30}, obtained);
  EXPECT_EQ(obtained[0], std::nextafter(68.911f, 0.0f));
  EXPECT_EQ(obtained[1], std::nextafter(0.6705f, 1.0f));
}

// The worked blends reach the limits and the required value exactly, so the table above runs
// through the equality branches of both models.
TEST_F(builtin_instances, worked_blends_reach_the_limits_exactly) {
  std::array<float, 7> one_lot_of_pile_1{};
  std::array<float, 7> pile_4_full{};
  blend_quality(band, blend{1, 0, 0, 0, 0, 0}, one_lot_of_pile_1);
  blend_quality(band, blend{0, 0, 0, 20, 0, 0}, pile_4_full);
  EXPECT_EQ(one_lot_of_pile_1[1], band.upper_limit[1]);
  EXPECT_EQ(pile_4_full[6], band.upper_limit[6]);
  EXPECT_EQ(pile_4_full[3], target.required_quality[3]);
  EXPECT_EQ(pile_4_full[5], band.lower_limit[5]);
  EXPECT_EQ(pile_4_full[5], target.required_quality[5]);
}

// ---------------------------------------------------------------------------------------
// One pile, one parameter, one lot of mass 100, asked for exactly: fo is the parameter's
// term alone, so each branch of each model shows with its own weight.

struct term_case {
  const char* name;
  penalty_model model;
  float average;
  float expected_fo;
};

blend_instance one_parameter_fixture(penalty_model model, float quality) {
  blend_instance instance =
      allocate_instance(1, 1, model == penalty_model::band ? band_objective : target_objective);
  instance.quality[0][0] = quality;
  instance.capacity[0] = 1;
  instance.required_quality[0] = 1.0f;
  if (model == penalty_model::band) {
    instance.lower_limit[0] = 1.0f;
    instance.upper_limit[0] = 1.5f;
  }
  instance.lot_mass = 100;
  instance.requested_quantity = 100;
  return instance;
}

TEST(evaluate_blend, scores_each_parameter_by_its_model) {
  const float just_above_lower = std::nextafter(1.0f, 2.0f);
  const term_case cases[] = {
      // Band from 1 to 1.5, mass 100: the weights are 1000, 100 and 1, times 0.01.
      {"above the band", penalty_model::band, 2.0f, 500.0f},
      {"at the upper limit", penalty_model::band, 1.5f, 0.0f},
      {"inside the band", penalty_model::band, 1.25f, 25.0f},
      {"at the lower limit", penalty_model::band, 1.0f, 0.0f},
      {"below the band", penalty_model::band, 0.5f, 0.5f},
      // Target 1, mass 100: the distance on either side, times 0.01.
      {"above the target", penalty_model::target, 1.5f, 0.5f},
      {"at the target", penalty_model::target, 1.0f, 0.0f},
      {"below the target", penalty_model::target, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    blend_instance instance = one_parameter_fixture(c.model, c.average);
    EXPECT_EQ(evaluate_blend(instance, blend{1}), c.expected_fo);
    free_instance(instance);
  }

  // Just above the lower limit the blend is inside the band and pays almost the whole span.
  blend_instance instance = one_parameter_fixture(penalty_model::band, just_above_lower);
  const float fo = evaluate_blend(instance, blend{1});
  EXPECT_LT(fo, 50.0f);
  EXPECT_GT(fo, 49.9999f);
  free_instance(instance);
}

// ---------------------------------------------------------------------------------------
// A blend without lots.

// An upper bound on the fo of every blend with lots, argued without the code: the mass lies
// between one lot and every pile full; each average lies within the span of the piles'
// qualities, and each term is at most its heaviest weight times the farthest distance.
double fo_bound(const blend_instance& instance) {
  double greatest_mass = 0.0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    greatest_mass += instance.capacity[j] * instance.lot_mass;
  }
  const double requested = instance.requested_quantity;
  double bound = std::max(requested - instance.lot_mass, greatest_mass - requested) *
                 static_cast<double>(instance.demand_weight);
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    double lowest = instance.quality[0][i];
    double highest = lowest;
    for (std::int32_t j = 1; j < instance.pile_count; ++j) {
      lowest = std::min(lowest, static_cast<double>(instance.quality[j][i]));
      highest = std::max(highest, static_cast<double>(instance.quality[j][i]));
    }
    double weight_times_distance = 0.0;
    if (instance.penalty_model == penalty_model::band) {
      const double lower = instance.lower_limit[i];
      const double upper = instance.upper_limit[i];
      weight_times_distance =
          std::max({(highest - upper) * 1000.0, (upper - lowest) * 100.0, lower - lowest, 0.0});
    } else {
      const double required = instance.required_quality[i];
      weight_times_distance = std::max(highest - required, required - lowest);
    }
    bound += weight_times_distance * greatest_mass * 0.01;
  }
  return bound * (1.0 + 1e-5);  // room for the rounding of the stored floats
}

// The worst fo among blends that are likely to be bad: one lot, a coarse grid of every pile
// (empty, one lot, half, one short of full, full) and random blends.
float worst_fo_found(const blend_instance& instance) {
  float worst = 0.0f;
  const auto consider = [&](const blend& solution) {
    if (std::any_of(solution.begin(), solution.end(), [](std::int32_t lots) { return lots; })) {
      worst = std::max(worst, evaluate_blend(instance, solution));
    }
  };
  blend solution{};
  const std::function<void(std::size_t)> grid = [&](std::size_t pile) {
    if (pile == solution.size()) {
      consider(solution);
      return;
    }
    const std::int32_t full = instance.capacity[static_cast<std::int32_t>(pile)];
    for (const std::int32_t lots : {0, 1, full / 2, full - 1, full}) {
      solution[pile] = lots;
      grid(pile + 1);
    }
  };
  grid(0);
  std::mt19937 draws(20261222);
  for (int n = 0; n < 100000; ++n) {
    for (std::size_t j = 0; j < solution.size(); ++j) {
      const auto full = static_cast<std::uint32_t>(instance.capacity[static_cast<std::int32_t>(j)]);
      solution[j] = static_cast<std::int32_t>(draws() % (full + 1));
    }
    consider(solution);
  }
  return worst;
}

TEST_F(builtin_instances, a_blend_without_lots_is_finite_and_worse_than_every_blend_with_lots) {
  for (const blend_instance* built_in : {&target, &band}) {
    const blend_instance& instance = *built_in;
    SCOPED_TRACE(built_in == &target ? "first edition" : "second edition");
    const float empty = evaluate_blend(instance, blend{});
    EXPECT_TRUE(std::isfinite(empty));
    EXPECT_EQ(empty, empty_blend_fo(instance));

    const float worst = worst_fo_found(instance);
    const double bound = fo_bound(instance);
    EXPECT_GE(bound, static_cast<double>(worst)) << "the bound itself";
    EXPECT_GT(static_cast<double>(empty), bound);
    // The quantity term alone is no such value in the second edition.
    EXPECT_GT(empty, static_cast<float>(instance.requested_quantity) * instance.demand_weight);
  }
}

TEST_F(builtin_instances, blend_quality_of_a_blend_without_lots_is_zero) {
  std::array<float, 7> obtained;
  obtained.fill(-1.0f);
  blend_quality(band, blend{}, obtained);
  for (const float average : obtained) {
    EXPECT_EQ(average, 0.0f);
  }
}

}  // namespace
}  // namespace tolvane
