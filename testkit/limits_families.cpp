#include "testkit/limits_families.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace tolvane {
namespace {

constexpr std::int64_t lot_mass = 10;
constexpr double demand_weight = 0.05;
constexpr double haulage_demand_weight = 5.0;

// Typical grades of an iron ore (Fe, SiO2, Al2O3, P, S, Mn, LOI), repeated for larger families.
constexpr double typical_grade[] = {62.0, 4.5, 2.2, 0.08, 0.02, 0.3, 3.0};
constexpr std::size_t typical_count = sizeof typical_grade / sizeof typical_grade[0];

// A fraction in [0, 1) in steps of 1/1000, the same on every platform (the standard fixes the
// engine's sequence, not the distributions').
double fraction(std::mt19937& draws) {
  return static_cast<double>(draws() % 1000U) / 1000.0;
}

std::int64_t between(std::mt19937& draws, std::int64_t low, std::int64_t high) {
  return low + static_cast<std::int64_t>(draws() % static_cast<std::uint32_t>(high - low + 1));
}

void draw_piles(const limits_family& family, std::mt19937& draws, limits_instance& instance) {
  const auto piles = static_cast<std::size_t>(family.pile_count);
  const std::int32_t moisture = family.moisture ? family.parameter_count - 1 : -1;
  instance.quality.resize(piles * static_cast<std::size_t>(family.parameter_count));
  for (std::int32_t j = 0; j < family.pile_count; ++j) {
    for (std::int32_t i = 0; i < family.parameter_count; ++i) {
      const double typical = typical_grade[static_cast<std::size_t>(i) % typical_count];
      const double grade =
          i == moisture ? 3.0 + 9.0 * fraction(draws) : typical * (0.85 + 0.3 * fraction(draws));
      instance.quality[static_cast<std::size_t>(j * family.parameter_count + i)] = grade;
    }
    // Two complements: every blend's averages of parameters 0 and 1 add up to the same sum.
    if (!family.in_spec_possible) {
      const double sum = 2.0 * typical_grade[0];
      instance.quality[static_cast<std::size_t>(j * family.parameter_count + 1)] =
          sum - instance.grade(j, 0);
    }
  }
  instance.capacity.resize(piles);
  instance.min_take.assign(piles, 0);
  instance.max_take.resize(piles);
  instance.cost.assign(piles, 0.0);
  for (std::int32_t j = 0; j < family.pile_count; ++j) {
    const auto index = static_cast<std::size_t>(j);
    const std::int64_t capacity = between(draws, family.least_capacity, family.most_capacity);
    instance.capacity[index] = capacity;
    instance.max_take[index] = capacity;
    if (j % 5 == 2) {
      instance.min_take[index] = std::min<std::int64_t>(capacity, between(draws, 2, 4));
    }
    if (j % 7 == 3) {
      instance.max_take[index] = std::max<std::int64_t>(capacity / 2, 1);
    }
    if (j % 11 == 6) {
      instance.max_take[index] = 0;
    }
    if (j % 3 == 0) {
      instance.cost[index] = 0.5 + fraction(draws);
    }
  }
}

// Every usable pile given lots or not at a coin's throw, at least one given.
std::vector<std::int64_t> draw_reference(const limits_instance& instance, std::mt19937& draws) {
  std::vector<std::int64_t> blend(static_cast<std::size_t>(instance.pile_count), 0);
  std::int32_t first_usable = -1;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int64_t least = least_take(instance, j);
    const std::int64_t most = most_take(instance, j);
    if (least > most) {
      continue;
    }
    if (first_usable < 0) {
      first_usable = j;
    }
    if (draws() % 2U == 0U) {
      blend[static_cast<std::size_t>(j)] = between(draws, least, most);
    }
  }
  if (first_usable < 0) {
    throw std::invalid_argument("make_limits_family: no pile may give lots");
  }
  if (std::all_of(blend.begin(), blend.end(), [](std::int64_t lots) { return lots == 0; })) {
    blend[static_cast<std::size_t>(first_usable)] = least_take(instance, first_usable);
  }
  return blend;
}

