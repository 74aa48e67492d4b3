// The end of a run of a fitted schedule: a descent from its best blend over one-lot steps and
// transfers of a lot from one pile to another, as the limits model's search ends. No draw, so a
// run still depends on its seed and settings alone. The reasons are in
// search/fitted_schedule.md.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"

namespace tolvane {

struct descent_outcome {
  float fo = 0.0f;               // evaluate_blend of the blend left
  std::int64_t evaluations = 0;  // exact evaluations made
  std::int64_t moves = 0;        // moves kept
};

// From `blend` (every pile within 0 .. its capacity), every move in pile order: for each pile
// i, a lot more or less in i alone, then a lot more in i and one less in each other pile j, and
// a lot less in i and one more in j, each within the capacities; a move is kept when
// evaluate_blend of the moved blend is strictly below the current one's, in passes until a pass
// keeps none or `most_evaluations` exact evaluations are spent. A move is evaluated exactly only
// when its change of fo, worked out in double from the blend's sums, is below
// 1e-6 x (|fo| + 1): moves that gain less than that are below the float's resolution of fo.
descent_outcome descend_by_transfers(const blend_instance& instance, std::span<std::int32_t> blend,
                                     std::int64_t most_evaluations);

// The exact evaluations a fitted run's descent may spend: a quarter of the seconds of the run
// (`run_trials` at trial_seconds each) at the cost of one evaluation, at least one pass's worth
// of steps (2 x piles).
std::int64_t descent_evaluations(const blend_instance& instance, std::int64_t run_trials);

}  // namespace tolvane
