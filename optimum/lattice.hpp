// Every blend of a given total of lots whose weighted distance from the targets,
// sum_i w_i |R_i T - S_i|, is at most a limit: the integer points of an ellipsoid in the
// lattice of blends of that total, found by a depth-first enumeration over a reduced basis
// (the method is in optimum/mip.md, "Beyond the solver: one total at a time").
//
// It is the exact method where a MIP solver's bound stays at 0: when a fractional blend meets
// every target, the LP relaxation proves nothing, while the lattice of whole lots holds few
// points near the targets.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tolvane {

struct lattice_problem {
  std::int32_t pile_count = 0;
  std::int32_t parameter_count = 0;
  std::span<const std::int32_t> capacity;  // pile_count
  std::span<const double> quality;         // pile j, parameter i at j parameter_count + i
  std::span<const double> target;          // parameter_count
  std::span<const double> weight;          // parameter_count, each > 0
  std::int32_t total = 0;                  // the total of lots of every blend
};

enum class lattice_outcome {
  settled,  // every blend within the limit was visited
  stopped,  // the deadline came first
};

// Calls `visit` with every blend of the total within the capacities whose weighted distance is
// at most the limit (and with some others); `visit` returns the limit from then on, which
// must never grow. The first limit is `limit`.
lattice_outcome enumerate_near_targets(
    const lattice_problem& problem, double limit,
    const std::function<double(std::span<const std::int32_t>)>& visit,
    std::chrono::steady_clock::time_point deadline, std::int64_t& nodes);

}  // namespace tolvane
