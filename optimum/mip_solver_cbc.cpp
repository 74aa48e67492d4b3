// The MIP solver on CBC's C++ classes: one CbcModel whose branch and bound never accepts a
// blend. An object of its own marks every node whose relaxation is whole in the lots as not
// yet settled, hands its blend to the hook and branches on one pile around it (x_j <= y_j and
// x_j >= y_j + 1, or x_j <= y_j - 1 and x_j >= y_j), until the lots are fixed; a node with
// every lot fixed holds one blend, already handed over, and is let go as a solution that an
// event handler then refuses, as it refuses every heuristic's (after handing it over). So
// nothing but the cutoff and infeasibility ever closes a node that holds a blend.
#include <Cbc_C_Interface.h>
#include <fcntl.h>
#include <unistd.h>

#include <CbcBranchActual.hpp>
#include <CbcBranchDefaultDecision.hpp>
#include <CbcBranchDynamic.hpp>
#include <CbcEventHandler.hpp>
#include <CbcHeuristic.hpp>
#include <CbcModel.hpp>
#include <CbcSimpleInteger.hpp>
#include <CbcSimpleIntegerDynamicPseudoCost.hpp>
#include <CglClique.hpp>
#include <CglFlowCover.hpp>
#include <CglGomory.hpp>
#include <CglKnapsackCover.hpp>
#include <CglMixedIntegerRounding2.hpp>
#include <CglProbing.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "optimum/cbc_solution.hpp"
#include "optimum/mip.hpp"
#include "optimum/mip_solver.hpp"

namespace tolvane::mip_solver {
namespace {

// What the object and the event handler share of one search.
struct tree_state {
  std::int32_t lots = 0;
  std::vector<double> most;  // the lots' upper bounds in the model
  const blend_hook* hook = nullptr;
  std::set<std::vector<std::int32_t>> handed;  // blends handed over, each once
  double cutoff = std::numeric_limits<double>::infinity();
  std::mutex lock;

  // The blend of `solution` when its lots are whole (within `tolerance`), else empty.
  std::vector<std::int32_t> blend_of(const double* solution, double tolerance) const {
    std::vector<std::int32_t> blend(static_cast<std::size_t>(lots));
    for (std::int32_t j = 0; j < lots; ++j) {
      const double value = solution[j];
      const double whole = std::round(value);
      if (!(std::fabs(value - whole) <= tolerance)) {
        return {};
      }
      if (!(whole >= 0.0 && whole <= most[static_cast<std::size_t>(j)])) {
        throw mip_error("o resolvedor deu uma mistura fora das capacidades");
      }
      blend[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(whole);
    }
    return blend;
  }

  // Hands a blend over once and lowers the model's cutoff to what the hook answers.
  void hand(const std::vector<std::int32_t>& blend, CbcModel* model) {
    const std::lock_guard<std::mutex> guard(lock);
    if (!handed.insert(blend).second) {
      return;
    }
    const double answer = (*hook)(blend);
    if (answer < cutoff) {
      cutoff = answer;
    }
    if (model != nullptr && cutoff < model->getCutoff()) {
      model->setCutoff(cutoff);
    }
  }
};

// A node whose relaxation is whole in the lots is not settled while a lot is free.
class around_blend : public CbcObject {
 public:
  around_blend(CbcModel* model, tree_state* state) : CbcObject(model), state_(state) {
    // After every pile's own integrality: the lots are whole when this one is asked.
    setPriority(2000);
  }

  CbcObject* clone() const override { return new around_blend(*this); }

  double infeasibility(const OsiBranchingInformation* info, int& preferred_way) const override {
    preferred_way = -1;
    const std::vector<std::int32_t> blend =
        state_->blend_of(info->solution_, info->integerTolerance_);
    if (blend.empty()) {
      return 0.0;  // a pile is fractional: its own object branches
    }
    state_->hand(blend, model_);
    return free_pile(info) < 0 ? 0.0 : 0.5;
  }

  void feasibleRegion() override {}

