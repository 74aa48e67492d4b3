// Checks a whole dialogue of either edition from the outside: given what was typed and what
// the planner printed, it tells whether the output is exactly what the planner may answer.
// The fuzzer runs it after every input, and the normal suite replays the kept inputs with it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/edition_profile.hpp"

namespace tolvane::testing {

// A fuzz input: the lowest bit of its first byte picks the edition (1 the first, 0 the
// second); the bytes after it are the standard input of the dialogue.
struct fuzz_case {
  const edition_profile* edition;
  std::string_view input;
};
fuzz_case split_fuzz_input(std::span<const unsigned char> bytes);

// Runs the whole dialogue through run_planner, on the quick profile of the edition, with
// `input` as standard input; returns everything printed.
std::string run_dialogue(const edition_profile& edition, std::string_view input);

// Empty when `output` is what the planner may print for `input`; otherwise what is wrong,
// where. Checked: the sequence of menus and actions the answers call for, up to answer 0 at
// the main menu or to the end of input at a prompt (then one line break), and nothing else
// (no action on an answer never given, no text of anyone else's); every pile line within
// its pile's capacity; every produced quantity 50 times the lots printed just above it;
// every average and fo those the evaluation gives the blend printed; the initial
// temperature a whole power of the heating factor times the start; the best fo of each
// annealing run never above that of the blend it started from, its progress lines strictly
// falling, and the search's own report equal to the run's.
std::string check_dialogue(const edition_profile& edition, std::string_view input,
                           std::string_view output);

// split_fuzz_input, run_dialogue and check_dialogue, from a fixed clock: the finding, if any.
std::string check_fuzz_input(std::span<const unsigned char> bytes);

}  // namespace tolvane::testing
