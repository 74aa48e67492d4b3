// The MIP solver behind the optimum (mip.cpp), as it needs one and no more: a linear model of
// named columns and rows, one plain solve of it under a few settings, its outcome, and the model
// written as an LP file. CBC is the solver today (mip_solver_cbc.cpp, the only file of the
// optimum's path that sees a CBC header); another one replaces it behind this header alone
// (mip.md, "The solver interface"). Internal to tolvane_mip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optimum/mip.hpp"

namespace tolvane::mip_solver {

struct column {
  std::string name;
  double lower = 0.0;
  double upper = 0.0;
  double cost = 0.0;
  bool integer = false;
};

struct row {
  std::string name;
  std::vector<int> index;
  std::vector<double> value;
  char sense = 'G';  // 'G' (>=), 'L' (<=) or 'E' (=)
  double right_side = 0.0;
};

// Minimise the sum of cost times column over the rows and the columns' bounds.
struct linear_model {
  std::string name;
  std::vector<column> columns;
  std::vector<row> rows;

  // Returns the column's index.
  int add_column(std::string column_name, double lower, double upper, double cost, bool integer) {
    columns.push_back(column{std::move(column_name), lower, upper, cost, integer});
    return static_cast<int>(columns.size()) - 1;
  }
  void add_row(std::string row_name, std::vector<int> index, std::vector<double> value, char sense,
               double right_side) {
    rows.push_back(row{std::move(row_name), std::move(index), std::move(value), sense, right_side});
  }
};

// Values for some columns, the solver working out the rest: a first solution to start from.
struct start_values {
  std::vector<int> index;
  std::vector<double> value;
};

struct settings {
  // Wall-clock seconds; none, no limit.
  std::optional<double> seconds;
  // Branch-and-bound nodes; none, no limit.
  std::optional<std::int64_t> node_limit;
  // Threads; 1 is the solver's own serial search.
  std::int32_t threads = 1;
  // Every solution of an objective above it may be left out; none, no cutoff.
  std::optional<double> cutoff;
  std::optional<start_values> start;
  // The solver prints nothing.
};

enum class status {
  optimal,     // proven optimal (solution holds the optimum)
  infeasible,  // proven: no solution within the rows, the bounds and the cutoff
  limit,       // stopped by the time or the node limit
  failed,      // the solver gave up on the model (numerical trouble)
};

struct outcome {
  mip_solver::status status = status::failed;
  // The objective of the solution, when there is one.
  double objective = std::numeric_limits<double>::infinity();
  // The least objective any solution can have, as proven (the best possible value).
  double bound = -std::numeric_limits<double>::infinity();
  // The best solution's value of every column; empty when the solve found none.
  std::vector<double> solution;
  std::int64_t nodes = 0;
};

class solver {
 public:
  virtual ~solver() = default;
  // One solve of the model, from scratch.
  virtual outcome solve(const linear_model& model, const settings& with) = 0;
  // Writes the model in the LP format to `file`, which exists already (opened and checked by
  // the caller); nothing is checked after. Throws lp_file_error (mip.hpp) when the solver
  // refuses.
  virtual void write_lp(const linear_model& model, const std::filesystem::path& file) = 0;
};

// The solver on CBC.
std::unique_ptr<solver> cbc_solver();

}  // namespace tolvane::mip_solver

namespace tolvane {

// mip_optimum (mip.hpp) on the given solver, in place of CBC's.
mip_result mip_optimum(const blend_instance& instance, const mip_options& options,
                       mip_solver::solver& solver);

}  // namespace tolvane
