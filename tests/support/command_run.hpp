// The tolvane command run in-process, as its main runs it with standard error not on a
// terminal, and what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace tolvane::testing {

struct command_output {
  int status;
  std::string out;
  std::string err;
};

// `tolvane ARGUMENTS...`, on a machine said to have four cores.
inline command_output run_tolvane(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"tolvane"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  const command_setting setting{.errors_on_terminal = false, .default_jobs = 4};
  const int status = run_command(static_cast<int>(argv.size()), argv.data(), out, err, setting);
  return {status, out.str(), err.str()};
}

}  // namespace tolvane::testing
