// The exact search against a plain enumeration of small made-up instances: the same answer,
// every blend accounted for, and no ruled-out group holding a blend that could have won.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/evaluation.hpp"
#include "optimum/enumeration.hpp"
#include "support/child_process.hpp"
#include "support/program_texts.hpp"
#include "support/unwritable_outputs.hpp"

namespace tolvane {
namespace {

constexpr std::int32_t piles = 4;
constexpr std::int32_t parameters = 3;
using blend = std::array<std::int32_t, piles>;

struct instance_values {
  penalty_model model;
  std::array<std::array<float, parameters>, piles> quality;
  std::array<std::int32_t, piles> capacity;
  std::array<float, parameters> required;
  std::array<float, parameters> lower;
  std::array<float, parameters> upper;
  std::int32_t lot_mass;
  std::int32_t requested_quantity;
  float demand_weight;
};

struct made_up {
  blend_instance instance;
};

made_up make(const instance_values& values) {
  made_up made{allocate_instance(piles, parameters,
                                 {.penalty_model = values.model,
                                  .requested_quantity = values.requested_quantity,
                                  .demand_weight = values.demand_weight})};
  blend_instance& instance = made.instance;
  for (std::int32_t j = 0; j < piles; ++j) {
    for (std::int32_t i = 0; i < parameters; ++i) {
      instance.quality[j][i] =
          values.quality[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    }
    instance.capacity[j] = values.capacity[static_cast<std::size_t>(j)];
  }
  for (std::int32_t i = 0; i < parameters; ++i) {
    const auto at = static_cast<std::size_t>(i);
    instance.required_quality[i] = values.required[at];
    if (values.model == penalty_model::band) {
      instance.lower_limit[i] = values.lower[at];
      instance.upper_limit[i] = values.upper[at];
    }
  }
  instance.lot_mass = values.lot_mass;
  return made;
}

// Every blend, in increasing lexicographic order.
template <typename Visit>
void for_each_blend(const blend_instance& instance, Visit visit) {
  blend b{};
  for (b[0] = 0; b[0] <= instance.capacity[0]; ++b[0]) {
    for (b[1] = 0; b[1] <= instance.capacity[1]; ++b[1]) {
      for (b[2] = 0; b[2] <= instance.capacity[2]; ++b[2]) {
        for (b[3] = 0; b[3] <= instance.capacity[3]; ++b[3]) {
          visit(b);
        }
      }
    }
  }
}

struct enumerated {
  blend best{};
  float fo = 0.0f;
  std::uint64_t count = 0;
};

// The first blend of lowest fo in lexicographic order, found by looking at every one.
enumerated enumerate_all(const made_up& made) {
  enumerated all;
  for_each_blend(made.instance, [&](const blend& b) {
    const float fo = evaluate_blend(made.instance, b);
    if (all.count == 0 || fo < all.fo) {
      all.best = b;
      all.fo = fo;
    }
    ++all.count;
  });
  return all;
}

struct recorded_group {
  std::vector<std::int32_t> prefix;
  std::int32_t total_lots;
  double bound;
  std::uint64_t blend_count;
};

struct search_run {
  optimum_result result;
  std::vector<recorded_group> groups;
};

search_run run_search(const made_up& made, unsigned threads) {
  search_run run;
  std::mutex mutex;
  optimum_options options;
  options.thread_count = threads;
  options.ruled_out = [&](const ruled_out_group& group) {
    const std::lock_guard lock(mutex);
    run.groups.push_back({std::vector<std::int32_t>(group.prefix.begin(), group.prefix.end()),
                          group.total_lots, group.bound, group.blend_count});
  };
  run.result = find_optimum(made.instance, options);
  return run;
}

std::int32_t total_of(const blend& b) {
  return b[0] + b[1] + b[2] + b[3];
}

bool in_group(const blend& b, const recorded_group& group) {
  for (std::size_t j = 0; j < group.prefix.size(); ++j) {
    if (b[j] != group.prefix[j]) {
      return false;
    }
  }
  return total_of(b) == group.total_lots;
}

// The search must agree with the enumeration, account for every blend once, and every
// group it ruled out must hold only blends whose fo is at least the group's bound, a bound
// strictly above the answer.
void expect_proven(const made_up& made, unsigned threads) {
  const enumerated all = enumerate_all(made);
  const search_run run = run_search(made, threads);

  ASSERT_EQ(run.result.blend.size(), static_cast<std::size_t>(piles));
  const blend found{run.result.blend[0], run.result.blend[1], run.result.blend[2],
                    run.result.blend[3]};
  EXPECT_EQ(found, all.best);
  EXPECT_EQ(run.result.fo, all.fo);
  EXPECT_EQ(run.result.evaluated + run.result.ruled_out, all.count);
  EXPECT_EQ(blend_space_size(made.instance), all.count);

  std::uint64_t grouped = 0;
  for (const recorded_group& group : run.groups) {
    EXPECT_GT(group.bound, static_cast<double>(all.fo));
    std::uint64_t members = 0;
    for_each_blend(made.instance, [&](const blend& b) {
      if (in_group(b, group)) {
        ++members;
        EXPECT_GE(static_cast<double>(evaluate_blend(made.instance, b)), group.bound);
      }
    });
    EXPECT_EQ(members, group.blend_count);
    grouped += group.blend_count;
  }
  EXPECT_EQ(grouped, run.result.ruled_out);
}

// Pile 1 sits exactly on the lower limit of parameter 1 and pile 4 on the upper limit of
// parameter 3, so the band's edges are reached; the mass is neither tiny nor dominant.
const instance_values band_instance{
    .model = penalty_model::band,
    .quality = {{{5.0f, 0.9f, 2.0f}, {6.0f, 0.2f, 3.5f}, {4.5f, 0.6f, 1.0f}, {7.0f, 0.4f, 3.0f}}},
    .capacity = {6, 5, 4, 7},
    .required = {5.5f, 0.5f, 2.2f},
    .lower = {5.0f, 0.0f, 1.5f},
    .upper = {6.0f, 0.7f, 3.0f},
    .lot_mass = 10,
    .requested_quantity = 125,
    .demand_weight = 5.0f,
};

const instance_values target_instance{
    .model = penalty_model::target,
    .quality = {{{5.0f, 0.9f, 2.0f}, {6.0f, 0.2f, 3.5f}, {4.5f, 0.6f, 1.0f}, {7.0f, 0.4f, 3.0f}}},
    .capacity = {6, 5, 4, 7},
    .required = {5.5f, 0.5f, 2.2f},
    .lower = {},
    .upper = {},
    .lot_mass = 10,
    .requested_quantity = 125,
    .demand_weight = 0.5f,
};

TEST(find_optimum, agrees_with_enumeration_for_any_thread_count) {
  for (const instance_values* values : {&band_instance, &target_instance}) {
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(::testing::Message()
                   << "band " << (values->model == penalty_model::band) << ", threads " << threads);
      const made_up made = make(*values);
      expect_proven(made, threads);
    }
  }
}

TEST(find_optimum, bounds_rule_out_most_of_a_small_instance) {
  for (const instance_values* values : {&band_instance, &target_instance}) {
    const made_up made = make(*values);
    const search_run run = run_search(made, 2);
    EXPECT_GT(run.result.ruled_out, run.result.evaluated);
  }
}

// Instances drawn at random around the fixed ones: qualities on either side of the limits,
// heavy and light mass weights, so that each of the band's pieces and the lower-limit edge
// decide some groups.
instance_values drawn_instance(std::mt19937& draw, penalty_model model) {
  std::uniform_real_distribution<float> quality(0.0f, 4.0f);
  std::uniform_int_distribution<std::int32_t> capacity(0, 6);
  std::uniform_real_distribution<float> weight(0.01f, 20.0f);
  instance_values values{};
  values.model = model;
  for (auto& row : values.quality) {
    for (float& q : row) {
      q = quality(draw);
    }
  }
  for (std::int32_t& c : values.capacity) {
    c = capacity(draw);
  }
  for (std::size_t i = 0; i < parameters; ++i) {
    const float a = quality(draw);
    const float b = quality(draw);
    values.lower[i] = std::min(a, b);
    values.upper[i] = std::max(a, b);
    values.required[i] = quality(draw);
  }
  // An exact pile quality as a limit: averages land on the edge itself.
  values.lower[0] = values.quality[0][0];
  values.lot_mass = 10;
  values.requested_quantity = std::uniform_int_distribution<std::int32_t>(0, 240)(draw);
  values.demand_weight = weight(draw);
  return values;
}

TEST(find_optimum, agrees_with_enumeration_on_drawn_instances) {
  std::mt19937 draw(20261222);
  for (int round = 0; round < 40; ++round) {
    const penalty_model model = round % 2 == 0 ? penalty_model::band : penalty_model::target;
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const made_up made = make(drawn_instance(draw, model));
    expect_proven(made, 2);
  }
}

// Every quality 0 against a required 100 in parameter 1: each lot costs 10 in quality and
// each lot short of 6 costs 10 in mass, so every blend of 1 to 6 lots ties at fo 60. The
// search meets 6 lots first (no mass term), yet the first blend in order is 0, 0, 0, 1.
TEST(find_optimum, ties_go_to_the_lexicographically_first_blend) {
  instance_values values = target_instance;
  values.quality = {};
  values.required = {100.0f, 0.0f, 0.0f};
  values.requested_quantity = 60;
  values.demand_weight = 1.0f;
  const made_up made = make(values);
  for (const unsigned threads : {1u, 4u}) {
    const search_run run = run_search(made, threads);
    EXPECT_EQ(run.result.blend, (std::vector<std::int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(run.result.fo, 60.0f);
    expect_proven(made, threads);
  }
}

TEST(find_optimum, without_lots_to_give_the_empty_blend_is_the_answer) {
  instance_values values = band_instance;
  values.capacity = {0, 0, 0, 0};
  const made_up made = make(values);
  const search_run run = run_search(made, 2);
  EXPECT_EQ(run.result.blend, (std::vector<std::int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(run.result.fo, empty_blend_fo(made.instance));
  EXPECT_EQ(run.result.evaluated, 1u);
}

// The built-in problems are too large to enumerate here; the search must still settle each
// the same way whatever the number of threads, and account for all 1,390,894,701 blends.
TEST(find_optimum, settles_each_built_in_problem_alike_on_any_thread_count) {
  for (const blend_objective* objective : {&target_objective, &band_objective}) {
    blend_instance instance = build_instance(*objective);
    const made_up made{std::move(instance)};
    const search_run alone = run_search(made, 1);
    const search_run many = run_search(made, 5);
    EXPECT_EQ(alone.result.blend, many.result.blend);
    EXPECT_EQ(alone.result.fo, many.result.fo);
    EXPECT_EQ(alone.result.fo, evaluate_blend(made.instance, alone.result.blend));
    EXPECT_EQ(many.result.evaluated + many.result.ruled_out, 41ull * 41 * 31 * 21 * 41 * 31);
    for (const recorded_group& group : many.groups) {
      EXPECT_GT(group.bound, static_cast<double>(many.result.fo));
    }
  }
}

// A search cut short, by its budget of work or by its deadline: its best is a real blend with
// its own fo, its bound lies at or below the proven best, and on one thread a budget stops the
// search at the same place on every run.
TEST(find_optimum, a_search_cut_short_answers_its_best_and_a_bound_below_the_best) {
  const made_up made{build_instance(target_objective)};
  optimum_options whole;
  whole.thread_count = 1;
  const optimum_result proven = find_optimum(made.instance, whole);
  EXPECT_TRUE(proven.settled);
  EXPECT_EQ(proven.bound, proven.fo);

  struct case_values {
    const char* name;
    std::uint64_t work_limit;
    bool deadline_now;
    unsigned threads;
  };
  for (const case_values& values : {case_values{"a budget of work", 20000, false, 1},
                                    case_values{"a budget of work on threads", 20000, false, 3},
                                    case_values{"a deadline already past", 0, true, 1}}) {
    SCOPED_TRACE(values.name);
    optimum_options options;
    options.thread_count = values.threads;
    options.work_limit = values.work_limit;
    if (values.deadline_now) {
      options.deadline = std::chrono::steady_clock::now();
    }
    const optimum_result cut = find_optimum(made.instance, options);
    EXPECT_FALSE(cut.settled);
    EXPECT_LT(cut.evaluated + cut.ruled_out, blend_space_size(made.instance));
    EXPECT_LE(cut.bound, proven.fo);
    if (!cut.blend.empty()) {
      EXPECT_EQ(cut.fo, evaluate_blend(made.instance, cut.blend));
      EXPECT_GE(cut.fo, proven.fo);
      EXPECT_LE(cut.bound, cut.fo);
    }
  }

  optimum_options budget;
  budget.thread_count = 1;
  budget.work_limit = 300000;
  const optimum_result first = find_optimum(made.instance, budget);
  const optimum_result again = find_optimum(made.instance, budget);
  EXPECT_FALSE(first.settled);
  EXPECT_EQ(first.work, again.work);
  EXPECT_EQ(first.blend, again.blend);
  EXPECT_EQ(first.bound, again.bound);
  // The whole search's work is past the budget; a budget above it changes nothing.
  EXPECT_GT(proven.work, budget.work_limit);
  budget.work_limit = proven.work + 1;
  const optimum_result enough = find_optimum(made.instance, budget);
  EXPECT_TRUE(enough.settled);
  EXPECT_EQ(enough.blend, proven.blend);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(tolvane_optimum, a_bad_argument_gets_one_usage_line_and_status_2) {
  const std::string out = ::testing::TempDir() + "optimum_usage_out";
  const std::string err = ::testing::TempDir() + "optimum_usage_err";
  for (const char* arguments : {"", "Band", "first", "band target", "--help"}) {
    SCOPED_TRACE(arguments);
    const std::string command =
        std::string(TOLVANE_OPTIMUM_EXE) + " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(read_file(err), "uso: tolvane-optimum band|target\n");
  }
}

// Output that takes nothing: the search runs (it prints only at the end), then the tool says
// why in one line after any progress lines and ends with status 3.
TEST(tolvane_optimum, ends_with_status_3_when_standard_output_cannot_be_written) {
  for (const testing::unwritable_output& t : testing::unwritable_outputs) {
    SCOPED_TRACE(t.name);
    const testing::program_run run =
        testing::run_program(TOLVANE_OPTIMUM_EXE, "", {.output = t.output, .arguments = {"band"}});
    EXPECT_EQ(run.exit_status, 3);
    std::string errors;
    std::istringstream lines(run.errors);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("Progresso: ")) {
        errors += line + "\n";
      }
    }
    EXPECT_EQ(errors, t.message) << run.errors;
  }
}

}  // namespace
}  // namespace tolvane
