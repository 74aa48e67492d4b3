// The best plan of a schedule (model/schedule.hpp) over all its periods at once, as a MIP on
// CBC: the least violation summed over the periods first, then the least objective, as
// `better` orders plans. The stock links the periods: what period t takes from a pile is at
// most its first stock plus what arrived up to t, less what the periods before took.
//
// Two parts of the model are not linear in the lots, and the MIP says so rather than claim a
// proof it does not have (docs/schedule.md, "The MIP over all periods"):
//   - the grade of a pile after an addition mixes with what the pile still holds, which the
//     plan decides: the MIP takes the grades of a reference plan (the start, then each of its
//     own answers, until the grades stand still), so its answer is proven only when no
//     addition changes a grade whatever the plan (every pile that receives one holds the same
//     grades as what arrives, or nothing left to mix with in any plan);
//   - the consistency terms compare averages, each a ratio of two sums of lots: the MIP
//     measures each average's change against the periods' requested masses, and an answer
//     with a consistency weight above 0 is the best found, never proven.
// Every plan returned is scored by evaluate_schedule itself, and is never worse than the start.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/schedule.hpp"

namespace tolvane {

enum class schedule_answer {
  compliant,     // every period meets its limits, and the plan is the best such (proven)
  no_compliant,  // no plan meets them in every period (proven); the least violation found
  limit,         // the time limit, or what the model cannot carry linearly, left it open
};

struct schedule_mip_options {
  double time_limit_s = 0.0;  // the whole search's wall clock; 0: none
  std::int32_t threads = 1;
  schedule_plan start;  // an allowed plan (typically the annealing's best), or empty
  // When not empty, each model is also written, before its solve, as MPS to this path with the
  // solve's number (0, 1, ...) and ".mps.gz" added: the models can then be tried with CBC's own
  // command (bench/schedule_goals.cpp, bench/results/2026-12-26-schedule.md).
  std::string model_file;
};

struct schedule_mip_result {
  schedule_answer answer = schedule_answer::limit;
  bool proven = false;
  schedule_plan plan;  // empty only when no allowed plan was found
  limits_score score{};
  // A proven lower bound on the objective of every compliant plan when the model is linear
  // (the answer's own terms), -infinity when nothing is proven.
  double bound = 0.0;
  double gap = 0.0;  // (objective - bound) / |objective|; 0 when proven
  // Whether the model is linear in the lots (no mixing addition, no consistency weight):
  // only then may the answer be proven.
  bool linear = true;
  std::int64_t nodes = 0;
  std::int32_t solves = 0;
  double time_s = 0.0;
};

struct schedule_mip_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The best plan. Throws schedule_mip_error when the solver fails.
schedule_mip_result schedule_optimum(const schedule_instance& schedule,
                                     const schedule_mip_options& options = {});

// The plan of a planner who plans one period at a time: each period, in order, the proven
// best blend of that period alone (limits_optimum) on the stock the periods before it left,
// with its grades. `time_limit_s` bounds each period's search (0: none). Throws
// schedule_mip_error when a period can have no lot at all, or the solver fails.
struct greedy_result {
  schedule_plan plan;
  limits_score score{};
  std::int32_t periods_proven = 0;  // periods whose blend the MIP proved the best of its own
};
greedy_result greedy_schedule(const schedule_instance& schedule, double time_limit_s = 0.0,
                              std::int32_t threads = 1);

// Whether some addition can change a pile's grades (it differs from what the pile holds, and
// the pile may still hold lots when it arrives).
bool additions_mix(const schedule_instance& schedule);

}  // namespace tolvane
