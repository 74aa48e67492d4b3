/*
 * Runs one exact search, or a short enumeration followed by the MIP, and gives either answer as
 * the same result type. A method named in the options runs alone. Otherwise the size estimate
 * decides whether a budgeted enumeration is tried; a proven answer ends the search, and an
 * unproven one passes its best blend on as a candidate start. Both phases measure the time limit
 * from one shared instant, which moves forward by the time spent making the caller's start blend.
 */
#include "optimum/method.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "model/evaluation.hpp"
#include "optimum/enumeration.hpp"

namespace tolvane {
namespace {

// Both name lookups read this table, so a new method needs an entry here; method_name answers
// "mip" for a value that has none.
constexpr std::array<std::pair<optimum_method, std::string_view>, 3> method_names{{
    {optimum_method::enumeration, "enumeration"},
    {optimum_method::lattice, "lattice"},
    {optimum_method::mip, "mip"},
}};

// A pile of capacity c offers c + 1 choices, zero lots included: capacities 2 and 3 give 3 x 4 =
// 12 blends. A negative capacity counts as 0, and no piles give 1.
std::uint64_t saturating_blend_count(const blend_instance& instance) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t count = 1;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const auto choices = static_cast<std::uint64_t>(std::max(0, instance.capacity[j])) + 1;
    // Dividing first detects an overflow before the product can wrap. The divisor is at least 1,
    // and a count that has reached the maximum stays there.
    count = count > most / choices ? most : count * choices;
  }
  return count;
}

// A result of 0 means no limit to the MIP, so a used-up limit must come back positive: 2 s with
// 2.5 s spent gives 0.001.
double seconds_left(const method_options& options, std::chrono::steady_clock::time_point began) {
  if (options.time_limit_s <= 0.0) {
    return 0.0;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
  // A limit that the enumeration used up still leaves the other method a moment, so that it
  // answers its best and a bound rather than nothing.
  return std::max(options.time_limit_s - spent.count(), 1e-3);
}

// The enumeration's answer in the MIP's terms.
mip_result enumeration_answer(const optimum_result& found, double seconds) {
  mip_result result;
  result.status = found.settled ? mip_status::proven : mip_status::limit;
  result.blend = found.blend;
  result.fo = found.fo;
  result.bound = found.bound;
  // The gap is relative to fo: fo 2.0 with bound 1.5 gives 0.25. An fo of 0 takes the first
  // branch, which avoids dividing by zero.
  result.gap = found.settled || !(found.fo > 0.0f)
                   ? 0.0
                   : (static_cast<double>(found.fo) - static_cast<double>(found.bound)) /
                         static_cast<double>(found.fo);
  result.nodes = static_cast<std::int64_t>(found.evaluated);
  result.time_s = seconds;
  return result;
}

// A capacity of 0 is accepted. When this is false, automatic mode skips the enumeration, while a
// direct request for it throws.
bool enumerable(const blend_instance& instance) {
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    if (instance.capacity[j] < 0) {
      return false;
    }
  }
  return instance.pile_count > 0;
}

mip_result run_enumeration(const blend_instance& instance, const method_options& options,
                           std::uint64_t work_limit, unsigned threads,
                           std::chrono::steady_clock::time_point began) {
  if (!enumerable(instance)) {
    throw mip_error("a enumeracao precisa de ao menos uma pilha e capacidades de 0 ou mais");
  }
  optimum_options enumeration;
  enumeration.thread_count = threads;
  enumeration.work_limit = work_limit;
  if (options.time_limit_s > 0.0) {
    // The deadline is an instant counted from `began`, not from this call, so time already spent
    // counts against it.
    enumeration.deadline = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(options.time_limit_s));
  }
  const optimum_result found = find_optimum(instance, enumeration);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
  return enumeration_answer(found, spent.count());
}

// The start's own time (the annealing run) is no part of the search: `began` moves past it.
mip_result run_mip(const blend_instance& instance, const method_options& options,
                   optimum_method method, std::chrono::steady_clock::time_point& began,
                   const std::vector<std::int32_t>& found) {
  mip_options mip;
  // The start is made before the time left is computed. With a 10 s limit, 1 s already spent and 5
  // s spent here, `began` moves by 5 s and 9 s remain.
  if (options.start) {
    const auto before = std::chrono::steady_clock::now();
    mip.start = options.start();
    began += std::chrono::steady_clock::now() - before;
  }
  mip.time_limit_s = seconds_left(options, began);
  mip.threads = options.threads;
  mip.progress = options.progress;
  // The enumeration's best, when it found one, is the better start of the two (or the only).
  if (!found.empty()) {
    // A tie goes to the enumeration's blend. The caller's start is evaluated only when it is not
    // empty.
    if (mip.start.empty() ||
        evaluate_blend(instance, found) <= evaluate_blend(instance, mip.start)) {
      mip.start = found;
    }
  }
  // Zero solver work makes mip_optimum go straight to the lattice for each total. The lattice
  // takes its radius from a known fo, so it depends on the start blend: without one it stops at
  // the limit status.
  if (method == optimum_method::lattice) {
    mip.per_total = true;
    mip.solver_work_per_total = 0;
  }
  return options.solve ? options.solve(mip) : mip_optimum(instance, mip);
}

}  // namespace

