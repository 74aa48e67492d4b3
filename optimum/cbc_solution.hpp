// What both MIPs share of CBC: a model that deletes itself, and the best blend read back in
// whole lots. Internal to tolvane_mip.
#pragma once

#include <Cbc_C_Interface.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::cbc {

struct model_deleter {
  void operator()(Cbc_Model* model) const { Cbc_deleteModel(model); }
};
using model_handle = std::unique_ptr<Cbc_Model, model_deleter>;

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
