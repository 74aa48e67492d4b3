// The MIPs of both models, and the schedule's, run in a child process (solver_process.hpp): the
// command gets the solver's result when it finishes, and otherwise the best blend found so far,
// from the start blend and the child's progress reports, with how the search ended.
#pragma once

#include <string>
#include <vector>

#include "optimum/limits_mip.hpp"
#include "optimum/mip.hpp"
#include "optimum/schedule_mip.hpp"

namespace tolvane {

// How a guarded search ended, besides its result.
enum class search_end {
  finished,     // the solver returned its result (proven or not)
  stopped,      // the time limit came while the solver ran: the parent ended it
  solver_died,  // the solver's process ended without a result (a signal, an abort)
  no_blend,     // it died before any blend was known: there is no result to give
};

struct guarded_mip {
  mip_result result;  // status limit unless the solver proved it
  search_end end = search_end::finished;
  std::string reason;  // solver_died, no_blend: how the child ended ("sinal 11 (SIGSEGV)")
};

struct guarded_limits {
  limits_mip_result result;
  search_end end = search_end::finished;
  std::string reason;
};

struct guarded_schedule {
  schedule_mip_result result;  // answer limit, not proven, unless the solver proved it
  search_end end = search_end::finished;
  std::string reason;
};

// The best blends found, in the order of mip_optimum: the lower fo, then the lexicographically
// least blend (pile 1 first); a blend that ties with the best replaces it only when it is less.
struct best_blend {
  std::vector<std::int32_t> blend;
  float fo = 0.0f;
  // Offers a blend with its fo; true when it became the best.
  bool offer(const std::vector<std::int32_t>& candidate, float candidate_fo);
};

// mip_optimum in a child process. The time limit of `options` is the child's own, and the
// parent ends the child once it has passed by half the tolerance (the larger of 1 % of it
// and 50 ms), whatever the solver is doing then. `options.progress` is called in the parent.
// Throws mip_error when the solver failed with one, std::bad_alloc when its memory ran out.
guarded_mip guarded_mip_optimum(const blend_instance& instance, const mip_options& options);

// limits_optimum in a child process, likewise; without progress reports, the best known when
// the child ends early is the start blend. Throws limits_mip_error, std::bad_alloc.
guarded_limits guarded_limits_optimum(const limits_instance& instance,
                                      const limits_mip_options& options);

// schedule_optimum in a child process, likewise. The solver reports nothing while it runs:
// when the child ends early the plan known is the start (an allowed plan), scored by
// evaluate_schedule, with no bound; without an allowed start nothing is known (no_blend).
// Throws schedule_mip_error, std::bad_alloc.
guarded_schedule guarded_schedule_optimum(const schedule_instance& schedule,
                                          const schedule_mip_options& options);

// Seconds past the time limit at which the parent ends the child.
double stop_margin_s(double time_limit_s);

}  // namespace tolvane
