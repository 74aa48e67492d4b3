// The two CSV tables of an instance: the requirements (one row per parameter) and the piles
// (one row per pile, one column per parameter), each checked cell by cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"
#include "loader/problems.hpp"
#include "model/instance.hpp"

namespace tolvane::loading {

struct requirements_row {
  int line = 0;
  parameter_info parameter;
  std::optional<float> target;
  float lower = 0.0f;  // band model only
  float upper = 0.0f;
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
  std::vector<std::int32_t> capacity;
  std::vector<float> quality;  // names.size() rows of one quality per parameter
};

// The requirements, or nothing when its columns cannot be told (the problems are in
// `problems`); with problems in its rows, the table of the rows that name a parameter, marked
// incomplete, so that the piles can still be checked against those. Without a model only the
// columns both models share are checked.
std::optional<requirements_table> read_requirements(std::string_view text, std::string_view file,
                                                    std::optional<penalty_model> model,
                                                    problem_list& problems);

// The piles, with one quality per parameter of the requirements, or nothing when the table
// cannot be used. With a lot mass, every pile's stock and their sum are held to the limits.
std::optional<pile_table> read_piles(std::string_view text, std::string_view file,
                                     const requirements_table& requirements,
                                     std::string_view requirements_file,
                                     std::optional<std::int32_t> lot_mass, problem_list& problems);

}  // namespace tolvane::loading