  CbcBranchingObject* createCbcBranch(OsiSolverInterface* /*solver*/,
                                      const OsiBranchingInformation* info, int way) override {
    // The solver may ask after its view of the node has moved on: any split strictly inside a
    // pile's range parts the node in two, and with every lot fixed the split above the fixed
    // value leaves the node as it is on one side and nothing on the other.
    const std::int32_t free = free_pile(info);
    const std::int32_t j = free < 0 ? 0 : free;
    const double value =
        std::clamp(std::round(info->solution_[j]), info->lower_[j], info->upper_[j]);
    const double split = value < info->upper_[j] || free < 0 ? value + 0.5 : value - 0.5;
    // The branch of the pile's own object, so that the solver's choice of branch weighs it
    // like any other (with its pseudo-costs when the solver keeps them).
    CbcSimpleInteger* own = integer_object(j);
    CbcIntegerBranchingObject* branch = nullptr;
    if (auto* dynamic = dynamic_cast<CbcSimpleIntegerDynamicPseudoCost*>(own)) {
      branch = new CbcDynamicPseudoCostBranchingObject(model_, j, way, split, dynamic);
    } else {
      branch = new CbcIntegerBranchingObject(model_, j, way, split);
    }
    branch->setOriginalObject(own);
    return branch;
  }

 private:
  // The free pile with the widest range, or -1 when every lot is fixed.
  std::int32_t free_pile(const OsiBranchingInformation* info) const {
    std::int32_t chosen = -1;
    double widest = 0.0;
    for (std::int32_t j = 0; j < state_->lots; ++j) {
      const double range = info->upper_[j] - info->lower_[j];
      if (range > widest + 0.5) {
        widest = range;
        chosen = j;
      }
    }
    return chosen;
  }

  // The model's own integer object of column j (the branch reads its column from it).
  CbcSimpleInteger* integer_object(std::int32_t j) const {
    for (int k = 0; k < model_->numberObjects(); ++k) {
      auto* object = dynamic_cast<CbcSimpleInteger*>(model_->modifiableObject(k));
      if (object != nullptr && object->columnNumber() == j) {
        return object;
      }
    }
    throw mip_error("o resolvedor perdeu a variavel de uma pilha");
  }

  tree_state* state_;
};

// Every solution CBC would take is handed over and refused.
class refuse_solutions : public CbcEventHandler {
 public:
  explicit refuse_solutions(tree_state* state) : state_(state) {}
  CbcEventHandler* clone() const override { return new refuse_solutions(*this); }

  CbcAction event(CbcEvent which) override {
    if (which != beforeSolution1 && which != beforeSolution2) {
      return noAction;
    }
    if (which == beforeSolution2) {
      const std::vector<std::int32_t> blend = state_->blend_of(model_->bestSolution(), 1e-6);
      if (!blend.empty()) {
        state_->hand(blend, model_);
      }
    }
    return which == beforeSolution2 ? killSolution : noAction;
  }

 private:
  tree_state* state_;
};

// CBC's dynamic choice of a branch reads the node being branched, which the model forgets when
// it chooses a second time at one node (after strong branching settles every column it
// tried); the default choice, which needs no node, takes those turns.
class branch_choice : public CbcBranchDynamicDecision {
 public:
  CbcBranchDecision* clone() const override { return new branch_choice(*this); }
  void initialize(CbcModel* model) override {
    CbcBranchDynamicDecision::initialize(model);
    plain_.initialize(model);
  }
  int betterBranch(CbcBranchingObject* one, CbcBranchingObject* best, double change_up,
                   int infeasible_up, double change_down, int infeasible_down) override {
    if (one->model()->currentNode() == nullptr) {
      return plain_.betterBranch(one, best, change_up, infeasible_up, change_down, infeasible_down);
    }
    return CbcBranchDynamicDecision::betterBranch(one, best, change_up, infeasible_up, change_down,
                                                  infeasible_down);
  }

