// tolvane: the planner's model and search on an instance read from files.
#include <unistd.h>

#include <iostream>
#include <thread>

#include "cli/command.hpp"
#include "console/output.hpp"

int main(int argc, char** argv) {
  tolvane::command_setting setting;
  setting.errors_on_terminal = isatty(STDERR_FILENO) == 1;
  setting.default_jobs = std::max(1U, std::thread::hardware_concurrency());
  return tolvane::run_on_standard_output(
      [&](std::ostream& out) { return tolvane::run_command(argc, argv, out, std::cerr, setting); });
}
