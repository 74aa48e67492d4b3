// `tolvane sweep`: its options and its run (docs/sweep.md).
//
//   tolvane sweep FILE.toml SCENARIOS.csv [--optimum] [--runs N] [--time-limit S] [--threads T]
//                 [--json] [--csv DIR] [--report FILE.html] [--quiet]
//   tolvane sweep FILE.toml SCENARIOS.csv [same options] --slice I/N --part PART.json
//   tolvane sweep --merge PART.json... [--json] [--csv DIR] [--report FILE.html]
// and, with either of the first two, the grades' uncertainty: --realisations N --sd FILE.csv
// [--replan].
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace tolvane {

struct sweep_line {
  std::optional<std::string> file;
  std::optional<std::string> scenarios;
  bool optimum = false;
  std::optional<std::string> runs;
  std::optional<std::string> time_limit;
  std::optional<std::string> threads;
  bool json = false;
  std::optional<std::string> csv;
  std::optional<std::string> report;
  bool quiet = false;
  std::optional<std::string> slice;
  std::optional<std::string> part;
  std::vector<std::string> merge;
  std::optional<std::string> realisations;
  std::optional<std::string> sd;
  bool replan = false;
};

// Adds the subcommand and its options to the command line.
CLI::App* add_sweep_command(CLI::App& app, sweep_line& line, const command_setting& setting);

// Runs it: the status, every message on `err` (`tolvane: ` first).
int run_sweep(const sweep_line& line, std::ostream& out, std::ostream& err,
              const command_setting& setting);

}  // namespace tolvane