 private:
  CbcBranchDefaultDecision plain_;
};

void load(OsiClpSolverInterface& solver, const linear_model& model) {
  const auto columns = static_cast<int>(model.columns.size());
  CoinPackedMatrix matrix(false, 0, 0);  // row-ordered
  matrix.setDimensions(0, columns);
  std::vector<double> row_lower;
  std::vector<double> row_upper;
  const double infinite = solver.getInfinity();
  for (const row& r : model.rows) {
    matrix.appendRow(static_cast<int>(r.index.size()), r.index.data(), r.value.data());
    row_lower.push_back(r.sense == 'L' ? -infinite : r.right_side);
    row_upper.push_back(r.sense == 'G' ? infinite : r.right_side);
  }
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> cost;
  for (const column& c : model.columns) {
    lower.push_back(c.lower);
    upper.push_back(std::isinf(c.upper) ? infinite : c.upper);
    cost.push_back(c.cost);
  }
  solver.loadProblem(matrix, lower.data(), upper.data(), cost.data(), row_lower.data(),
                     row_upper.data());
  for (int k = 0; k < columns; ++k) {
    if (model.columns[static_cast<std::size_t>(k)].integer) {
      solver.setInteger(k);
    }
  }
  solver.setHintParam(OsiDoReducePrint, true, OsiHintTry);
  solver.messageHandler()->setLogLevel(0);
}

class cbc_backend : public solver {
 public:
  outcome search(const linear_model& model, const request& settings,
                 const blend_hook& hook) override {
    OsiClpSolverInterface relaxed;
    load(relaxed, model);
    tree_state state;
    state.lots = model.lots;
    for (std::int32_t j = 0; j < model.lots; ++j) {
      state.most.push_back(model.columns[static_cast<std::size_t>(j)].upper);
    }
    state.hook = &hook;
    state.cutoff = settings.cutoff;

    CbcModel tree(relaxed);
    tree.setLogLevel(0);
    tree.messageHandler()->setLogLevel(0);
    if (std::isfinite(settings.seconds)) {
      tree.setMaximumSeconds(std::max(settings.seconds, 0.01));
    }
    tree.setUseElapsedTime(true);
    if (std::isfinite(settings.cutoff)) {
      tree.setCutoff(settings.cutoff);
    }
    // One thread whatever is asked: CBC's threads each search a copy of the model, and the
    // copies' branches around a blend ended in a crash (band 50 x 20, 4 threads); until that
    // is understood the tree runs on the calling thread alone.
    static_cast<void>(settings.threads);
    CglProbing probing;
    // Probing on the rows alone: with the objective as a row it was seen to close a node that
    // held a blend within the cutoff (a drawn band instance of 5 piles), so it stays off.
    probing.setUsingObjective(0);
    probing.setMaxPass(1);
    probing.setMaxPassRoot(3);
    probing.setMaxProbe(10);
    probing.setMaxProbeRoot(50);
    probing.setMaxLook(10);
    probing.setMaxLookRoot(50);
    probing.setRowCuts(3);
    CglGomory gomory;
    gomory.setLimit(300);
    CglKnapsackCover knapsack;
    CglClique clique;
    clique.setStarCliqueReport(false);
    clique.setRowCliqueReport(false);
    CglMixedIntegerRounding2 rounding_cuts;
    CglFlowCover flow;
    tree.addCutGenerator(&probing, -1, "Probing");
    tree.addCutGenerator(&gomory, -99, "Gomory");
    tree.addCutGenerator(&knapsack, -99, "Knapsack");
    tree.addCutGenerator(&clique, -99, "Clique");
    tree.addCutGenerator(&rounding_cuts, -99, "MixedIntegerRounding2");
    tree.addCutGenerator(&flow, -99, "FlowCover");
    CbcRounding rounding(tree);
    tree.addHeuristic(&rounding);

    branch_choice choice;
    tree.setBranchingMethod(choice);
    tree.findIntegers(true);
    around_blend object(&tree, &state);
    CbcObject* objects[] = {&object};
    tree.addObjects(1, objects);
    refuse_solutions refuse(&state);
    tree.passInEventHandler(&refuse);

    tree.branchAndBound();
    if (tree.isAbandoned()) {
      throw mip_error("o resolvedor abandonou o modelo (dificuldade numerica)");
    }
    outcome result;
    result.nodes = tree.getNodeCount();
    result.exhausted = tree.status() == 0 || tree.isProvenInfeasible();
    result.bound = tree.getBestPossibleObjValue();
    return result;
  }

  std::vector<std::int32_t> quick_blend(const linear_model& model, double seconds,
                                        const std::vector<std::int32_t>& start) override;

