// The dialogue, run in-process on string streams: the two menus and how they read answers,
// the random start and the blend report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <ios>
#include <iterator>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "console/edition_profile.hpp"
#include "console/input.hpp"
#include "console/lines.hpp"
#include "console/output.hpp"
#include "console/planner.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/random.hpp"
#include "support/program_texts.hpp"

namespace tolvane {
namespace {

const std::string main_menu_text{program_text::main_menu};
const std::string generation_menu_text{program_text::generation_menu};
const std::string no_solution_yet{program_text::refusal};

// Short names keep the table of dialogues readable.
const std::string& M = main_menu_text;
const std::string& G = generation_menu_text;
const std::string& refused = no_solution_yet;

struct dialogue_result {
  std::string output;
  int status;
  std::string unread;
};

dialogue_result run_dialogue(const edition_profile& profile, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  const int status = run_planner(profile, in, out);
  in.clear();
  std::string unread(std::istreambuf_iterator<char>(in), {});
  return {out.str(), status, unread};
}

struct edition_case {
  const char* name;
  const edition_profile& profile;
  std::int32_t requested_quantity;
};

const edition_case editions[] = {
    {"first edition", target_edition, 6130},
    {"second edition", band_edition, 6100},
};

// ---------------------------------------------------------------------------------------
// The menus.

struct menu_case {
  const char* name;
  std::string input;
  std::string expected_output;
};

TEST(run_planner, answers_the_menus) {
  const menu_case cases[] = {
      {"0 ends at once", "0\n", M},
      {"4 shows the main menu again", "4\n0\n", M + M},
      {"-1 shows the main menu again", "-1\n0\n", M + M},
      {"3 does nothing", "3\n0\n", M + M},
      {"3 and out-of-range answers in a row", "3\n7\n3\n0\n", M + M + M + M},
      {"4 at the generation menu shows it again", "1\n4\n0\n0\n", M + G + G + M},
      {"5 at the generation menu shows it again", "1\n5\n0\n0\n", M + G + G + M},
      {"-1 at the generation menu shows it again", "1\n-1\n0\n0\n", M + G + G + M},
      {"0 at the generation menu returns", "1\n0\n0\n", M + G + M},
      {"2 at the generation menu returns", "1\n2\n0\n", M + G + M},
      {"3 at the generation menu returns", "1\n3\n0\n", M + G + M},
      {"2 before any random start is refused", "2\n0\n", M + refused + M},
      {"+2 is read as 2", "+2\n0\n", M + refused + M},
      {"03 is read as 3", "03\n0\n", M + M},
      {"two answers on one line", "1 0\n0\n", M + G + M},
      {"white space and blank lines between answers", "\n\t 3 \n\n  0", M + M},
      {"end of input at the main menu ends the line and the program", "", M + "\n"},
      {"end of input after an answer ends the line and the program", "3", M + M + "\n"},
      {"end of input at the generation menu ends the program at once", "1\n", M + G + "\n"},
      {"end of input after a word ends at the menu shown again", "1 x", M + G + G + "\n"},
      {"a word is dropped with the rest of its line", "abc 1 1\n0\n", M + M},
      {"a sign alone is no integer", "- 1\n0\n", M + M},
      {"a word at the generation menu shows it again", "1\nx 1\n0\n0\n", M + G + G + M},
      {"a word at the end of input ends", "xyz", M + M + "\n"},
      // 12 is read, out of range; then "abc" is a word of its own.
      {"digits then letters", "12abc 1\n0\n", M + M + M},
      {"2^31 is out of range", "2147483648\n0\n", M + M},
      {"-2^31 - 1 is out of range", "-2147483649\n0\n", M + M},
      // Read modulo 2^32 these would be 0 and 1.
      {"2^32 is out of range, not 0", "4294967296\n0\n", M + M},
      {"2^32 + 1 is out of range, not 1", "4294967297\n0\n", M + M},
      {"2^64 is out of range, not 0", "18446744073709551616\n0\n", M + M},
      {"twenty digits are out of range", "99999999999999999999\n0\n", M + M},
  };
  for (const auto& e : editions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ": " + c.name);
      const dialogue_result result = run_dialogue(e.profile, c.input);
      EXPECT_EQ(result.output, c.expected_output);
      EXPECT_EQ(result.status, 0);
    }
  }
}

