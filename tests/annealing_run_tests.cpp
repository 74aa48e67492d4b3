// The annealing run as the user sees it, in both editions: through run_planner on string
// streams and through the real programs, each output read back by the dialogue checker
// (tests/fuzz/dialogue_check.hpp), which checks every line and what must hold between its
// numbers: the initial temperature a whole heating of the start, the progress lines strictly
// falling, the search's own report equal to the run's, the best fo that of the blend
// reported and never above the start's; and that every run the answers ask for was made.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/planner.hpp"
#include "model/instance.hpp"
#include "support/case_name.hpp"
#include "support/child_process.hpp"
#include "tests/fuzz/dialogue_check.hpp"

namespace tolvane {
namespace {

using fixtures::PrintTo;

struct dialogue_case {
  const char* name;
  const edition_profile* edition;
  const char* input;
};

class annealing_dialogue : public ::testing::TestWithParam<dialogue_case> {};

TEST_P(annealing_dialogue, prints_each_run_line_for_line_and_consistently) {
  const dialogue_case& c = GetParam();
  std::istringstream in(c.input);
  std::ostringstream out;
  EXPECT_EQ(run_planner(*c.edition, in, out), 0);
  EXPECT_EQ(testing::check_dialogue(*c.edition, c.input, out.str()), "");
}

INSTANTIATE_TEST_SUITE_P(
    editions, annealing_dialogue,
    ::testing::Values(dialogue_case{"first_one_run", &target_edition, "1 1 2 0"},
                      dialogue_case{"first_two_runs", &target_edition, "1 1 2 2 0"},
                      dialogue_case{"second_one_run", &band_edition, "1 1 2 0"},
                      dialogue_case{"second_two_runs", &band_edition, "1 1 2 2 0"}),
    fixtures::case_name{});

struct program_case {
  const char* name;
  const char* program;
  const edition_profile* edition;
};

class annealing_program : public ::testing::TestWithParam<program_case> {};

TEST_P(annealing_program, piped_dialogue_anneals_once_and_exits_with_status_0) {
  const program_case& c = GetParam();
  const testing::child_result result = testing::run_program(c.program, "1 1 2 0");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(testing::check_dialogue(*c.edition, "1 1 2 0", result.output), "");
}

INSTANTIATE_TEST_SUITE_P(
    editions, annealing_program,
    ::testing::Values(program_case{"tolvane_target", TOLVANE_TARGET_EXE, &target_edition},
                      program_case{"tolvane_band", TOLVANE_BAND_EXE, &band_edition}),
    fixtures::case_name{});

}  // namespace
}  // namespace tolvane