// The limits around the reference's averages, each parameter in turn a minimum, a maximum, a
// band or a target alone; margins a tenth of the piles' spread, so that some piles meet each.
void set_limits(const limits_family& family, const limits_evaluation& reference,
                limits_instance& instance) {
  const std::int32_t moisture = family.moisture ? family.parameter_count - 1 : -1;
  for (std::int32_t i = 0; i < family.parameter_count; ++i) {
    double lowest = instance.grade(0, i);
    double highest = lowest;
    for (std::int32_t j = 1; j < instance.pile_count; ++j) {
      lowest = std::min(lowest, instance.grade(j, i));
      highest = std::max(highest, instance.grade(j, i));
    }
    const double margin = 0.1 * (highest - lowest);
    const double average = reference.averages[static_cast<std::size_t>(i)];
    limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(i)];
    if (i == moisture) {
      parameter.max = average + margin;
      continue;
    }
    switch (i % 4) {
      case 0:
        parameter.min = average - margin;
        parameter.target = average + margin;
        parameter.weight = 2.0;
        break;
      case 1:
        parameter.max = average + margin;
        break;
      case 2:
        parameter.min = average - 1.5 * margin;
        parameter.max = average + 1.5 * margin;
        break;
      default:
        parameter.target = average;
        break;
    }
  }
  if (!family.in_spec_possible) {
    // Parameter 1 is the complement of parameter 0: an average of 0 at or above its minimum m
    // leaves 1 at most sum - m, below this minimum.
    const double sum = 2.0 * typical_grade[0];
    const double minimum = reference.averages[0];
    instance.parameters[0] = limits_parameter{};
    instance.parameters[0].min = minimum;
    instance.parameters[1] = limits_parameter{};
    instance.parameters[1].min = sum - minimum + 0.5;
  }
}

}  // namespace

limits_instance make_limits_family(const limits_family& family,
                                   std::vector<std::int64_t>* reference) {
  if (family.pile_count < 1 || family.parameter_count < 1 ||
      (!family.in_spec_possible && family.parameter_count < 2 + (family.moisture ? 1 : 0))) {
    throw std::invalid_argument("make_limits_family: too few piles or parameters");
  }
  std::mt19937 draws(family.seed * 7919U +
                     static_cast<std::uint32_t>(family.pile_count * 131 + family.parameter_count));
  limits_instance instance;
  instance.pile_count = family.pile_count;
  instance.parameter_count = family.parameter_count;
  instance.parameters.assign(static_cast<std::size_t>(family.parameter_count), {});
  instance.lot_mass = lot_mass;
  instance.demand_weight = demand_weight;
  if (family.moisture) {
    instance.moisture = family.parameter_count - 1;
    instance.basis = mass_basis::dry;
  }
  draw_piles(family, draws, instance);

  const std::vector<std::int64_t> blend = draw_reference(instance, draws);
  const limits_evaluation evaluation = evaluate_limits(instance, blend);
  instance.requested_quantity = static_cast<std::int64_t>(std::llround(evaluation.mass));
  instance.min_quantity = static_cast<std::int64_t>(std::floor(0.9 * evaluation.mass));
  instance.max_quantity = static_cast<std::int64_t>(std::ceil(1.1 * evaluation.mass));
  set_limits(family, evaluation, instance);
  if (family.haulage_costs) {
    // Draws of their own, after everything else: the same piles and limits as without.
    std::mt19937 haulage(family.seed * 104729U + static_cast<std::uint32_t>(family.pile_count));
    for (double& cost : instance.cost) {
      cost = 1.0 + 3.0 * fraction(haulage);
    }
    instance.demand_weight = haulage_demand_weight;
  }
  if (reference != nullptr) {
    *reference = blend;
  }
  return instance;
}

}  // namespace tolvane
