// The two real programs, driven through their standard input and output.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/program_texts.hpp"
#include "support/unwritable_outputs.hpp"

namespace tolvane {
namespace {

const std::string M{program_text::main_menu};
const std::string G{program_text::generation_menu};
const std::string refused{program_text::refusal};

struct program_case {
  const char* name;
  const char* path;
  const char* requested_quantity;
};

const program_case programs[] = {
    {"tolvane-target", TOLVANE_TARGET_EXE, "6130"},
    {"tolvane-band", TOLVANE_BAND_EXE, "6100"},
};

TEST(programs, walk_the_menus_byte_for_byte) {
  struct walk {
    const char* name;
    const char* input;
    std::string expected_output;
  };
  const walk walks[] = {
      {"0 at once", "0\n", M},
      {"no input at all", "", M + "\n"},
      {"every menu answer", "4\n3\n1\n5\n4\n0\n+2\nx 1\n1 03\n-1\n1\n2\n4294967296\n0\n",
       M + M + M + G + G + G + M + refused + M + M + G + M + M + G + M + M},
      {"end of input at the generation menu", "1\n", M + G + "\n"},
  };
  for (const auto& p : programs) {
    for (const auto& w : walks) {
      SCOPED_TRACE(std::string(p.name) + ": " + w.name);
      const testing::child_result result = testing::run_program(p.path, w.input);
      EXPECT_EQ(result.output, w.expected_output);
      EXPECT_EQ(result.exit_status, 0);
    }
  }
}

// The lots and values vary with the clock; the lines and their order do not.
TEST(programs, print_a_random_start_between_the_menus) {
  const std::regex pile_line(R"(Pilha [1-6]\t = \d+)");
  const std::regex quality_line(
      R"(Meta Requerida [1-7]\t = \d+\.\d{6}\t Meta Obtida [1-7]\t = \d+\.\d{6})");
  const std::regex fo_line(R"(Funcao objetivo = \d+\.\d{6})");
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    const testing::child_result result = testing::run_program(p.path, "1\n1\n0\n");
    EXPECT_EQ(result.exit_status, 0);
    const std::string& out = result.output;
    ASSERT_TRUE(out.starts_with(M + G) && out.ends_with(M)) << out;
    std::istringstream report(
        out.substr(M.size() + G.size(), out.size() - 2 * M.size() - G.size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);) {
      lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 17u) << out;
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], pile_line)) << lines[i];
      EXPECT_TRUE(lines[i].starts_with("Pilha " + std::to_string(i + 1) + "\t")) << lines[i];
    }
    for (std::size_t i = 6; i < 13; ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], quality_line)) << lines[i];
    }
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "Solucao construida de forma aleatoria:");
    EXPECT_TRUE(std::regex_match(lines[15], fo_line)) << lines[15];
    const std::regex quantity_line("Quantidade Requisitada = " + std::string(p.requested_quantity) +
                                   R"(\t Quantidade produzida = \d+\t)");
    EXPECT_TRUE(std::regex_match(lines[16], quantity_line)) << lines[16];
  }
}

// On a pipe the output is not a terminal's: a prompt that is not flushed would never arrive
// and the dialogue below would stall.
TEST(programs, show_each_prompt_before_waiting_for_its_answer) {
  constexpr int patience_seconds = 20;
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    testing::running_program program = testing::start_program(p.path);
    std::string seen;
    const bool main_shown = testing::read_until(program, M, patience_seconds, seen);
    EXPECT_TRUE(main_shown) << seen;
    if (main_shown) {
      testing::send(program, "1\n");
      EXPECT_TRUE(testing::read_until(program, M + G, patience_seconds, seen)) << seen;
      testing::send(program, "0\n");
      EXPECT_TRUE(testing::read_until(program, M + G + M, patience_seconds, seen)) << seen;
      testing::send(program, "0\n");
    }
    EXPECT_EQ(testing::finish(program), 0);
    EXPECT_EQ(seen, M + G + M);
  }
}

