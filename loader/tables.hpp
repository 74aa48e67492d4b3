// The two CSV tables of an instance: the requirements (one row per parameter) and the piles
// (one row per pile, one column per parameter), each checked cell by cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"
#include "loader/plan_file.hpp"
#include "loader/problems.hpp"
#include "model/instance.hpp"
#include "model/limits.hpp"

namespace tolvane::loading {

struct requirements_row {
  int line = 0;
  parameter_info parameter;
  std::optional<float> target;
  float lower = 0.0f;  // band model only
  float upper = 0.0f;
  limits_parameter limits;  // limits model only, its values as doubles
};

struct requirements_table {
  csv_dialect dialect;
  std::vector<requirements_row> rows;  // the rows with a usable name
  bool complete = true;                // false when some row has a problem
};

struct pile_table {
  csv_dialect dialect;
  std::vector<std::string> names;
  std::vector<int> lines;
  std::vector<std::int64_t> capacity;  // whole lots, max_take applied in band and target
  std::vector<float> quality;          // names.size() rows of one quality per parameter
  std::vector<double> stock_left_t;    // per pile, with stock_t only
  // The limits model's, where the qualities are doubles and the rules per pile are kept.
  std::vector<double> wide_quality;
  std::vector<std::int64_t> min_take;
  std::vector<std::int64_t> max_take;  // capacity when the file sets none, never above it
  std::vector<double> cost;
};

// What the piles are read against besides the requirements.
struct pile_context {
  std::optional<file_model> model;
  std::optional<std::int64_t> lot_mass;
  std::optional<std::size_t> moisture;  // the requirements row of the moisture, if named
};

// The requirements, or nothing when its columns cannot be told (the problems are in
// `problems`); with problems in its rows, the table of the rows that name a parameter, marked
// incomplete, so that the piles can still be checked against those. Without a model only the
// columns every model shares are checked.
std::optional<requirements_table> read_requirements(std::string_view text, std::string_view file,
                                                    std::optional<file_model> model,
                                                    problem_list& problems);

// The piles, with one quality per parameter of the requirements, or nothing when the table
// cannot be used. With a lot mass, every pile's stock and their sum are held to the model's
// limits, and stock_t is rounded down to whole lots.
std::optional<pile_table> read_piles(std::string_view text, std::string_view file,
                                     const requirements_table& requirements,
                                     std::string_view requirements_file,
                                     const pile_context& context, problem_list& problems);

}  // namespace tolvane::loading
