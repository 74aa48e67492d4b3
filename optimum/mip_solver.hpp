// The MIP solver behind the optimum, as the search needs it and no more: a linear model whose
// first columns are the lots of the piles, searched in one branch and bound that hands every
// blend it meets to the caller and never takes one as its own incumbent. CBC is the solver
// today (optimum/mip_solver_cbc.cpp); another one replaces it behind this header alone.
// Internal to tolvane_mip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// Minimise the sum of cost times column over the rows and the bounds. The first `lots`
// columns are the piles' lots: integer, with whole bounds from 0.
struct linear_model {
  std::string name;
  std::vector<column> columns;
  std::vector<row> rows;
  std::int32_t lots = 0;
};

struct request {
  // Wall-clock seconds; infinite means none.
  double seconds = std::numeric_limits<double>::infinity();
  // Threads the solver may use; the CBC solver runs on one (optimum/mip_solver_cbc.cpp).
  std::int32_t threads = 1;
  // Every point with a model value above it may be left out; infinite means none.
  double cutoff = std::numeric_limits<double>::infinity();
};

// Called with every blend (the lots columns, whole) the search meets: at a node whose
// relaxation is whole in the lots, or from a heuristic. The blend is never the solver's
// incumbent: the search goes on around it, and every later node is cut off at the value the
// hook returns (infinite: no cutoff yet). A blend may be handed over more than once.
using blend_hook = std::function<double(std::span<const std::int32_t>)>;

struct outcome {
  // True when the search ended because no node was left: every blend with a model value
  // within the cutoff in force when its node was processed has been handed to the hook.
  bool exhausted = false;
  // The least model value any blend not handed over can have (the solver's best possible
  // value); meaningful when not exhausted.
  double bound = 0.0;
  std::int64_t nodes = 0;
};

class solver {
 public:
  virtual ~solver() = default;
  // One branch and bound over the model. Throws mip_error (optimum/mip.hpp) when the solver
  // fails or hands over a blend outside the lots' bounds.
  virtual outcome search(const linear_model& model, const request& settings,
                         const blend_hook& hook) = 0;
  // A blend the solver's own search (with its heuristics and its own incumbent) finds within
  // `seconds`, from `start` (the lots, or empty) when given, or empty: a first blend only,
  // nothing is proven from it.
  virtual std::vector<std::int32_t> quick_blend(const linear_model& model, double seconds,
                                                const std::vector<std::int32_t>& start) = 0;
  // The optimum of the linear relaxation (every column), or empty when it has none.
  virtual std::vector<double> relaxation(const linear_model& model) = 0;
  // Writes the model to `file` (ending in ".lp") in the LP format. Throws lp_file_error.
  virtual void write_lp(const linear_model& model, const std::filesystem::path& file) = 0;
};

// The solver on CBC.
std::unique_ptr<solver> cbc_solver();

}  // namespace tolvane::mip_solver
