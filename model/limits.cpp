/*
 * Decides whether a blend, given as lots per pile, keeps the pile rules, and scores it by how far
 * it misses the limits and by its objective. Both evaluate_limits and score_limits run through
 * scored, which sums the masses, forms the averages from them and then adds up violation and
 * objective, so the two agree to the last digit. Callers check blend_allowed first, because scored
 * divides by the blend's mass and indexes the blend without testing its size.
 */
#include "model/limits.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

constexpr double percent = 0.01;

// The product is formed in 64-bit integers and converted once, so it must fit in 64 bits.
double wet_tonnes(const limits_instance& instance, std::int64_t lots) {
  return static_cast<double>(lots * instance.lot_mass);
}

// Reads the moisture index unchecked, so call it only when a moisture is named. At 8 % moisture,
// 10 lots of 50 t give 500 * 92 / 100 = 460 t.
double dry_tonnes(const limits_instance& instance, std::int32_t pile, std::int64_t lots) {
  const double moisture = instance.grade(pile, *instance.moisture);
  return wet_tonnes(instance, lots) * (100.0 - moisture) / 100.0;
}

// Whether parameter i is averaged over dry mass: every grade but the moisture itself, when a
// moisture is named.
bool dry_averaged(const limits_instance& instance, std::int32_t parameter) {
  return instance.moisture && *instance.moisture != parameter;
}

// The blend's wet and dry masses, each summed in pile order (the dry one equal to the wet one
// when no moisture is named).
struct blend_masses {
  std::int64_t wet = 0;
  double dry = 0.0;
};

blend_masses masses_of(const limits_instance& instance, std::span<const std::int64_t> blend) {
  blend_masses masses;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int64_t lots = blend[static_cast<std::size_t>(j)];
    masses.wet += lots * instance.lot_mass;
    if (instance.moisture) {
      // Moisture differs from pile to pile, so the dry mass cannot be derived from the wet total.
      masses.dry += dry_tonnes(instance, j, lots);
    }
  }
  if (!instance.moisture) {
    masses.dry = static_cast<double>(masses.wet);
  }
  return masses;
}

double basis_mass(const limits_instance& instance, const blend_masses& masses) {
  return instance.basis == mass_basis::dry ? masses.dry : static_cast<double>(masses.wet);
}

// The absolute value keeps a miss positive under a negative limit: an average of -5 against a
// minimum of -4 gives 1 / 4 = 0.25. A limit of 0 would divide by zero, so its miss stays as it is.
double relative_miss(double miss, double limit) {
  return limit != 0.0 ? miss / std::fabs(limit) : miss;
}

// Both misses are divided by the request, not by the bound, so the request must not be 0. With a
// request of 6000 and a minimum of 5800, a mass of 5500 gives 300 / 6000 = 0.05.
double window_violation(const limits_instance& instance, double mass) {
  const auto requested = static_cast<double>(instance.requested_quantity);
  if (instance.min_quantity && mass < static_cast<double>(*instance.min_quantity)) {
    return (static_cast<double>(*instance.min_quantity) - mass) / requested;
  }
  if (instance.max_quantity && mass > static_cast<double>(*instance.max_quantity)) {
    return (mass - static_cast<double>(*instance.max_quantity)) / requested;
  }
  return 0.0;
}

// The averages into `averages`, then the score from them: the one computation both entries
// share.
limits_score scored(const limits_instance& instance, std::span<const std::int64_t> blend,
                    std::span<double> averages, std::span<double> violations,
                    double* mass_violation, blend_masses* masses_out) {
  const blend_masses masses = masses_of(instance, blend);
  const auto wet = static_cast<double>(masses.wet);
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const bool dry = dry_averaged(instance, i);
    double sum = 0.0;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      const std::int64_t lots = blend[static_cast<std::size_t>(j)];
      if (lots == 0) {
        continue;  // adds 0 exactly: every grade is finite
      }
      const double mass = dry ? dry_tonnes(instance, j, lots) : wet_tonnes(instance, lots);
      sum += mass * instance.grade(j, i);
    }
    // The divisor has to be the mass the sum was weighted by. A blend without lots would give 0 /
    // 0, a NaN that compares false with both limits and so would count as no miss.
    averages[static_cast<std::size_t>(i)] = sum / (dry ? masses.dry : wet);
  }

  const double mass = basis_mass(instance, masses);
  limits_score score;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const double miss = limit_violation(instance.parameters[static_cast<std::size_t>(i)],
                                        averages[static_cast<std::size_t>(i)]);
    // score_limits passes an empty span here, as it wants only the sum.
    if (!violations.empty()) {
      violations[static_cast<std::size_t>(i)] = miss;
    }
    score.violation += miss;
  }
  const double window = window_violation(instance, mass);
  score.violation += window;
  if (mass_violation != nullptr) {
    *mass_violation = window;
  }

  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(i)];
    if (parameter.target) {
      // Follows the parameter's own averaging mass, whatever the basis is. Weight 2, an average
      // 0.1 off target and 1000 t add 2 * 0.1 * 1000 * 0.01 = 2.
      const double averaged_mass = dry_averaged(instance, i) ? masses.dry : wet;
      score.objective += parameter.weight *
                         std::fabs(averages[static_cast<std::size_t>(i)] - *parameter.target) *
                         averaged_mass * percent;
    }
  }
  score.objective +=
      instance.demand_weight * std::fabs(mass - static_cast<double>(instance.requested_quantity));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int64_t lots = blend[static_cast<std::size_t>(j)];
    if (lots != 0) {
      score.objective += instance.cost[static_cast<std::size_t>(j)] * pile_mass(instance, j, lots);
    }
  }
  if (masses_out != nullptr) {
    *masses_out = masses;
  }
  return score;
}

}  // namespace

