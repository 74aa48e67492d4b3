// Checks the loader from the outside on any input: it either builds an instance that keeps
// every promise of the format, or throws load_error with problems that each read as one line
// naming a place; anything else thrown escapes to the caller. The fuzzer runs it after every
// input, and the normal suite replays the kept inputs with it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvane::testing {

// A fuzz input holds the three texts one after the other, the TOML file first, then the
// piles and the requirements, parted by a line "%%%" (missing parts are empty).
struct instance_texts {
  std::string_view plan;
  std::string_view piles;
  std::string_view requirements;
};
instance_texts split_instance_input(std::span<const unsigned char> bytes);

// Empty when the loader answered the input as promised; otherwise what was wrong.
std::string check_instance_input(std::span<const unsigned char> bytes);

}  // namespace tolvane::testing