TEST(run_planner, reads_nothing_past_the_answer_that_ends_it) {
  EXPECT_EQ(run_dialogue(band_edition, "3 0 1 1\n").unread, " 1 1\n");
  EXPECT_EQ(run_dialogue(band_edition, "1 0\n0\n2\n").unread, "\n2\n");
}

// Takes the first `room` bytes, then refuses every write, as a device that fills up.
class filling_output : public std::streambuf {
 public:
  explicit filling_output(std::streamsize room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const std::streamsize taken = std::min(count, room_);
    room_ -= taken;
    return taken;
  }
  int_type overflow(int_type c) override {
    if (room_ == 0) {
      return traits_type::eof();
    }
    --room_;
    return traits_type::not_eof(c);
  }

 private:
  std::streamsize room_;
};

// Once a write has failed, the dialogue ends at the next flush: the answers after it are
// never read, so nothing they ask for is done.
TEST(run_planner, reads_no_answer_after_output_it_could_not_write) {
  struct lost_case {
    const char* name;
    std::string input;
    std::size_t room;
    std::string unread;
  };
  const lost_case cases[] = {
      {"no room for the first menu", "1 1 2 0", 0, "1 1 2 0"},
      {"room for part of the first menu", "1 1 2 0", 10, "1 1 2 0"},
      {"the generation menu lost", "1 1 2 0", M.size(), " 1 2 0"},
      {"the random start lost", "1 1 2 0", M.size() + G.size() + 1, " 2 0"},
      {"the refusal lost", "2 1 1 0", M.size() + 1, " 1 1 0"},
      {"the line break at the end of input lost", "3", 2 * M.size(), ""},
  };
  for (const auto& e : editions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ": " + c.name);
      std::istringstream in(c.input);
      filling_output device(static_cast<std::streamsize>(c.room));
      std::ostream out(&device);
      EXPECT_EQ(run_planner(e.profile, in, out), unwritable_output_status);
      in.clear();
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.unread);
    }
  }
}

TEST(main_menu, returns_the_first_answer_in_range) {
  std::istringstream in("9 -4 2 1");
  std::ostringstream out;
  EXPECT_EQ(main_menu(in, out), 2);
  EXPECT_EQ(out.str(), M + M + M);
  EXPECT_EQ(generation_menu(in, out), 1);
  EXPECT_EQ(out.str(), M + M + M + G);
}

// Each menu takes 0 to 3. At the main menu 3 and an answer out of range look alike in the
// dialogue (the main menu again), so the bounds are checked on what each menu returns.
TEST(main_menu, and_generation_menu_take_0_to_3) {
  struct bound_case {
    const char* name;
    const char* input;
    int returned;
    int times_shown;
  };
  const bound_case cases[] = {
      {"3, the last inside", "3 0", 3, 1},
      {"0, the first inside", "0 3", 0, 1},
      {"4, the first above", "4 0", 0, 2},
      {"-1, the first below", "-1 3", 3, 2},
  };
  struct menu {
    const char* name;
    std::optional<int> (*ask)(std::istream&, std::ostream&);
    const std::string& text;
  };
  const menu menus[] = {{"main menu", main_menu, M}, {"generation menu", generation_menu, G}};
  for (const menu& m : menus) {
    for (const bound_case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      std::istringstream in(c.input);
      std::ostringstream out;
      EXPECT_EQ(m.ask(in, out), c.returned);
      std::string shown;
      for (int i = 0; i < c.times_shown; ++i) {
        shown += m.text;
      }
      EXPECT_EQ(out.str(), shown);
    }
  }
}