std::int64_t least_take(const limits_instance& instance, std::int32_t pile) {
  // A minimum of 0 means no rule, yet a pile in use gives at least one lot, hence the floor of 1.
  return std::max<std::int64_t>(instance.min_take[static_cast<std::size_t>(pile)], 1);
}

std::int64_t most_take(const limits_instance& instance, std::int32_t pile) {
  return std::min(instance.max_take[static_cast<std::size_t>(pile)],
                  instance.capacity[static_cast<std::size_t>(pile)]);
}

bool take_allowed(const limits_instance& instance, std::int32_t pile, std::int64_t lots) {
  // Zero is tested apart because it lies below every least take. With a least of 5 and a most of
  // 20, the pile may give 0 or 5 to 20 lots; negative counts fail the lower test.
  return lots == 0 || (lots >= least_take(instance, pile) && lots <= most_take(instance, pile));
}

bool blend_allowed(const limits_instance& instance, std::span<const std::int64_t> blend) {
  // Comes first because the loop indexes the blend by pile_count.
  if (blend.size() != static_cast<std::size_t>(instance.pile_count)) {
    return false;
  }
  bool any = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int64_t lots = blend[static_cast<std::size_t>(j)];
    if (!take_allowed(instance, j, lots)) {
      return false;
    }
    any = any || lots > 0;
  }
  // An all-zero blend keeps every pile's rule but has no mass to average over, so it is refused
  // here.
  return any;
}

double pile_mass(const limits_instance& instance, std::int32_t pile, std::int64_t lots) {
  // Without a moisture a dry basis falls back to the wet mass, just as masses_of sets the dry
  // total to the wet one.
  return instance.moisture && instance.basis == mass_basis::dry ? dry_tonnes(instance, pile, lots)
                                                                : wet_tonnes(instance, lots);
}

double blend_mass(const limits_instance& instance, std::span<const std::int64_t> blend) {
  return basis_mass(instance, masses_of(instance, blend));
}

// An average equal to a limit is within it. Against a maximum of 0.8, an average of 1.0 misses by
// 0.2 / 0.8 = 0.25.
double limit_violation(const limits_parameter& parameter, double average) {
  if (parameter.min && average < *parameter.min) {
    return relative_miss(*parameter.min - average, *parameter.min);
  }
  if (parameter.max && average > *parameter.max) {
    return relative_miss(average - *parameter.max, *parameter.max);
  }
  return 0.0;
}

limits_evaluation evaluate_limits(const limits_instance& instance,
                                  std::span<const std::int64_t> blend) {
  limits_evaluation evaluation;
  evaluation.averages.resize(static_cast<std::size_t>(instance.parameter_count));
  evaluation.parameter_violation.resize(static_cast<std::size_t>(instance.parameter_count));
  blend_masses masses;
  evaluation.score = scored(instance, blend, evaluation.averages, evaluation.parameter_violation,
                            &evaluation.mass_violation, &masses);
  evaluation.wet_mass = masses.wet;
  evaluation.mass = basis_mass(instance, masses);
  return evaluation;
}

// Earlier contents of scratch don't matter, since each entry is overwritten before it is read;
// afterwards it holds this blend's averages. Concurrent calls need a scratch vector each.
limits_score score_limits(const limits_instance& instance, std::span<const std::int64_t> blend,
                          std::vector<double>& scratch) {
  scratch.resize(static_cast<std::size_t>(instance.parameter_count));
  return scored(instance, blend, scratch, {}, nullptr, nullptr);
}

}  // namespace tolvane
