// The annealing run as the user sees it, in both editions: through run_planner on string
// streams and through the real programs. A random start seeds the generator from the clock,
// so these tests check the shape of the output and what must hold between its numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/planner.hpp"
#include "console/report.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "support/case_name.hpp"
#include "support/child_process.hpp"
#include "support/program_texts.hpp"

namespace tolvane {
namespace {

using fixtures::PrintTo;

constexpr std::string_view main_menu_text = program_text::main_menu;
constexpr std::string_view generation_menu_text = program_text::generation_menu;
constexpr std::int32_t report_lines = 6 + 7;

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(at + separator.size());
  }
}

std::string printed(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// The value of a line "<prefix><number><suffix>", as printed; empty when the line has
// another shape.
std::string printed_value(const std::string& line, std::string_view prefix,
                          std::string_view suffix) {
  if (line.size() < prefix.size() + suffix.size() || !line.starts_with(prefix) ||
      !line.ends_with(suffix)) {
    return {};
  }
  return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// The report lines of a blend as print_blend_report writes them, one string per line.
std::vector<std::string> report_of(const blend_instance& instance,
                                   const std::vector<std::int32_t>& blend) {
  std::ostringstream out;
  std::vector<float> obtained(static_cast<std::size_t>(instance.parameter_count));
  print_blend_report(out, instance, blend, obtained);
  std::vector<std::string> lines = split(out.str(), "\n");
  lines.pop_back();
  return lines;
}

// Reads the six pile lines at `first`, checking their numbering and the capacities.
std::vector<std::int32_t> read_piles(const blend_instance& instance,
                                     const std::vector<std::string>& lines, std::size_t first) {
  std::vector<std::int32_t> blend;
  for (std::int32_t pile = 0; pile < instance.pile_count; ++pile) {
    const std::string& line = lines.at(first + static_cast<std::size_t>(pile));
    const std::string lots = printed_value(line, "Pilha " + std::to_string(pile + 1) + "\t = ", "");
    EXPECT_FALSE(lots.empty()) << line;
    blend.push_back(lots.empty() ? -1 : std::stoi(lots));
    EXPECT_GE(blend.back(), 0) << line;
    EXPECT_LE(blend.back(), instance.capacity[pile]) << line;
  }
  return blend;
}

std::string quantity_line(const blend_instance& instance, const std::vector<std::int32_t>& blend) {
  std::int32_t total_lots = 0;
  for (const std::int32_t lots : blend) {
    total_lots += lots;
  }
  return "Quantidade Requisitada = " + std::to_string(instance.requested_quantity) +
         "\t Quantidade produzida = " + std::to_string(50 * total_lots) + "\t";
}

bool is_printed_heating(const std::string& temperature, float heating_factor) {
  for (float tried = 10.0f; std::isfinite(tried);
       tried =
           static_cast<float>(static_cast<double>(heating_factor) * static_cast<double>(tried))) {
    if (printed(tried) == temperature) {
      return true;
    }
  }
  return false;
}

// What one action left for the next: its blend and its fo as printed.
struct blend_result {
  std::vector<std::int32_t> blend;
  std::string fo;
};

// The output of a random start after the generation menu.
blend_result check_random_start(const blend_instance& instance, const edition_profile& profile,
                                const std::string& piece) {
  EXPECT_TRUE(piece.starts_with(generation_menu_text));
  const std::vector<std::string> lines =
      split(std::string_view(piece).substr(generation_menu_text.size()), "\n");
  EXPECT_EQ(lines.size(), report_lines + 4u);
  if (lines.size() != report_lines + 4u) {
    return {};
  }
  blend_result start{read_piles(instance, lines, 0), {}};
  start.fo = printed_value(lines[report_lines + 2], "Funcao objetivo = ", "");
  EXPECT_FALSE(start.fo.empty()) << lines[report_lines + 2];
  EXPECT_EQ(start.fo, printed(evaluate_blend(instance, profile, start.blend)));
  return start;
}

// The output of one annealing run, line for line: the temperature, the first edition's
// progress lines and in-search report, the run's report, the heading, the best value and the
// quantity line.
blend_result check_annealing_run(const blend_instance& instance, const edition_profile& profile,
                                 const std::string& piece, const blend_result& start) {
  const std::vector<std::string> lines = split(piece, "\n");
  EXPECT_GE(lines.size(), 2u);
  if (lines.size() < 2) {
    return {};
  }
  EXPECT_EQ(lines[0], "");
  const std::string temperature = printed_value(lines[1], "Temperatura Inicial = ", " ");
  EXPECT_TRUE(is_printed_heating(temperature, profile.heating_factor)) << lines[1];

  std::size_t at = 2;
  std::vector<std::string> progress;
  while (at < lines.size() && lines[at].starts_with("fo_star = ")) {
    progress.push_back(printed_value(lines[at], "fo_star = ", " "));
    EXPECT_FALSE(progress.back().empty()) << lines[at];
    if (progress.back().empty()) {
      return {};
    }
    ++at;
  }
  if (!profile.report_progress) {
    EXPECT_TRUE(progress.empty());
  }
  const std::size_t reports = profile.report_inside_search ? 2 : 1;
  const std::size_t expected_lines = at + reports * report_lines + 5;
  EXPECT_EQ(lines.size(), expected_lines) << piece;
  if (lines.size() != expected_lines) {
    return {};
  }

  blend_result best{read_piles(instance, lines, at), {}};
  const std::vector<std::string> report = report_of(instance, best.blend);
  for (std::size_t copy = 0; copy < reports; ++copy) {
    const auto first = lines.begin() + static_cast<long>(at + copy * report_lines);
    EXPECT_EQ(std::vector<std::string>(first, first + report_lines), report) << "report " << copy;
  }
  at += reports * report_lines;
  EXPECT_EQ(lines[at], "");
  EXPECT_EQ(lines[at + 1], "Solucao construida usando o Metodo Simulated Annealing:");
  EXPECT_EQ(lines[at + 2], "");
  best.fo = printed_value(lines[at + 3], "Melhor fo encontrada = ", " ");
  if (best.fo.empty()) {
    ADD_FAILURE() << lines[at + 3];
    return {};
  }
  EXPECT_EQ(lines[at + 4], quantity_line(instance, best.blend));

  EXPECT_EQ(best.fo, printed(evaluate_blend(instance, profile, best.blend)));
  EXPECT_LE(std::stod(best.fo), std::stod(start.fo));
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const double previous = i == 0 ? std::stod(start.fo) : std::stod(progress[i - 1]);
    EXPECT_LT(std::stod(progress[i]), previous) << "fo_star line " << i;
  }
  if (profile.report_progress) {
    EXPECT_EQ(progress.empty() ? start.fo : progress.back(), best.fo);
  }
  return best;
}

// A whole dialogue: the random start, then `runs` annealing runs, then the end.
void check_dialogue(const edition_profile& profile, const std::string& output, std::size_t runs) {
  const blend_instance instance = build_instance(profile);
  const std::vector<std::string> pieces = split(output, main_menu_text);
  ASSERT_EQ(pieces.size(), runs + 3) << output;
  EXPECT_EQ(pieces.front(), "");
  EXPECT_EQ(pieces.back(), "");
  blend_result current = check_random_start(instance, profile, pieces[1]);
  for (std::size_t run = 0; run < runs && !current.fo.empty(); ++run) {
    SCOPED_TRACE("annealing run " + std::to_string(run + 1));
    current = check_annealing_run(instance, profile, pieces[2 + run], current);
  }
}

struct dialogue_case {
  const char* name;
  const edition_profile* edition;
  const char* input;
  std::size_t runs;
};

class annealing_dialogue : public ::testing::TestWithParam<dialogue_case> {};

TEST_P(annealing_dialogue, prints_each_run_line_for_line_and_consistently) {
  const dialogue_case& c = GetParam();
  std::istringstream in(c.input);
  std::ostringstream out;
  EXPECT_EQ(run_planner(*c.edition, in, out), 0);
  check_dialogue(*c.edition, out.str(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    editions, annealing_dialogue,
    ::testing::Values(dialogue_case{"first_one_run", &first_edition, "1 1 2 0", 1},
                      dialogue_case{"first_two_runs", &first_edition, "1 1 2 2 0", 2},
                      dialogue_case{"second_one_run", &second_edition, "1 1 2 0", 1},
                      dialogue_case{"second_two_runs", &second_edition, "1 1 2 2 0", 2}),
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
  check_dialogue(*c.edition, result.output, 1);
}

INSTANTIATE_TEST_SUITE_P(
    editions, annealing_program,
    ::testing::Values(program_case{"tolvane_target", TOLVANE_TARGET_EXE, &first_edition},
                      program_case{"tolvane_band", TOLVANE_BAND_EXE, &second_edition}),
    fixtures::case_name{});

}  // namespace
}  // namespace tolvane
