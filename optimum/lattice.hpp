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
#include <limits>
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
  stopped,  // the deadline or the node limit came first
};

// When an enumeration stops short: at the deadline (read every 65536 nodes), or once the
// counter of nodes passed to it reaches `node_limit` (counted work, the same on every machine).
struct lattice_stop {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::int64_t node_limit = std::numeric_limits<std::int64_t>::max();
};

// Calls `visit` with every blend of the total within the capacities whose weighted distance is
// at most the limit (and with some others); `visit` returns the limit from then on, which
// must never grow. The first limit is `limit`. `nodes` counts the nodes visited, added to.
lattice_outcome enumerate_near_targets(
    const lattice_problem& problem, double limit,
    const std::function<double(std::span<const std::int32_t>)>& visit, const lattice_stop& stop,
    std::int64_t& nodes);

struct lattice_rounds {
  lattice_outcome outcome = lattice_outcome::stopped;
  // Every blend of the total within the capacities whose weighted distance is at most this
  // was visited; negative when no round was completed. At least the last limit when settled.
  double covered = -1.0;
};

// The same enumeration in rounds of growing limit, each round's work about four times the
// one before, the last at the limit `visit` keeps: cut short, it still proves that every blend
// within the last round completed was visited (optimum/mip.md, "Rounds, and a bound from a total
// cut short"). `round_done`, when set, is called with `covered` after every round.
lattice_rounds enumerate_in_rounds(
    const lattice_problem& problem, double limit,
    const std::function<double(std::span<const std::int32_t>)>& visit, const lattice_stop& stop,
    std::int64_t& nodes, const std::function<void(double)>& round_done = {});

}  // namespace tolvane
