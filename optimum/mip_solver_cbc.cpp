// The MIP solver of mip_solver.hpp on CBC's C interface. Every setting below is the one the
// optimum's proof and its counted work were measured with (mip.md, "The solver interface").
#include <Cbc_C_Interface.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "optimum/cbc_solution.hpp"
#include "optimum/mip.hpp"
#include "optimum/mip_solver.hpp"

namespace tolvane::mip_solver {
namespace {

// A CBC model of `model`: the columns first, then the rows (every column is added with no
// coefficients, so the matrix is the rows' alone, in their order).
cbc::model_handle cbc_model(const linear_model& model) {
  cbc::model_handle handle(Cbc_newModel());
  if (!handle) {
    throw mip_error("o resolvedor nao criou o modelo");
  }
  Cbc_Model* cbc = handle.get();
  Cbc_setProblemName(cbc, model.name.c_str());
  for (const column& c : model.columns) {
    Cbc_addCol(cbc, c.name.c_str(), c.lower, c.upper, c.cost, c.integer ? 1 : 0, 0, nullptr,
               nullptr);
  }
  for (const row& r : model.rows) {
    // The copies satisfy the C interface's non-const pointers.
    std::vector<int> columns(r.index);
    std::vector<double> values(r.value);
    Cbc_addRow(cbc, r.name.c_str(), static_cast<int>(columns.size()), columns.data(), values.data(),
               r.sense, r.right_side);
  }
  return handle;
}

class cbc_solver_impl final : public solver {
 public:
  outcome solve(const linear_model& model, const settings& with) override {
    cbc::model_handle handle = cbc_model(model);
    Cbc_Model* cbc = handle.get();
    Cbc_setLogLevel(cbc, 0);
    if (with.seconds) {
      Cbc_setMaximumSeconds(cbc, std::max(*with.seconds, 0.01));
    }
    // The limit is wall-clock time, like the caller's.
    Cbc_setParameter(cbc, "timeMode", "elapsed");
    // One thread is CBC's own serial search: "threads 1" would run its threaded search with a
    // single thread, which has been seen to stall for many minutes under load.
    if (with.threads > 1) {
      Cbc_setParameter(cbc, "threads", std::to_string(with.threads).c_str());
    }
    if (with.node_limit) {
      Cbc_setMaximumNodes(cbc, static_cast<int>(std::clamp<std::int64_t>(
                                   *with.node_limit, 0, std::numeric_limits<int>::max())));
    }
    if (with.cutoff) {
      Cbc_setCutoff(cbc, *with.cutoff);
    }
    if (with.start) {
      std::vector<int> index(with.start->index);
      std::vector<double> value(with.start->value);
      Cbc_setMIPStartI(cbc, static_cast<int>(index.size()), index.data(), value.data());
    }
    Cbc_solve(cbc);

    outcome result;
    result.nodes = Cbc_getNodeCount(cbc);
    if (Cbc_isAbandoned(cbc) != 0) {
      result.status = status::failed;
      return result;
    }
    if (Cbc_isProvenOptimal(cbc) != 0) {
      result.status = status::optimal;
    } else if (Cbc_isProvenInfeasible(cbc) != 0) {
      result.status = status::infeasible;
    } else {
      result.status = status::limit;
    }
    result.bound = Cbc_getBestPossibleObjValue(cbc);
    if (const double* solution = Cbc_bestSolution(cbc)) {
      result.solution.assign(solution, solution + Cbc_getNumCols(cbc));
      result.objective = Cbc_getObjValue(cbc);
    }
    return result;
  }

  void write_lp(const linear_model& model, const std::filesystem::path& file) override {
    cbc::model_handle handle = cbc_model(model);
    // CBC adds ".lp" to the name it is given.
    std::filesystem::path stem = file;
    stem.replace_extension();
    try {
      Cbc_writeLp(handle.get(), stem.c_str());
    } catch (...) {
      throw lp_file_error(0, "o resolvedor recusou gravar o modelo");
    }
  }
};

}  // namespace

std::unique_ptr<solver> cbc_solver() {
  return std::make_unique<cbc_solver_impl>();
}

}  // namespace tolvane::mip_solver
