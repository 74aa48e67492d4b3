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
#include <optional>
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
  // The search stops, unsettled, at this time (read every few thousand steps of work)...
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // ... or once it has done this much work; 0 means no limit. A step of work is one pile and
  // parameter of an evaluation (an evaluation is pile_count x parameter_count steps) or one
  // parameter of a group's bound. On one thread the work of a search is the same on every run,
  // so whether it settles within a limit is too; on several it is counted as the threads go,
  // and the search may stop a little past the limit.
  std::uint64_t work_limit = 0;
};

struct optimum_result {
  std::vector<std::int32_t> blend;  // pile_count lots
  float fo;
  std::uint64_t evaluated;  // blends given to evaluate_blend
  std::uint64_t ruled_out;  // blends ruled out by a bound, never evaluated
  std::uint64_t work = 0;   // steps of work done (see optimum_options::work_limit)
  // True when every blend was evaluated or ruled out: `blend` is the best there is. False when
  // the deadline or the work limit came first: `blend` is the best found and `bound` holds (the
  // search never stops before it has found a first blend).
  bool settled = true;
  // A lower bound on the fo of every blend (the fo itself when settled).
  float bound = 0.0f;
};

// Number of blends within the capacities: the product of (capacity + 1) over the piles.
std::uint64_t blend_space_size(const blend_instance& instance);

// The best blend of the instance, in the order above. Needs every
// capacity to be 0 or more and the heaviest blend to weigh at most 2^24 (so that its mass
// adds up exactly in a float, as it does in evaluate_blend); beyond that mass nothing is
// ruled out and every blend is evaluated.
optimum_result find_optimum(const blend_instance& instance, const optimum_options& options = {});

}  // namespace tolvane