  std::vector<double> relaxation(const linear_model& model) override {
    OsiClpSolverInterface relaxed;
    load(relaxed, model);
    relaxed.initialSolve();
    if (!relaxed.isProvenOptimal()) {
      return {};
    }
    const double* solution = relaxed.getColSolution();
    return {solution, solution + relaxed.getNumCols()};
  }

  void write_lp(const linear_model& model, const std::filesystem::path& file) override;
};

// The model in CBC's C interface, whose LP writer the command's model file has always used.
cbc::model_handle c_model(const linear_model& model) {
  cbc::model_handle handle(Cbc_newModel());
  if (!handle) {
    throw mip_error("o resolvedor nao criou o modelo");
  }
  Cbc_Model* built = handle.get();
  Cbc_setProblemName(built, model.name.c_str());
  for (const column& c : model.columns) {
    Cbc_addCol(built, c.name.c_str(), c.lower, c.upper, c.cost, c.integer ? 1 : 0, 0, nullptr,
               nullptr);
  }
  for (const row& r : model.rows) {
    // The copies satisfy the C interface's non-const pointers.
    std::vector<int> index(r.index);
    std::vector<double> value(r.value);
    Cbc_addRow(built, r.name.c_str(), static_cast<int>(index.size()), index.data(), value.data(),
               r.sense, r.right_side);
  }
  return handle;
}

std::vector<std::int32_t> cbc_backend::quick_blend(const linear_model& model, double seconds,
                                                   const std::vector<std::int32_t>& start) {
  cbc::model_handle handle = c_model(model);
  Cbc_Model* built = handle.get();
  if (start.size() == static_cast<std::size_t>(model.lots)) {
    std::vector<int> index(start.size());
    std::vector<double> value(start.size());
    for (std::size_t j = 0; j < start.size(); ++j) {
      index[j] = static_cast<int>(j);
      value[j] = start[j];
    }
    Cbc_setMIPStartI(built, static_cast<int>(index.size()), index.data(), value.data());
  }
  Cbc_setLogLevel(built, 0);
  Cbc_setMaximumSeconds(built, std::max(seconds, 0.01));
  Cbc_setParameter(built, "timeMode", "elapsed");
  Cbc_solve(built);
  const std::optional<std::vector<std::int32_t>> blend = cbc::whole_lots<std::int32_t, mip_error>(
      built, model.lots,
      [&model](std::int32_t j) { return model.columns[static_cast<std::size_t>(j)].upper; },
      "o resolvedor deu uma mistura fora das capacidades");
  return blend ? *blend : std::vector<std::int32_t>{};
}

void cbc_backend::write_lp(const linear_model& model, const std::filesystem::path& file) {
  cbc::model_handle handle = c_model(model);
  // The solver ends the whole program when it cannot open the file, so the file is opened
  // here first (never through a link), and a refusal told with its reason.
  const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (created < 0) {
    throw lp_file_error(errno, "nao foi possivel criar o arquivo do modelo");
  }
  ::close(created);
  // The solver adds ".lp" to the name it is given.
  std::filesystem::path stem = file;
  stem.replace_extension();
  try {
    Cbc_writeLp(handle.get(), stem.c_str());
  } catch (...) {
    throw lp_file_error(0, "o resolvedor recusou gravar o modelo");
  }
  // The solver checks none of its writes: a full disk or a file-size limit leaves the file
  // cut short without a word. A model in the LP format ends with its "End" line, so a file
  // without it is cut short; a write at its end then says why.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    throw lp_file_error(errno, "o resolvedor nao gravou o arquivo do modelo");
  }
  std::ifstream written(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = written.tellg();
  std::string tail(4, '\0');
  if (size >= 4) {
    written.seekg(size - 4);
    written.read(tail.data(), 4);
  }
  if (written && tail == "End\n") {
    ::close(descriptor);
    return;
  }
  const std::string probe(1 << 16, ' ');
  const ssize_t put = ::write(descriptor, probe.data(), probe.size());
  const int error = put < 0 ? errno : 0;
  ::close(descriptor);
  throw lp_file_error(error, "o arquivo do modelo ficou incompleto");
}

}  // namespace

std::unique_ptr<solver> cbc_solver() {
  return std::make_unique<cbc_backend>();
}

}  // namespace tolvane::mip_solver
