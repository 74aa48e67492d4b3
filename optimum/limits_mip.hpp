// The best blend of a limits instance, found with a MIP solver (CBC): the least violation
// first, then the least objective, as `better` orders blends. Every limit is linear in the
// lots, so the compliant blends are the integer points of a polyhedron and the
// objective is linear there; when the solver proves that no blend is compliant, the
// blend of least violation is searched on a linear stand-in of the violation and is the best
// found, not a proven least. Every blend returned is scored by evaluate_limits itself. The
// formulation, the tolerances and what "proven" covers are in optimum/limits_mip.md.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "model/limits.hpp"

namespace tolvane {

enum class limits_answer {
  in_specification,           // the blend is compliant and the best such (proven)
  no_blend_in_specification,  // none is (proven); the blend is the least violation found
  limit,                      // the time limit, or the solver's numbers, left it open
};

struct limits_mip_options {
  // Wall-clock limit of the whole search in seconds; 0 means none.
  double time_limit_s = 0.0;
  // Threads of the solver (1 or more).
  std::int32_t threads = 1;
  // A blend to start from (pile_count lots, every pile within its rules), typically the
  // annealing's best; empty for none. It is scored first, handed to the solver as its MIP
  // start where it fits the model, and returned when nothing better is found. A blend that
  // breaks the piles' rules is not used.
  std::vector<std::int64_t> start;
};

struct limits_mip_result {
  limits_answer answer = limits_answer::limit;
  // in_specification or no_blend_in_specification: what the answer says is proven. The
  // least violation of no_blend_in_specification is found, never proven.
  bool proven = false;
  // pile_count lots; empty only when no pile may give a lot (no blend is allowed at all).
  std::vector<std::int64_t> blend;
  // evaluate_limits of `blend` (both infinite when `blend` is empty).
  limits_score score{};
  // Proven lower bound on the objective of every compliant blend, in the objective's
  // units: infinite when none is, -infinity when the solver proved nothing.
  double bound = 0.0;
  // (objective - bound) / |objective| for a compliant blend, 0 when proven or
  // bound >= objective; infinite when there is no compliant blend to measure.
  double gap = 0.0;
  // The relative margin by which the last solve drew the limits inside: 0 unless the solver's
  // blends kept falling just outside a limit in evaluate_limits's arithmetic (see
  // optimum/limits_mip.md, "Rounding at a limit"). An answer found with a margin is a limit,
  // never proven.
  double margin = 0.0;
  std::int64_t nodes = 0;  // branch-and-bound nodes, every solve together
  std::int32_t solves = 0;
  double time_s = 0.0;
};

// The solver failed (an internal failure or abandoned solve, not a limit), or the instance
// lies outside what the model covers (a negative weight).
struct limits_mip_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The best blend of the instance. Throws limits_mip_error.
limits_mip_result limits_optimum(const limits_instance& instance,
                                 const limits_mip_options& options = {});

}  // namespace tolvane