std::string_view method_name(optimum_method method) {
  for (const auto& [each, name] : method_names) {
    if (each == method) {
      return name;
    }
  }
  return "mip";
}

std::optional<optimum_method> method_named(std::string_view name) {
  for (const auto& [each, each_name] : method_names) {
    if (each_name == name) {
      return each;
    }
  }
  return std::nullopt;
}

method_estimate estimate_method(const blend_instance& instance) {
  method_estimate estimate;
  estimate.blend_count = saturating_blend_count(instance);
  std::int64_t total_capacity = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    total_capacity += std::max(0, instance.capacity[j]);
  }
  // The mass term is least at one of the two totals about the requested mass.
  const double mass = std::max(1, instance.lot_mass);
  // Clamping before the cast keeps the total within 0 and the capacity. A request of 130 with lots
  // of 50 gives 2, so totals 2 and 3 are compared: they miss by 30 and 20, and 3 gives the least
  // term.
  const auto near = static_cast<std::int64_t>(std::clamp(
      std::floor(instance.requested_quantity / mass), 0.0, static_cast<double>(total_capacity)));
  double least = std::numeric_limits<double>::infinity();
  for (const std::int64_t total : {near, std::min(near + 1, total_capacity)}) {
    const double term =
        quantity_term(instance.requested_quantity, static_cast<double>(total) * instance.lot_mass,
                      instance.demand_weight);
    least = std::min(least, term);
  }
  estimate.least_mass_term = least;
  estimate.table_cells = static_cast<std::uint64_t>(instance.pile_count + 1) *
                         static_cast<std::uint64_t>(std::max(1, instance.parameter_count)) *
                         static_cast<std::uint64_t>(total_capacity + 1);
  // plan_units' units: every lots of pile 1 beside every total of the other piles.
  const std::int64_t first = instance.pile_count > 0 ? std::max(0, instance.capacity[0]) : 0;
  estimate.work_units = static_cast<std::uint64_t>(first + 1) *
                        static_cast<std::uint64_t>(total_capacity - first + 1);
  // The distance to the next float up, at the precision fo is held in: at 1024 it is 2^-13, and
  // smaller differences between blends can round to the same fo.
  const auto at = static_cast<float>(least);
  estimate.tie_spacing =
      static_cast<double>(std::nextafter(at, std::numeric_limits<float>::infinity())) -
      static_cast<double>(at);
  return estimate;
}

optimum_method choose_optimum_method(const blend_instance& /*instance*/) {
  return optimum_method::mip;
}

method_result settle_optimum(const blend_instance& instance, const method_options& options) {
  auto began = std::chrono::steady_clock::now();
  // Raised to 1 before the cast, since a negative count would turn into a huge unsigned one.
  const unsigned threads = static_cast<unsigned>(std::max(1, options.threads));
  if (options.method == optimum_method::enumeration) {
    // A named enumeration gets the caller's threads and a work limit of 0 instead of the budget,
    // and its answer is returned even when unsettled.
    return {optimum_method::enumeration, run_enumeration(instance, options, 0, threads, began)};
  }
  if (options.method == optimum_method::lattice &&
      instance.penalty_model != penalty_model::target) {
    // The band model always takes one model over every total: no lattice to name.
    throw mip_error("o metodo lattice e so do modelo target");
  }
  if (options.method) {
    // The time stays as the solve reports it here; only the automatic path below replaces it.
    return {*options.method, run_mip(instance, options, *options.method, began, {})};
  }
  std::vector<std::int32_t> found;
  const method_estimate estimate = estimate_method(instance);
  // Both figures must fit in 2^21 = 2097152. Two piles of 2000 and 1000 lots give 2001 x 1001 =
  // 2003001 units, which fits; 2000 and 1100 give 2203101, and the enumeration is skipped.
  if (enumerable(instance) && estimate.table_cells <= enumeration_work_budget &&
      estimate.work_units <= enumeration_work_budget) {
    mip_result probe = run_enumeration(instance, options, enumeration_work_budget, 1, began);
    if (probe.status == mip_status::proven) {
      return {optimum_method::enumeration, std::move(probe)};
    }
    // Only the blend is carried over; the probe's bound is dropped. If it is empty, run_mip relies
    // on the caller's start alone.
    found = std::move(probe.blend);
  }
  const optimum_method method = choose_optimum_method(instance);
  mip_result settled = run_mip(instance, options, method, began, found);
  // Replaces the MIP's own time with one that also covers the enumeration. run_mip has moved
  // `began` by reference, so making the start blend stays excluded.
  settled.time_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return {method, std::move(settled)};
}

}  // namespace tolvane
