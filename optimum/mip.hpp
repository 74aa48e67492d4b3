// The proven best blend of any instance, found with a MIP solver (CBC) and certified in the
// program's own fo: the answer is the blend with the lowest evaluate_blend, the
// lexicographically least (pile 1 first) among blends of equal fo, exactly as find_optimum
// orders them. The solver works in real arithmetic on a model whose every blend's value is a
// proven lower bound on that blend's float fo; every blend the model cannot rule out against
// the best float fo found is evaluated with evaluate_blend itself. The formulation, every
// constant and the argument are in optimum/mip.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "model/instance.hpp"

namespace tolvane {

enum class mip_status {
  proven,  // the blend is the best there is
  limit,   // the time limit ended the search: the blend is the best found, `bound` holds
};

// Where a search stands, reported after every solve of the model.
struct mip_progress {
  float incumbent;      // best fo found so far (infinite before the first blend)
  float bound;          // proven lower bound on the fo of every blend
  double gap;           // (incumbent - bound) / incumbent, 0 when they meet
  std::int64_t nodes;   // branch-and-bound nodes so far, every solve together
  std::int32_t solves;  // solves of the model so far
  double seconds;       // since the search began
  // The blend of `incumbent` (empty before the first), valid during the call.
  std::span<const std::int32_t> blend;
};

struct mip_options {
  // Wall-clock limit of the whole search in seconds; 0 means none.
  double time_limit_s = 0.0;
  // Threads of the solver (1 or more).
  std::int32_t threads = 1;
  // A blend to start from (pile_count lots within the capacities), typically the annealing's
  // best; empty for none. It is evaluated first and handed to the solver as its MIP start.
  std::vector<std::int32_t> start;
  // Called after every solve, on the calling thread.
  std::function<void(const mip_progress&)> progress;
  // In the target model, settle one total of lots at a time (the mass term is then a
  // constant), totals in the order of their mass term, each by the solver and, where its bound
  // stays at 0, by the lattice enumeration; false: one model over every total. The band model
  // always takes one model.
  bool per_total = true;
  // With per_total: the work the solver gets on each total before the lattice enumeration
  // takes over, counted as its branch-and-bound nodes plus 100 per solve, every solve of the
  // total together (see optimum/mip.md, "Counted work, never a clock"); negative: 500.
  // Counted, never timed, so that which totals go to the enumeration is the same on every
  // machine and load. 0 sends every total straight to the enumeration, which then needs a
  // start blend to set its first radius.
  std::int64_t solver_work_per_total = -1;
  // With per_total: the lattice enumeration's nodes, every total together, after which the
  // search stops as at the time limit (the best found and a bound); 0 means none.
  std::int64_t lattice_node_limit = 0;
};

struct mip_result {
  mip_status status = mip_status::limit;
  std::vector<std::int32_t> blend;  // pile_count lots
  float fo = 0.0f;                  // evaluate_blend of `blend`
  float bound = 0.0f;               // proven lower bound on the fo of every blend (fo when proven)
  double gap = 0.0;                 // (fo - bound) / fo, 0 when proven
  std::int64_t nodes = 0;           // branch-and-bound nodes, every solve together
  std::int32_t solves = 0;          // solves of the model
  std::int32_t candidates = 0;      // blends the model could not rule out, each evaluated
  double time_s = 0.0;
};

// The solver failed (not a limit: an internal failure), or the instance lies outside what the
// certification covers (see optimum/mip.md, "What it needs").
struct mip_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The best blend of the instance under its model. Throws mip_error.
mip_result mip_optimum(const blend_instance& instance, const mip_options& options = {});

// The model file was not written whole: `error_number` is errno of the write that failed at its
// end (0 when none did, or the solver refused outright).
struct lp_file_error : mip_error {
  lp_file_error(int error, const char* what) : mip_error(what), error_number(error) {}
  int error_number;
};

// Writes the model that the first solve works on to `file` (a name ending in ".lp") in CBC's
// LP format, and checks that it is whole. The solver opens the name itself, following
// whatever is there, so `file` must lie in a folder no one else can write
// (text_written_to_name in cli/whole_file.hpp makes one); the command hands the text to its
// writer from there. Throws lp_file_error when the file is not whole.
void write_lp(const blend_instance& instance, const std::filesystem::path& file);

}  // namespace tolvane
