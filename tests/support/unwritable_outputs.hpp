// The standard outputs a program cannot write to, as the tests bring them about, each with the
// one line the program must then write on standard error.
#pragma once

#include <string_view>

#include "support/child_process.hpp"
#include "support/program_texts.hpp"

namespace tolvane::testing {

struct unwritable_output {
  const char* name;
  output_target output;
  std::string_view message;
};

inline constexpr unwritable_output unwritable_outputs[] = {
    {"a full device", output_target::full_device, program_text::output_full},
    {"a closed descriptor", output_target::closed, program_text::output_closed},
    {"a pipe without reader", output_target::readerless_pipe, program_text::output_readerless},
};

}  // namespace tolvane::testing
