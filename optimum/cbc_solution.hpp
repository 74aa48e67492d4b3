// What the code on CBC's C interface shares (the limits model's and the schedule's MIPs, and
// the optimum's solver, mip_solver_cbc.cpp): a model that deletes itself, the builder of its
// named columns and rows, a row as a linear form, a limit drawn inside by a margin, and the best
// blend read back in whole lots. Internal to tolvane_mip.
#pragma once

#include <Cbc_C_Interface.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::cbc {

struct model_deleter {
  void operator()(Cbc_Model* model) const { Cbc_deleteModel(model); }
};
using model_handle = std::unique_ptr<Cbc_Model, model_deleter>;

// Adds columns and rows to a model, named c1, c2, ... and r1, r2, ... in the order added.
class model_builder {
 public:
  explicit model_builder(Cbc_Model* model) : model_(model) {}

  // Returns the column's index.
  int column(double lower, double upper, double cost, bool integer) {
    const std::string name = "c" + std::to_string(columns_ + 1);
    Cbc_addCol(model_, name.c_str(), lower, upper, cost, integer ? 1 : 0, 0, nullptr, nullptr);
    return columns_++;
  }

  // sense 'G' (>=) or 'L' (<=).
  void row(const std::vector<int>& index, const std::vector<double>& value, char sense,
           double right_side) {
    const std::string name = "r" + std::to_string(++rows_);
    Cbc_addRow(model_, name.c_str(), static_cast<int>(index.size()), index.data(), value.data(),
               sense, right_side);
  }

 private:
  Cbc_Model* model_;
  int columns_ = 0;
  int rows_ = 0;
};

// The sum of `k_j x_j` as a row: the columns with a non-zero coefficient.
struct linear_form {
  std::vector<int> index;
  std::vector<double> value;
};

// A limit drawn inside by a relative margin: `side` +1 raises a minimum, -1 lowers a maximum.
inline double inside(double limit, double margin, double side) {
  return limit + side * margin * std::max(std::fabs(limit), 1.0);
}

// The solver's best blend, each of the first `piles` columns rounded to whole lots, or none
// when it has no solution. Throws Error for an abandoned model ("dificuldade numerica"), and
// with `outside` for a value outside 0 .. most(j): the model bounds every column so, and a
// value beyond would be the solver's fault, never a blend to report.
template <typename Lots, typename Error, typename Most>
std::optional<std::vector<Lots>> whole_lots(Cbc_Model* model, std::int32_t piles, Most most,
                                            const char* outside) {
  if (Cbc_isAbandoned(model) != 0) {
    throw Error("o resolvedor abandonou o modelo (dificuldade numerica)");
  }
  const double* solution = Cbc_bestSolution(model);
  if (solution == nullptr) {
    return std::nullopt;
  }
  std::vector<Lots> blend(static_cast<std::size_t>(piles));
  for (std::int32_t j = 0; j < piles; ++j) {
    const double lots = std::round(solution[j]);
    if (!(lots >= 0.0 && lots <= static_cast<double>(most(j)))) {
      throw Error(outside);
    }
    blend[static_cast<std::size_t>(j)] = static_cast<Lots>(lots);
  }
  return blend;
}

}  // namespace tolvane::cbc
