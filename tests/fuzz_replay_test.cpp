// Replays every kept fuzz input, the seed dialogues and the regression cases, through the
// same checker the fuzzer runs, and shows that the checker itself catches broken output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "testkit/stepping_clock.hpp"
#include "tests/fuzz/dialogue_check.hpp"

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
    if (input.edition != &band_edition || bytes.empty()) {
      continue;
    }
    const child_result run = run_program(TOLVANE_BAND_EXE, input.input);
    EXPECT_EQ(run.exit_status, 0) << path;
    EXPECT_EQ(check_dialogue(band_edition, input.input, run.output), "") << path;
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// One real dialogue, then one fault at a time written into its output: the checker must
// name each one.
struct broken_output {
  const char* marker;     // the first place in the output where...
  const char* value;      // ...the value printed after it is replaced by this one
  const char* complaint;  // a piece of what the checker must say
};

std::string with_fault(std::string output, const broken_output& fault) {
  const std::size_t marker = output.find(fault.marker);
  if (marker == std::string::npos) {
    return {};
  }
  const std::size_t at = marker + std::string(fault.marker).size();
  const std::size_t end = output.find_first_of("\t\n ", at);
  return output.replace(at, end - at, fault.value);
}

std::string real_output(const edition_profile& edition, const std::string& input) {
  set_stepping_clock(1'700'000'000);
  return run_dialogue(edition, input);
}

TEST(dialogue_check, names_every_kind_of_broken_output) {
  const std::string input = "1 1 2 3 0";
  const std::string first = real_output(target_edition, input);
  const std::string second = real_output(band_edition, input);
  ASSERT_EQ(check_dialogue(target_edition, input, first), "");
  ASSERT_EQ(check_dialogue(band_edition, input, second), "");

  struct edition_fault {
    const edition_profile& edition;
    const std::string& output;
    broken_output fault;
  };
  const edition_fault faults[] = {
      {target_edition, first, {"Pilha 4\t = ", "21", "capacity"}},
      {target_edition, first, {"Pilha 4\t = ", "-1", "capacity"}},
      {target_edition, first, {"Quantidade produzida = ", "1", "50 times"}},
      {target_edition, first, {"Quantidade Requisitada = ", "6100", "requested"}},
      {target_edition, first, {"Meta Obtida 2\t = ", "0.600000", "average of the blend"}},
      {target_edition, first, {"Funcao objetivo = ", "1.000000", "fo of the blend"}},
      {target_edition, first, {"Funcao objetivo = ", "inf", "finite"}},
      {target_edition, first, {"Temperatura Inicial = ", "30.000000", "heating factor"}},
      {target_edition, first, {"fo_star = ", "99999999999.000000", "strictly lower"}},
      {target_edition, first, {"Melhor fo encontrada = ", "99999999999.000000", "above the"}},
      {target_edition, first, {"Melhor fo encontrada = ", "0.000000", "last progress line"}},
      {band_edition, second, {"Melhor fo encontrada = ", "0.000000", "fo of the blend"}},
      {target_edition, first, {"Meta Requerida 3\t = ", "0.010001", "expected"}},
      {target_edition, first, {"Meta ", "requerida", "expected"}},
  };
  for (const edition_fault& f : faults) {
    const std::string broken = with_fault(f.output, f.fault);
    ASSERT_FALSE(broken.empty()) << f.fault.marker;
    EXPECT_THAT(check_dialogue(f.edition, input, broken), HasSubstr(f.fault.complaint))
        << f.fault.marker << f.fault.value;
  }

  // The search reporting a blend of its own (here the random start's), whole and consistent.
  const std::size_t start_report = first.find("Pilha 1\t");
  const std::size_t search_report = first.find("Pilha 1\t", first.find("Temperatura"));
  const std::size_t run_report = first.find("Pilha 1\t", search_report + 1);
  const std::string random_blend =
      first.substr(start_report, first.find("\nSolucao construida") - start_report);
  ASSERT_NE(random_blend, first.substr(search_report, run_report - search_report));
  std::string other_blend = first;
  other_blend.replace(search_report, run_report - search_report, random_blend);
  EXPECT_THAT(check_dialogue(target_edition, input, other_blend), HasSubstr("report differs"));

  EXPECT_THAT(check_dialogue(target_edition, input, first + " "), HasSubstr("after the last"));
  EXPECT_NE(check_dialogue(target_edition, "1 1 2 2 3 0", first), "") << "action left out";
  EXPECT_NE(check_dialogue(target_edition, "1 1 3 0", first), "") << "action never asked";
  EXPECT_NE(check_dialogue(band_edition, input, first), "") << "other edition";

  // The end of input at a prompt: one line break, then nothing.
  const std::string ended = real_output(band_edition, "1 1 3");
  ASSERT_EQ(check_dialogue(band_edition, "1 1 3", ended), "");
  EXPECT_NE(check_dialogue(band_edition, "1 1 3", ended.substr(0, ended.size() - 1)), "")
      << "no line break";
}

}  // namespace
}  // namespace tolvane::testing
