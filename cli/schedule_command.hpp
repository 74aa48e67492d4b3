// `tolvane schedule FILE.toml`: the plan of every period of a schedule at once, by the
// annealing (runs on threads, as anneal's) or, with --optimum, by the MIP over all periods
// started from the annealing's best; with --greedy, the plan of one period at a time beside
// it. Results as text, --json, --csv DIR and --report PAGE (docs/schedule.md).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>

namespace tolvane {

struct schedule_command_line {
  std::string file;
  std::optional<std::string> seed;
  std::optional<std::string> runs;
  std::optional<std::string> jobs;
  std::optional<std::string> threads;
  std::optional<std::string> time_limit;
  std::optional<std::string> csv;
  std::optional<std::string> report;
  bool json = false;
  bool optimum = false;
  bool greedy = false;
};

// Adds the subcommand and its options to `app`, filling `line` when parsed.
CLI::App* add_schedule_command(CLI::App& app, schedule_command_line& line, unsigned default_jobs);

// Runs the parsed command: results on `out`, messages on `err`; the exit status (those of
// cli/command.hpp).
int run_schedule(const schedule_command_line& line, std::ostream& out, std::ostream& err,
                 unsigned default_jobs);

}  // namespace tolvane
