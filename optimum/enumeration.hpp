// The proven best blend of an instance: an exact search over every blend within the
// capacities, which rules out whole groups of blends only by bounds that no blend of the
// group can beat, and evaluates every other blend with evaluate_blend itself.
//
// Order of blends: the lower fo is better; between equal fo the lexicographically smaller
// blend (pile 1 first) is better. The answer is the first blend in that order, the same on
// every run and for every number of threads: a group is ruled out only when its bound is
// strictly above an fo already found, so no blend that could tie with the answer is ever
// skipped.
//
// The blend with no lots is part of the space and is evaluated like any other; evaluate_blend
// gives it empty_blend_fo, so it is the answer only when no pile has a lot to give.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "model/instance.hpp"

namespace tolvane {

// What the search has settled so far, for a progress display.
struct optimum_progress {
  std::uint64_t blends_done;   // evaluated or ruled out
  std::uint64_t blends_total;  // every blend within the capacities
  float best_fo;               // best fo found so far (infinite before the first)
};

// A group of blends that a bound ruled out: every blend with these first lots whose total of
// lots is `total_lots`. Every blend of the group has an fo of at least `bound`, and `bound`
// was strictly above an fo already found.
struct ruled_out_group {
  std::span<const std::int32_t> prefix;
  std::int32_t total_lots;
  double bound;
  std::uint64_t blend_count;
};

struct optimum_options {
  // Worker threads; 0 takes std::thread::hardware_concurrency (at least one).
  unsigned thread_count = 0;
  // Called on the calling thread every interval while the search runs, first after one
  // interval; never for a search that ends sooner.
  std::function<void(const optimum_progress&)> progress;
  std::chrono::milliseconds progress_interval{1000};
  // Called for every group a bound rules out, from the worker threads, possibly at once.
  std::function<void(const ruled_out_group&)> ruled_out;
};

struct optimum_result {
  std::vector<std::int32_t> blend;  // pile_count lots
  float fo;
  std::uint64_t evaluated;  // blends given to evaluate_blend
  std::uint64_t ruled_out;  // blends ruled out by a bound, never evaluated
};

// Number of blends within the capacities: the product of (capacity + 1) over the piles.
std::uint64_t blend_space_size(const blend_instance& instance);

// The best blend of the instance, in the order above. Needs every
// capacity to be 0 or more and the heaviest blend to weigh at most 2^24 (so that its mass
// adds up exactly in a float, as it does in evaluate_blend); beyond that mass nothing is
// ruled out and every blend is evaluated.
optimum_result find_optimum(const blend_instance& instance, const optimum_options& options = {});

}  // namespace tolvane
