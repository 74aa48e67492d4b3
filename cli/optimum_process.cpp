/*
 * Runs the three solvers in a child process and turns however the child ends into a result the
 * caller can use. Each guarded function passes run_solver_process a solve step, whose returned
 * bytes come back in ending.result, and a deadline slightly past the solver's own limit. A failed
 * ending is thrown as an exception and a finished one is decoded. A stopped or died ending is
 * rebuilt in the parent from the start and, for mip_optimum alone, from the progress reports. The
 * byte writers and readers work in pairs that must agree field by field.
 */
#include "cli/optimum_process.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "cli/solver_process.hpp"
#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// The negated test turns a NaN limit away along with zero and negative ones: all three mean no
// deadline. Otherwise the margin is added to the limit, so that a limit of 10 s gives a deadline
// 10.05 s from now and the solver has time to stop by itself and hand back its result.
std::optional<solver_clock::time_point> deadline_of(double time_limit_s) {
  if (!(time_limit_s > 0.0)) {
    return std::nullopt;
  }
  return solver_clock::now() +
         std::chrono::duration_cast<solver_clock::duration>(
             std::chrono::duration<double>(time_limit_s + stop_margin_s(time_limit_s)));
}

// The share of fo still unproven: fo 8 with bound 6 gives 0.25. An fo at or below the bound gives
// 0, which also keeps a zero fo with a zero bound out of the division. Both are widened first, so
// that the subtraction is not rounded to float.
double relative_gap(float fo, float bound) {
  if (!(fo > bound)) {
    return 0.0;
  }
  return (static_cast<double>(fo) - static_cast<double>(bound)) / static_cast<double>(fo);
}

// The size is compared first, since the loop indexes the blend by pile. An absent (empty) start is
// refused here too when the instance has piles.
bool within_capacities(const blend_instance& instance, const std::vector<std::int32_t>& blend) {
  if (blend.size() != static_cast<std::size_t>(instance.pile_count)) {
    return false;
  }
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int32_t lots = blend[static_cast<std::size_t>(j)];
    if (lots < 0 || lots > instance.capacity[j]) {
      return false;
    }
  }
  return true;
}

// --- The messages of the band and target models' MIP -------------------------------------

std::string progress_bytes(const mip_progress& progress) {
  // The fields carry no names or tags, so progress_of must read them in this order and with these
  // types; a field added here needs its twin there, at the same place.
  wire_writer writer;
  writer.put(progress.incumbent)
      .put(progress.bound)
      .put(progress.gap)
      .put(progress.nodes)
      .put(progress.solves)
      .put(progress.seconds)
      .put_vector(std::vector<std::int32_t>(progress.blend.begin(), progress.blend.end()));
  return writer.take();
}

// Keeps the decoded lots beside the progress whose blend is set from them, so that the two travel
// together.
struct received_progress {
  mip_progress progress{};
  std::vector<std::int32_t> blend;
};

received_progress progress_of(std::string_view bytes) {
  wire_reader reader(bytes);
  received_progress received;
  mip_progress& progress = received.progress;
  progress.incumbent = reader.get<float>();
  progress.bound = reader.get<float>();
  progress.gap = reader.get<double>();
  progress.nodes = reader.get<std::int64_t>();
  progress.solves = reader.get<std::int32_t>();
  progress.seconds = reader.get<double>();
  received.blend = reader.get_vector<std::int32_t>();
  progress.blend = received.blend;
  return received;
}

std::string result_bytes(const mip_result& result) {
  wire_writer writer;
  // result_of reads these back in the same order. The lots are 32-bit here, while the limits and
  // schedule results below carry 64-bit ones; the element type must match on both sides.
  writer.put(result.status)
      .put_vector(result.blend)
      .put(result.fo)
      .put(result.bound)
      .put(result.gap)
      .put(result.nodes)
      .put(result.solves)
      .put(result.candidates)
      .put(result.time_s);
  return writer.take();
}

mip_result result_of(std::string_view bytes) {
  wire_reader reader(bytes);
  mip_result result;
  result.status = reader.get<mip_status>();
  result.blend = reader.get_vector<std::int32_t>();
  result.fo = reader.get<float>();
  result.bound = reader.get<float>();
  result.gap = reader.get<double>();
  result.nodes = reader.get<std::int64_t>();
  result.solves = reader.get<std::int32_t>();
  result.candidates = reader.get<std::int32_t>();
  result.time_s = reader.get<double>();
  return result;
}

// --- The limits model's -------------------------------------------------------------------

std::string limits_bytes(const limits_mip_result& result) {
  wire_writer writer;
  // Mirrored by limits_of; the score crosses as one value rather than field by field.
  writer.put(result.answer)
      .put(result.proven)
      .put_vector(result.blend)
      .put(result.score)
      .put(result.bound)
      .put(result.gap)
      .put(result.margin)
      .put(result.nodes)
      .put(result.solves)
      .put(result.time_s);
  return writer.take();
}