// Gives `text`, then fails every read, as a device that breaks: the stream goes bad.
class failing_input : public std::streambuf {
 public:
  explicit failing_input(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  int failed_reads() const { return failed_reads_; }

 protected:
  int_type underflow() override {
    ++failed_reads_;
    throw std::ios_base::failure("the device broke");
  }

 private:
  std::string text_;
  int failed_reads_ = 0;
};

// A read that fails ends the dialogue where it happened, as the end of input would, but is
// no answer and no end of input: the status says so, and nothing more is read or done.
TEST(run_planner, ends_at_a_read_that_fails) {
  struct failure_case {
    const char* name;
    std::string before_failure;
    std::string expected_output;
    int status;
  };
  const failure_case cases[] = {
      {"at the first menu", "", M + "\n", unreadable_input_status},
      {"after an answer", "3 ", M + M + "\n", unreadable_input_status},
      {"at the generation menu", "1\n", M + G + "\n", unreadable_input_status},
      {"after an action", "2\n", M + refused + M + "\n", unreadable_input_status},
      // At the end of input "1" is the answer 1; here more digits may have followed.
      {"inside a number", "1", M + "\n", unreadable_input_status},
      {"after a sign", "-", M + "\n", unreadable_input_status},
      // The menu is not shown again for a line that could not be read to its end.
      {"in the line of a word", "x 1", M + "\n", unreadable_input_status},
      {"after the answer 0", "0\n", M, 0},
  };
  for (const auto& e : editions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ": " + c.name);
      failing_input device(c.before_failure);
      std::istream in(&device);
      std::ostringstream out;
      EXPECT_EQ(run_planner(e.profile, in, out), c.status);
      EXPECT_EQ(out.str(), c.expected_output);
      EXPECT_EQ(device.failed_reads(), c.status == 0 ? 0 : 1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The blend report and the random start, rebuilt here from the formats of each line.

std::string pile_line(std::int32_t pile, std::int32_t lots) {
  char text[64];
  std::snprintf(text, sizeof text, "Pilha %i\t = %i\n", pile, lots);
  return text;
}

std::string quality_line(std::int32_t parameter, float required, float obtained) {
  char text[128];
  std::snprintf(text, sizeof text, "Meta Requerida %i\t = %f\t Meta Obtida %i\t = %f\n", parameter,
                static_cast<double>(required), parameter, static_cast<double>(obtained));
  return text;
}

std::string quantity_line(std::int32_t requested, std::int32_t produced) {
  char text[128];
  std::snprintf(text, sizeof text, "Quantidade Requisitada = %i\t Quantidade produzida = %i\t",
                requested, produced);
  return text;
}

using blend = std::array<std::int32_t, 6>;

// Pile lines, then quality lines with averages computed afresh for `lots`.
std::string expected_blend_report(const blend_instance& instance, const blend& lots) {
  std::array<float, 7> obtained{};
  blend_quality(instance, lots, obtained);
  std::string text;
  for (std::int32_t j = 0; j < 6; ++j) {
    text += pile_line(j + 1, lots[static_cast<std::size_t>(j)]);
  }
  for (std::int32_t i = 0; i < 7; ++i) {
    text +=
        quality_line(i + 1, instance.required_quality[i], obtained[static_cast<std::size_t>(i)]);
  }
  return text;
}

std::string expected_random_start(const blend_instance& instance, const blend& lots,
                                  std::int32_t requested_quantity) {
  std::int32_t total_lots = 0;
  for (const std::int32_t pile_lots : lots) {
    total_lots += pile_lots;
  }
  char fo_line[64];
  std::snprintf(fo_line, sizeof fo_line, "Funcao objetivo = %f\n",
                static_cast<double>(evaluate_blend(instance, lots)));
  return expected_blend_report(instance, lots) + "\nSolucao construida de forma aleatoria:\n" +
         fo_line + quantity_line(requested_quantity, 50 * total_lots);
}

// The lots of the six pile lines at the start of a report.
blend printed_lots(const std::string& report) {
  blend lots{};
  std::istringstream lines(report);
  std::string line;
  for (std::int32_t j = 0; j < 6 && std::getline(lines, line); ++j) {
    int pile = 0;
    int pile_lots = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "Pilha %d\t = %d", &pile, &pile_lots), 2) << line;
    EXPECT_EQ(pile, j + 1);
    lots[static_cast<std::size_t>(j)] = pile_lots;
  }
  return lots;
}

class report_test : public ::testing::Test {
 protected:
  blend_instance band = build_instance(band_objective);
  ~report_test() override { free_instance(band); }
};

TEST_F(report_test, print_blend_report_of_every_pile_full) {
  std::ostringstream out;
  std::array<float, 7> obtained{};
  EXPECT_EQ(print_blend_report(out, band, blend{40, 40, 30, 20, 40, 30}, obtained), 200);
  EXPECT_EQ(out.str(),
            "Pilha 1\t = 40\n"
            "Pilha 2\t = 40\n"
            "Pilha 3\t = 30\n"
            "Pilha 4\t = 20\n"
            "Pilha 5\t = 40\n"
            "Pilha 6\t = 30\n"
            "Meta Requerida 1\t = 68.500000\t Meta Obtida 1\t = 68.910995\n"
            "Meta Requerida 2\t = 0.650000\t Meta Obtida 2\t = 0.670500\n"
            "Meta Requerida 3\t = 0.010000\t Meta Obtida 3\t = 0.010600\n"
            "Meta Requerida 4\t = 0.250000\t Meta Obtida 4\t = 0.234000\n"
            "Meta Requerida 5\t = 0.050000\t Meta Obtida 5\t = 0.039350\n"
            "Meta Requerida 6\t = 0.000000\t Meta Obtida 6\t = 0.000000\n"
            "Meta Requerida 7\t = 7.000000\t Meta Obtida 7\t = 8.900000\n");
}

TEST_F(report_test, print_blend_report_of_a_blend_without_lots_shows_averages_of_zero) {
  std::ostringstream out;
  std::array<float, 7> obtained;
  obtained.fill(-1.0f);
  EXPECT_EQ(print_blend_report(out, band, blend{}, obtained), 0);
  const std::string report = out.str();
  for (int i = 1; i <= 7; ++i) {
    const std::string obtained_zero = "Meta Obtida " + std::to_string(i) + "\t = 0.000000\n";
    EXPECT_NE(report.find(obtained_zero), std::string::npos) << obtained_zero;
  }
}

// A random start's whole output equals a report rebuilt from the lots it printed.
TEST(run_random_start, reports_the_blend_it_printed) {
  for (const auto& e : editions) {
    SCOPED_TRACE(e.name);
    const dialogue_result result = run_dialogue(e.profile, "1 1 0");
    const std::string prefix = M + G;
    ASSERT_EQ(result.output.substr(0, prefix.size()), prefix);
    const std::string report = result.output.substr(prefix.size());
    const blend lots = printed_lots(report);
    const std::array<std::int32_t, 6> capacity = {40, 40, 30, 20, 40, 30};
    for (std::size_t j = 0; j < 6; ++j) {
      EXPECT_GE(lots[j], 0);
      EXPECT_LE(lots[j], capacity[j]);
    }
    blend_instance instance = build_instance(e.profile.objective);
    EXPECT_EQ(report, expected_random_start(instance, lots, e.requested_quantity) + M);
    EXPECT_EQ(result.status, 0);
    free_instance(instance);
  }
}

// Two random starts in one second reseed alike, so they print the same report; that report
// is the blend the clock's second draws, computed afresh the second time.
TEST(run_random_start, twice_in_one_second_prints_the_same_report) {
  const std::string menus = M + G;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const dialogue_result result = run_dialogue(band_edition, "1 1 1 1 0");
    if (std::time(nullptr) != before) {
      continue;
    }
    ASSERT_EQ(result.output.substr(0, menus.size()), menus);
    const std::size_t second = result.output.find(menus, menus.size());
    ASSERT_NE(second, std::string::npos);
    const std::string first_report = result.output.substr(menus.size(), second - menus.size());
    const std::string second_report = result.output.substr(second + menus.size());
    EXPECT_EQ(first_report + M, second_report);

    blend drawn{};
    seed_generator(static_cast<std::uint32_t>(before));
    random_solution(std::array<std::int32_t, 6>{40, 40, 30, 20, 40, 30}, 6, drawn);
    EXPECT_EQ(printed_lots(first_report), drawn);
    return;
  }
  FAIL() << "the clock's second changed during every attempt";
}

}  // namespace
}  // namespace tolvane
