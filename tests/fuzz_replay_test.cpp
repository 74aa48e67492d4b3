// Replays every kept fuzz input, the seed dialogues and the regression cases, through the
// same checker the fuzzer runs, and shows that the checker itself catches broken output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/dialogue_check.hpp"
#include "tests/support/stepping_clock.hpp"

namespace tolvane::testing {
namespace {

using ::testing::HasSubstr;

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> kept_inputs(const char* folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != "README") {
      paths.push_back(entry.path());
    }
  }
  return paths;
}

std::vector<std::filesystem::path> every_kept_input() {
  std::vector<std::filesystem::path> inputs = kept_inputs(TOLVANE_FUZZ_CORPUS);
  for (auto& path : kept_inputs(TOLVANE_FUZZ_REGRESSIONS)) {
    inputs.push_back(std::move(path));
  }
  return inputs;
}

// Standard output of a real program given a kept input, less its edition byte, as standard
// input.
std::string run_program(const char* program, const std::filesystem::path& kept) {
  const std::string command = "tail -c +2 '" + kept.string() + "' | " + program;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  pclose(pipe);
  return output;
}

TEST(fuzz_replay, every_kept_input_passes_the_check) {
  const std::vector<std::filesystem::path> inputs = every_kept_input();
  ASSERT_FALSE(inputs.empty());
  for (const auto& path : inputs) {
    EXPECT_EQ(check_fuzz_input(read_bytes(path)), "") << path;
  }
}

// The same dialogues typed into the real second edition, on its own standard input and with
// its own constants, pass the same check. (The first edition's real searches take seconds
// each, so its inputs are replayed in-process only.)
TEST(fuzz_replay, second_edition_inputs_pass_the_check_on_the_real_program) {
  int replayed = 0;
  for (const auto& path : every_kept_input()) {
    const std::vector<unsigned char> bytes = read_bytes(path);
    const fuzz_case input = split_fuzz_input(bytes);
    if (input.edition != &second_edition || bytes.empty()) {
      continue;
    }
    const std::string output = run_program(TOLVANE_BAND_EXE, path);
    EXPECT_EQ(check_dialogue(second_edition, input.input, output), "") << path;
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// One real dialogue, then one fault at a time written into its output: the checker must
// name each one.
struct broken_output {
  const char* marker;      // the first place in the output where...
  const char* value;       // ...the value printed after it is replaced by this one
  const char* complaint;   // a piece of what the checker must say
  const char* after = "";  // the place is looked for from here on
};

std::string with_fault(std::string output, const broken_output& fault) {
  const std::size_t marker = output.find(fault.marker, output.find(fault.after));
  if (marker == std::string::npos) {
    return {};
  }
  const std::size_t at = marker + std::string(fault.marker).size();
  const std::size_t end = output.find_first_of("\t\n ", at);
  return output.replace(at, end - at, fault.value);
}

TEST(dialogue_check, names_every_kind_of_broken_output) {
  const std::string input = "1 1 2 3 0";
  set_stepping_clock(1'700'000'000);
  const std::string output = run_dialogue(first_edition, input);
  ASSERT_EQ(check_dialogue(first_edition, input, output), "");

  const broken_output faults[] = {
      {"Pilha 4\t = ", "21", "capacity"},
      {"Pilha 4\t = ", "-1", "capacity"},
      {"Quantidade produzida = ", "1", "50 times"},
      {"Quantidade Requisitada = ", "6100", "requested"},
      {"Melhor fo encontrada = ", "99999999999.000000", "above the fo of the start"},
      {"fo_star = ", "99999999999.000000", "strictly lower"},
      {"Meta Obtida 1\t = ", "1.000000", "report differs", "Temperatura"},
      {"Temperatura Inicial = ", "30.000000", "heating factor"},
      {"Funcao objetivo = ", "inf", "finite"},
      {"Meta Requerida 3\t = ", "0.010001", "expected"},
      {"Meta ", "requerida", "expected"},
  };
  for (const broken_output& fault : faults) {
    const std::string broken = with_fault(output, fault);
    ASSERT_FALSE(broken.empty()) << fault.marker;
    EXPECT_THAT(check_dialogue(first_edition, input, broken), HasSubstr(fault.complaint))
        << fault.marker << fault.value;
  }
  EXPECT_THAT(check_dialogue(first_edition, input, output + " "), HasSubstr("after the last"));
  EXPECT_NE(check_dialogue(first_edition, "1 1 2 2 3 0", output), "") << "action left out";
  EXPECT_NE(check_dialogue(first_edition, "1 1 3 0", output), "") << "action never asked";
  EXPECT_NE(check_dialogue(second_edition, input, output), "") << "other edition";
}

}  // namespace
}  // namespace tolvane::testing
