// The MIP run in its child process: a child that dies leaves the parent with the best blend
// found before (the start's or a report's) and the last bound reported, ties to the least
// blend; a child that dies before any blend is known leaves no answer.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

#include "cli/optimum_process.hpp"
#include "cli/solver_process.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"

namespace tolvane {
namespace {

// Sets the child's hook for one test.
struct hook_scope {
  explicit hook_scope(solver_point where) {
    previous = set_solver_hook([where](solver_point point) {
      if (point == where) {
        std::abort();
      }
    });
  }
  ~hook_scope() { set_solver_hook(previous); }
  solver_hook previous;
};

// Three piles of quality 0 against a target of 0: every blend of five lots has fo 0, so the
// answer is the least of them, (0, 0, 5), whatever order the blends are found in.
blend_instance tied_piles() {
  blend_instance instance(allocate_instance(
      3, 1,
      {.penalty_model = penalty_model::target, .requested_quantity = 50, .demand_weight = 1.0f}));
  for (std::int32_t j = 0; j < 3; ++j) {
    instance.capacity[j] = 5;
    instance.quality[j][0] = 0.0f;
  }
  instance.required_quality[0] = 0.0f;
  instance.lot_mass = 10;
  return instance;
}

TEST(guarded_mip_optimum, gives_the_solvers_answer_when_the_child_finishes) {
  const blend_instance instance = tied_piles();
  mip_options options;
  options.start = {5, 0, 0};
  const guarded_mip guarded = guarded_mip_optimum(instance, options);
  EXPECT_EQ(guarded.end, search_end::finished);
  EXPECT_EQ(guarded.result.status, mip_status::proven);
  EXPECT_EQ(guarded.result.blend, (std::vector<std::int32_t>{0, 0, 5}));
  EXPECT_EQ(guarded.result.fo, 0.0f);
  EXPECT_EQ(guarded.result.bound, 0.0f);
}

TEST(guarded_mip_optimum, a_child_dead_at_its_start_leaves_the_start_blend) {
  const blend_instance instance = tied_piles();
  const hook_scope abort_at(solver_point::started);
  mip_options options;
  options.start = {5, 0, 0};
  const guarded_mip guarded = guarded_mip_optimum(instance, options);
  EXPECT_EQ(guarded.end, search_end::solver_died);
  EXPECT_EQ(guarded.reason, "sinal 6 (SIGABRT)");
  EXPECT_EQ(guarded.result.status, mip_status::limit);
  EXPECT_EQ(guarded.result.blend, (std::vector<std::int32_t>{5, 0, 0}));
  EXPECT_EQ(guarded.result.fo, 0.0f);
  EXPECT_EQ(guarded.result.bound, 0.0f);  // nothing reported: fo >= 0 is all that is known
}

TEST(guarded_mip_optimum, a_child_dead_after_a_report_leaves_the_best_of_start_and_report) {
  const blend_instance instance = build_instance(band_objective);
  const hook_scope abort_at(solver_point::reported);
  mip_options options;
  options.start = {10, 10, 10, 10, 10, 10};
  std::optional<mip_progress> first;
  std::vector<std::int32_t> reported;
  options.progress = [&](const mip_progress& progress) {
    if (!first) {
      first = progress;
      reported.assign(progress.blend.begin(), progress.blend.end());
    }
  };
  const guarded_mip guarded = guarded_mip_optimum(instance, options);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(reported.size(), 6u);
  EXPECT_EQ(guarded.end, search_end::solver_died);
  EXPECT_EQ(guarded.result.status, mip_status::limit);
  const float start_fo = evaluate_blend(instance, options.start);
  const bool report_wins =
      first->incumbent < start_fo || (first->incumbent == start_fo && reported < options.start);
  EXPECT_EQ(guarded.result.blend, report_wins ? reported : options.start);
  EXPECT_EQ(guarded.result.fo, evaluate_blend(instance, guarded.result.blend));
  EXPECT_EQ(guarded.result.bound, std::min(guarded.result.fo, first->bound));
  EXPECT_EQ(guarded.result.nodes, first->nodes);
  EXPECT_GE(guarded.result.gap, 0.0);
}

TEST(guarded_mip_optimum, of_tied_blends_found_before_a_death_the_least_is_given) {
  const blend_instance instance = tied_piles();
  const hook_scope abort_at(solver_point::reported);
  mip_options options;
  options.start = {0, 5, 0};
  std::vector<std::int32_t> reported;
  options.progress = [&](const mip_progress& progress) {
    reported.assign(progress.blend.begin(), progress.blend.end());
  };
  const guarded_mip guarded = guarded_mip_optimum(instance, options);
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(guarded.end, search_end::solver_died);
  EXPECT_EQ(guarded.result.blend, std::min(reported, options.start));
  EXPECT_EQ(guarded.result.fo, 0.0f);
}

TEST(guarded_mip_optimum, a_child_dead_before_any_blend_leaves_no_answer) {
  const blend_instance instance = tied_piles();
  const hook_scope abort_at(solver_point::started);
  const guarded_mip guarded = guarded_mip_optimum(instance, mip_options{});
  EXPECT_EQ(guarded.end, search_end::no_blend);
  EXPECT_EQ(guarded.reason, "sinal 6 (SIGABRT)");
}

TEST(guarded_mip_optimum, the_solvers_own_failure_is_its_error_not_a_death) {
  const blend_instance instance = tied_piles();
  mip_options options;
  options.start = {1, 2};  // the wrong number of piles: mip_optimum refuses it
  EXPECT_THROW(guarded_mip_optimum(instance, options), mip_error);
}

}  // namespace
}  // namespace tolvane