limits_mip_result limits_of(std::string_view bytes) {
  wire_reader reader(bytes);
  limits_mip_result result;
  result.answer = reader.get<limits_answer>();
  result.proven = reader.get<bool>();
  result.blend = reader.get_vector<std::int64_t>();
  result.score = reader.get<limits_score>();
  result.bound = reader.get<double>();
  result.gap = reader.get<double>();
  result.margin = reader.get<double>();
  result.nodes = reader.get<std::int64_t>();
  result.solves = reader.get<std::int32_t>();
  result.time_s = reader.get<double>();
  return result;
}

// --- The schedule's ------------------------------------------------------------------------

std::string schedule_bytes(const schedule_mip_result& result) {
  wire_writer writer;
  // Mirrored by schedule_of. Unlike the limits result it carries `linear` and no margin, so the
  // two layouts are not interchangeable.
  writer.put(result.answer)
      .put(result.proven)
      .put_vector(result.plan)
      .put(result.score)
      .put(result.bound)
      .put(result.gap)
      .put(result.linear)
      .put(result.nodes)
      .put(result.solves)
      .put(result.time_s);
  return writer.take();
}

schedule_mip_result schedule_of(std::string_view bytes) {
  wire_reader reader(bytes);
  schedule_mip_result result;
  result.answer = reader.get<schedule_answer>();
  result.proven = reader.get<bool>();
  result.plan = reader.get_vector<std::int64_t>();
  result.score = reader.get<limits_score>();
  result.bound = reader.get<double>();
  result.gap = reader.get<double>();
  result.linear = reader.get<bool>();
  result.nodes = reader.get<std::int64_t>();
  result.solves = reader.get<std::int32_t>();
  result.time_s = reader.get<double>();
  return result;
}

// The end of a child that handed back nothing usable, for the guarded result.
search_end unfinished_end(const solver_ending& ending, bool blend_known) {
  // Having nothing to give outranks the way the child ended: without a known blend even a stopped
  // search is reported as no_blend.
  if (!blend_known) {
    return search_end::no_blend;
  }
  return ending.how == solver_ending::kind::stopped ? search_end::stopped : search_end::solver_died;
}

}  // namespace

// An empty `blend` means that nothing is held yet, so the first offer is taken whatever its fo. On
// equal fo, {0, 3} replaces {1, 2}, and a blend equal to the held one is refused. The outcome
// therefore doesn't depend on the order in which tied blends arrive.
bool best_blend::offer(const std::vector<std::int32_t>& candidate, float candidate_fo) {
  if (!blend.empty() && (candidate_fo > fo || (candidate_fo == fo && !(candidate < blend)))) {
    return false;
  }
  blend = candidate;
  fo = candidate_fo;
  return true;
}

double stop_margin_s(double time_limit_s) {
  // Up to a limit of 5 s the 0.05 floor rules and the margin is 0.025 s; beyond that it grows with
  // the limit, to 0.3 s for 60 s.
  return 0.5 * std::max(0.01 * time_limit_s, 0.05);
}

guarded_mip guarded_mip_optimum(const blend_instance& instance, const mip_options& options) {
  best_blend best;
  // The start is scored here, in the parent, so that it is known even if the child ends before its
  // first report.
  if (within_capacities(instance, options.start)) {
    best.offer(options.start, evaluate_blend(instance, options.start));
  }
  std::optional<mip_progress> last;

  const auto solve = [&instance, &options](solver_channel& channel) {
    mip_options own = options;
    // Only the child's copy of the options has its callback replaced: there a report becomes a
    // message, and on_message calls the caller's own callback in the parent.
    own.progress = [&channel](const mip_progress& progress) {
      channel.send(progress_bytes(progress));
    };
    return result_bytes(mip_optimum(instance, own));
  };
  const auto on_message = [&](std::string_view bytes) {
    const received_progress received = progress_of(bytes);
    // A report without lots brings no candidate, but its figures are still kept and passed on.
    if (!received.blend.empty()) {
      best.offer(received.blend, received.progress.incumbent);
    }
    last = received.progress;
    // The lots are already held by `best`, and `received` ends with this call, so the kept report
    // drops its blend.
    last->blend = {};
    if (options.progress) {
      options.progress(received.progress);
    }
  };
  const solver_ending ending =
      run_solver_process(solve, on_message, deadline_of(options.time_limit_s));

  guarded_mip guarded;
  mip_result& result = guarded.result;
  switch (ending.how) {
    case solver_ending::kind::failed:
      if (ending.out_of_memory) {
        throw std::bad_alloc();
      }
      throw mip_error(ending.reason);
    case solver_ending::kind::finished:
      result = result_of(ending.result);
      // Of blends of equal fo, the least of every one found, the start's and the reports'
      // among them, is the answer.
      best.offer(result.blend, result.fo);
      result.blend = best.blend;
      result.fo = best.fo;
      // The merged fo can be lower than the one the child returned, so the bound is capped to stay
      // at or below it, and the gap is worked out again from the pair.
      result.bound = std::min(result.bound, result.fo);
      result.gap =
          result.status == mip_status::proven ? 0.0 : relative_gap(result.fo, result.bound);
      break;
    case solver_ending::kind::stopped:
    case solver_ending::kind::died:
      if (best.blend.empty() && ending.how == solver_ending::kind::stopped) {
        // Stopped before any blend was known: the blend with no lots, as mip_optimum gives.
        const std::vector<std::int32_t> empty(static_cast<std::size_t>(instance.pile_count), 0);
        best.offer(empty, evaluate_blend(instance, empty));
      }
      // Since a stopped search was just given the blend with no lots, it is the death of the child
      // that leads to no_blend here. In that case the result keeps its initial values, apart from
      // the time.
      guarded.end = unfinished_end(ending, !best.blend.empty());
      if (ending.how == solver_ending::kind::died) {
        guarded.reason = death_reason(ending);
      }
      if (best.blend.empty()) {
        break;
      }
      result.status = mip_status::limit;
      result.blend = best.blend;
      result.fo = best.fo;
      // Every bound reported was proven when it was sent; fo >= 0 always.
      result.bound = std::min(best.fo, last ? last->bound : 0.0f);
      result.gap = relative_gap(result.fo, result.bound);
      // The counts are those of the last report; work done after it isn't included.
      result.nodes = last ? last->nodes : 0;
      result.solves = last ? last->solves : 0;
      break;
  }
  // Replaces the time the child wrote in its result, so that every ending is timed in the same
  // way.
  result.time_s = ending.seconds;
  return guarded;
}

