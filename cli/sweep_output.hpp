// The outputs of a sweep, each drawn from its JSON object alone (sweep_json in cli/sweep.hpp),
// so that a merge of parts, which rebuilds that object, prints and writes the same bytes as a
// whole run.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "loader/instance_file.hpp"

namespace tolvane {

inline constexpr const char* sweep_csv_name = "sweep.csv";

// The text on standard output: a line of the instance and the method, the table (a row per
// scenario: its name, verdict, fo or violation and objective, mass, every average with its
// status, the blend's piles with lots), and a line per scenario with what it changed and its
// verdict.
std::string sweep_text(const nlohmann::json& sweep);

// The table of --csv DIR (sweep.csv) in the dialect of the scenarios file: columns scenario,
// verdict, fo (or violation and objective), optimum (with --optimum), lots, produced,
// requested, then each parameter's average and its status, each pile's lots, and the changes.
std::string sweep_csv(const nlohmann::json& sweep, const csv_dialect& dialect);

// The JSON on standard output, as every result of the command prints it.
std::string sweep_json_text(const nlohmann::json& sweep);

}  // namespace tolvane
