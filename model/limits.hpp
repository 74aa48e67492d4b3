// The limits model: a planner's product requirements. Hard lower and upper limits on the
// blend's averages and on its mass, optional weighted targets, per-pile rules of how much a
// pile may give, and the piles' costs. Blends are ordered by their violation of the limits
// first (0 for a compliant blend), then by their objective.
//
// Its arithmetic (docs/limits.md states it with the reasons):
//   - a pile's wet mass is lots x lot_mass, an exact 64-bit integer; the blend's wet mass
//     their exact sum;
//   - with a moisture parameter, a pile's dry mass is t * (100 - h) / 100 in double, in that
//     order, and the blend's dry mass their sum in pile order;
//   - each average is (sum over piles, in order, of the pile's mass times its grade) divided by
//     the blend's mass, in double; the moisture itself is averaged over wet mass, every other
//     grade over dry mass when a moisture is named, over wet mass otherwise;
//   - the violation is the sum, parameters first in order and the mass last, of each miss
//     relative to the limit it misses (docs/limits.md, "Violation");
//   - the objective is the sum, in this order, of each target's weight x |average - target| x
//     mass x 0.01, the demand weight x |mass - request|, and each pile's cost x its mass.
// Every quantity is a double, formed in the order written, without contraction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvane {

// Which mass the request, the window and the costs are in.
enum class mass_basis { wet, dry };

struct limits_parameter {
  std::optional<double> min;  // hard: the average at or above it
  std::optional<double> max;  // hard: the average at or below it
  std::optional<double> target;
  double weight = 1.0;  // of the distance from the target
};

// The problem, read-only once built. Lots are 64-bit: a pile may hold 10^9 t in 1-t lots.
struct limits_instance {
  std::int32_t pile_count = 0;
  std::int32_t parameter_count = 0;
  std::vector<double> quality;         // pile-major: quality[j * parameter_count + i]
  std::vector<std::int64_t> capacity;  // the whole lots each pile holds
  std::vector<std::int64_t> min_take;  // a pile used at all gives at least this (0: no rule)
  std::vector<std::int64_t> max_take;  // and at most this, never above its capacity
  std::vector<double> cost;            // per t of the basis's mass
  std::vector<limits_parameter> parameters;
  std::int64_t lot_mass = 0;                 // wet t per lot
  std::int64_t requested_quantity = 0;       // t, in the basis
  std::optional<std::int64_t> min_quantity;  // t, in the basis, hard
  std::optional<std::int64_t> max_quantity;
  double demand_weight = 0.0;
  std::optional<std::int32_t> moisture;  // the parameter that is each pile's moisture, % wet
  mass_basis basis = mass_basis::wet;

  double grade(std::int32_t pile, std::int32_t parameter) const {
    return quality[static_cast<std::size_t>(pile) * static_cast<std::size_t>(parameter_count) +
                   static_cast<std::size_t>(parameter)];
  }
};

// The least lots pile `pile` gives when used, and the most; the pile takes 0 or any count
// between the two. A pile whose least is above its most can only be left out.
std::int64_t least_take(const limits_instance& instance, std::int32_t pile);
std::int64_t most_take(const limits_instance& instance, std::int32_t pile);

// Whether `lots` lots of pile `pile` keep its rules.
bool take_allowed(const limits_instance& instance, std::int32_t pile, std::int64_t lots);

// Whether every pile of `blend` keeps its rules, and the blend has lots.
bool blend_allowed(const limits_instance& instance, std::span<const std::int64_t> blend);

struct limits_score {
  double violation = 0.0;  // 0 exactly when the blend is compliant
  double objective = 0.0;
};

// The order of blends: less violation first, then less objective. Equal scores are neither.
inline bool better(const limits_score& a, const limits_score& b) {
  return a.violation < b.violation || (a.violation == b.violation && a.objective < b.objective);
}

// How a blend stands against one limit it misses.
enum class limit_side { below_min, above_max };

struct limits_evaluation {
  limits_score score;
  std::int64_t wet_mass = 0;                // t, exact
  double mass = 0.0;                        // t in the basis (the wet mass, or the dry mass)
  std::vector<double> averages;             // per parameter
  std::vector<double> parameter_violation;  // per parameter, relative; 0 within its limits
  double mass_violation = 0.0;              // relative to the request; 0 within the window
};

// The whole evaluation of a blend with lots, every pile within its rules (blend_allowed).
limits_evaluation evaluate_limits(const limits_instance& instance,
                                  std::span<const std::int64_t> blend);

// The score alone, the same values as evaluate_limits's, with no allocation after `scratch`
// has reached parameter_count entries.
limits_score score_limits(const limits_instance& instance, std::span<const std::int64_t> blend,
                          std::vector<double>& scratch);

// The blend's mass in the basis, formed as the evaluation forms it.
double blend_mass(const limits_instance& instance, std::span<const std::int64_t> blend);

// A pile's mass in the basis for `lots` lots: its wet mass, or its dry mass.
double pile_mass(const limits_instance& instance, std::int32_t pile, std::int64_t lots);

// The miss of `average` against the parameter's limits, relative to the limit missed (a limit
// of 0 counts its miss in the parameter's own unit); 0 within them.
double limit_violation(const limits_parameter& parameter, double average);

}  // namespace tolvane