// The status a program ends with when its standard output cannot be written.
constexpr int unwritable_output_status = 3;

// Output that takes nothing: the flush of the first menu fails before any answer is read, so
// the program reads none of its input, starts nothing, and says why in one line.
TEST(programs, stop_at_once_when_standard_output_takes_nothing) {
  const std::string input = "1 1 2 2 0\n";
  for (const auto& p : programs) {
    for (const testing::unwritable_output& t : testing::unwritable_outputs) {
      SCOPED_TRACE(std::string(p.name) + ", " + t.name);
      const testing::program_run run = testing::run_program(p.path, input, {.output = t.output});
      EXPECT_EQ(run.exit_status, unwritable_output_status);
      EXPECT_EQ(run.errors, t.message);
      EXPECT_EQ(run.unread_input, input);
    }
  }
}

// The status a program ends with when its standard input cannot be read.
constexpr int unreadable_input_status = 4;

// Input that cannot be read is no end of input: the program ends the first prompt's line, as
// it would at the end of input, then says why in one line, with a status of its own.
TEST(programs, stop_at_once_when_standard_input_cannot_be_read) {
  struct unreadable_case {
    const char* name;
    testing::input_source input;
    std::string_view message;
  };
  const unreadable_case cases[] = {
      {"a directory", testing::input_source::directory, program_text::input_directory},
      {"a closed descriptor", testing::input_source::closed, program_text::input_closed},
      {"a descriptor open for writing", testing::input_source::write_only,
       program_text::input_closed},
  };
  for (const auto& p : programs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.name);
      const testing::program_run run = testing::run_program(p.path, "", {.input = c.input});
      EXPECT_EQ(run.exit_status, unreadable_input_status);
      EXPECT_EQ(run.errors, c.message);
      EXPECT_EQ(run.output, M + "\n");
    }
  }
}

// Output lost and input unreadable: the failed write comes first, so nothing is read and the
// output's failure is the one reported.
TEST(programs, report_lost_output_before_unreadable_input) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    const testing::program_run run = testing::run_program(
        p.path, "",
        {.input = testing::input_source::directory, .output = testing::output_target::full_device});
    EXPECT_EQ(run.exit_status, unwritable_output_status);
    EXPECT_EQ(run.errors, program_text::output_full);
  }
}

// The reader goes away after the first menu. With SIGPIPE ignored, the flush of the next menu
// fails and the program ends there instead of waiting for an answer to a menu nobody got;
// with SIGPIPE at its default action, as from a shell, that write ends it by the signal.
TEST(programs, stop_at_the_next_menu_when_their_reader_has_gone) {
  constexpr int patience_seconds = 20;
  struct sigpipe_case {
    const char* name;
    bool ignored;
    int exit_status;
    int signal;
    std::string_view errors;
  };
  const sigpipe_case cases[] = {
      {"SIGPIPE ignored", true, unwritable_output_status, 0, program_text::output_readerless},
      {"SIGPIPE by default", false, -1, SIGPIPE, ""},
  };
  for (const auto& p : programs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.name);
      testing::running_program program =
          testing::start_program(p.path, {.sigpipe_ignored = c.ignored, .capture_errors = true});
      std::string seen;
      EXPECT_TRUE(testing::read_until(program, M, patience_seconds, seen)) << seen;
      testing::stop_reading(program);
      testing::send(program, "1\n");
      const testing::program_end end = testing::wait_for_end(program, patience_seconds);
      EXPECT_TRUE(end.ended) << "still waiting for an answer";
      if (end.ended) {
        EXPECT_EQ(end.exit_status, c.exit_status);
        EXPECT_EQ(end.signal, c.signal);
        EXPECT_EQ(testing::read_errors(program), c.errors);
      }
      testing::finish(program);
    }
  }
}

}  // namespace
}  // namespace tolvane