guarded_limits guarded_limits_optimum(const limits_instance& instance,
                                      const limits_mip_options& options) {
  const auto solve = [&instance, &options](solver_channel&) {
    return limits_bytes(limits_optimum(instance, options));
  };
  const solver_ending ending = run_solver_process(
      solve, [](std::string_view) {}, deadline_of(options.time_limit_s));

  guarded_limits guarded;
  limits_mip_result& result = guarded.result;
  switch (ending.how) {
    case solver_ending::kind::failed:
      if (ending.out_of_memory) {
        throw std::bad_alloc();
      }
      throw limits_mip_error(ending.reason);
    case solver_ending::kind::finished:
      // Taken as it came: unlike in guarded_mip_optimum, the start isn't offered against it.
      result = limits_of(ending.result);
      break;
    case solver_ending::kind::stopped:
    case solver_ending::kind::died: {
      // The size is checked before blend_allowed is given the start. Without an allowed start the
      // end is no_blend even for a stopped child, and `reason` is then empty, as it is filled only
      // when the child died.
      const bool known = options.start.size() == static_cast<std::size_t>(instance.pile_count) &&
                         blend_allowed(instance, options.start);
      guarded.end = unfinished_end(ending, known);
      if (ending.how == solver_ending::kind::died) {
        guarded.reason = death_reason(ending);
      }
      if (!known) {
        break;
      }
      constexpr double infinity = std::numeric_limits<double>::infinity();
      result.answer = limits_answer::limit;
      result.proven = false;
      result.blend = options.start;
      result.score = evaluate_limits(instance, options.start).score;
      // No report ever came, so nothing is proven about the score: the bound is minus infinity and
      // the gap infinite.
      result.bound = -infinity;
      result.gap = infinity;
      break;
    }
  }
  result.time_s = ending.seconds;
  return guarded;
}

guarded_schedule guarded_schedule_optimum(const schedule_instance& schedule,
                                          const schedule_mip_options& options) {
  const auto solve = [&schedule, &options](solver_channel&) {
    return schedule_bytes(schedule_optimum(schedule, options));
  };
  const solver_ending ending = run_solver_process(
      solve, [](std::string_view) {}, deadline_of(options.time_limit_s));

  guarded_schedule guarded;
  schedule_mip_result& result = guarded.result;
  switch (ending.how) {
    case solver_ending::kind::failed:
      if (ending.out_of_memory) {
        throw std::bad_alloc();
      }
      throw schedule_mip_error(ending.reason);
    case solver_ending::kind::finished:
      result = schedule_of(ending.result);
      break;
    case solver_ending::kind::stopped:
    case solver_ending::kind::died: {
      // An empty plan counts as no start, and plan_allowed isn't asked about it.
      const bool known = !options.start.empty() && plan_allowed(schedule, options.start);
      guarded.end = unfinished_end(ending, known);
      if (ending.how == solver_ending::kind::died) {
        guarded.reason = death_reason(ending);
      }
      // The child's own value is lost with it, so this is derived from the schedule, before the
      // test of `known`, and is set even for no_blend. Weights {0, 0.5} make it false; weights
      // that are all zero leave it to additions_mix.
      result.linear =
          !additions_mix(schedule) &&
          std::none_of(schedule.consistency_weight.begin(), schedule.consistency_weight.end(),
                       [](double weight) { return weight > 0.0; });
      if (!known) {
        break;
      }
      constexpr double infinity = std::numeric_limits<double>::infinity();
      result.answer = schedule_answer::limit;
      result.proven = false;
      result.plan = options.start;
      result.score = evaluate_schedule(schedule, options.start).score;
      result.bound = -infinity;
      result.gap = infinity;
      break;
    }
  }
  result.time_s = ending.seconds;
  return guarded;
}

}  // namespace tolvane
