#include "model/evaluation.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {
namespace {

std::int32_t sum_of_lots(std::span<const std::int32_t> solution) {
  std::int32_t total = 0;
  for (const std::int32_t lots : solution) {
    total += lots;
  }
  return total;
}

// The average is a sum of per-pile shares, each divided on its own and the running sum
// rounded to float after every pile: both show in the last digits, so neither is "tidied".
float parameter_average(const blend_instance& instance, std::span<const std::int32_t> solution,
                        std::int32_t parameter, std::int32_t total_lots) {
  float average = 0.0f;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const double share = static_cast<double>(solution[static_cast<std::size_t>(j)]) *
                         static_cast<double>(instance.quality[j][parameter]) /
                         static_cast<double>(total_lots);
    average = static_cast<float>(share + static_cast<double>(average));
  }
  return average;
}

// Two doubles, and two floats: the pairs of parameters whose averages are formed together.
// Every lane is rounded exactly as a scalar would be.
using double_pair = double __attribute__((vector_size(16)));
using float_pair = float __attribute__((vector_size(8)));

// Parameters whose averages are formed side by side: every pile contributes to all of them
// before the next pile, so the divisions of one pile are independent of one another and can
// run side by side, while each average still sees the piles in order.
constexpr std::int32_t parameter_block = 8;
constexpr std::int32_t pairs_per_block = parameter_block / 2;

// How the lanes are narrowed to float and widened back, the rounding the rule prescribes after
// every pile: by the compiler's generic vector conversions, which any target builds, or by the
// two SSE2 conversions alone, where the machine has them (the rounding lies on the chain every
// average waits on). The same values either way; both are built, and tested, on SSE2 machines.
enum class lanes { generic, sse2 };
#if defined(__SSE2__)
constexpr lanes machine_lanes = lanes::sse2;
#else
constexpr lanes machine_lanes = lanes::generic;
#endif

template <lanes kind>
double_pair rounded_to_float(double_pair sum) {
#if defined(__SSE2__)
  if constexpr (kind == lanes::sse2) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(sum));
  }
#endif
  return __builtin_convertvector(__builtin_convertvector(sum, float_pair), double_pair);
}

bool all_finite(const float* quality, std::int32_t count) {
  bool finite = true;
  for (std::int32_t k = 0; k < count; ++k) {
    finite = finite && std::isfinite(quality[k]);
  }
  return finite;
}

// The averages of parameters first .. first + count - 1, each exactly as parameter_average
// forms it. A block of odd count pads its last pair with a quality of 0, whose lane nobody
// reads. A pile without lots adds a share of 0 (or -0) to every average, which leaves it as
// it is, so it is skipped; unless a quality is not finite, when its share is not 0.
// Count is the number of parameters of the block, known at compile time for the common
// sizes so that the pairs are laid out without loops; 0 stands for any count.
template <lanes kind, std::int32_t fixed_count>
void block_averages(const blend_instance& instance, std::span<const std::int32_t> solution,
                    std::int32_t first, std::int32_t runtime_count, std::int32_t total_lots,
                    float (&averages)[parameter_block]) {
  const std::int32_t count = fixed_count != 0 ? fixed_count : runtime_count;
  const auto total = static_cast<double>(total_lots);
  const std::int32_t full_pairs = count / 2;
  const bool half_pair = count % 2 != 0;
  double_pair sums[pairs_per_block] = {};
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const double lots = solution[static_cast<std::size_t>(j)];
    const float* quality = instance.quality[j] + first;
    if (lots == 0.0 && all_finite(quality, count)) {
      continue;
    }
    for (std::int32_t p = 0; p < full_pairs; ++p) {
      const double_pair pair_quality = {static_cast<double>(quality[2 * p]),
                                        static_cast<double>(quality[2 * p + 1])};
      sums[p] = rounded_to_float<kind>(lots * pair_quality / total + sums[p]);
    }
    if (half_pair) {
      const double_pair pair_quality = {static_cast<double>(quality[2 * full_pairs]), 0.0};
      sums[full_pairs] = rounded_to_float<kind>(lots * pair_quality / total + sums[full_pairs]);
    }
  }
  for (std::int32_t k = 0; k < count; ++k) {
    averages[k] = static_cast<float>(sums[k / 2][k % 2]);
  }
}

// The quality penalty after the parameters first .. first + count - 1, from the penalty
// before them. All terms of the block are formed before any is added, so the running sum,
// a chain of roundings to float that no term waits on, is all that remains in line; the
// count is known at compile time for the common sizes (0 stands for any count).
template <lanes kind, std::int32_t fixed_count>
float block_penalty(const blend_instance& instance, std::span<const std::int32_t> solution,
                    std::int32_t first, std::int32_t runtime_count, std::int32_t total_lots,
                    double mass, float quality_penalty) {
  const std::int32_t count = fixed_count != 0 ? fixed_count : runtime_count;
  float averages[parameter_block];
  block_averages<kind, fixed_count>(instance, solution, first, count, total_lots, averages);
  const bool band = instance.penalty_model == penalty_model::band;
  double terms[parameter_block];
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t i = first + k;
    const auto average = static_cast<double>(averages[k]);
    terms[k] = band ? band_term(average, static_cast<double>(instance.lower_limit[i]),
                                static_cast<double>(instance.upper_limit[i]), mass)
                    : target_term(average, static_cast<double>(instance.required_quality[i]), mass);
  }
  for (std::int32_t k = 0; k < count; ++k) {
    quality_penalty = static_cast<float>(terms[k] + static_cast<double>(quality_penalty));
  }
  return quality_penalty;
}

template <lanes kind>
float any_block_penalty(const blend_instance& instance, std::span<const std::int32_t> solution,
                        std::int32_t first, std::int32_t count, std::int32_t total_lots,
                        double mass, float quality_penalty) {
  switch (count) {
    case 7:
      return block_penalty<kind, 7>(instance, solution, first, count, total_lots, mass,
                                    quality_penalty);
    case 8:
      return block_penalty<kind, 8>(instance, solution, first, count, total_lots, mass,
                                    quality_penalty);
    default:
      return block_penalty<kind, 0>(instance, solution, first, count, total_lots, mass,
                                    quality_penalty);
  }
}

template <lanes kind>
float evaluated_with(const blend_instance& instance, std::span<const std::int32_t> solution) {
  std::int32_t total_lots = 0;
  float produced_quantity = 0.0f;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const std::int32_t lots = solution[static_cast<std::size_t>(j)];
    total_lots += lots;
    produced_quantity = static_cast<float>(static_cast<double>(lots * instance.lot_mass) +
                                           static_cast<double>(produced_quantity));
  }
  if (total_lots == 0) {
    return empty_blend_fo(instance);
  }

  // The averages are formed a block of parameters at a time and consumed at once, so no
  // scratch vector is needed; the parameters are still summed in order, exactly as if all
  // averages had been stored first.
  const auto mass = static_cast<double>(produced_quantity);
  float quality_penalty = 0.0f;
  for (std::int32_t first = 0; first < instance.parameter_count; first += parameter_block) {
    const std::int32_t count = std::min(parameter_block, instance.parameter_count - first);
    quality_penalty = any_block_penalty<kind>(instance, solution, first, count, total_lots, mass,
                                              quality_penalty);
  }

  const double quantity =
      quantity_term(instance.requested_quantity, mass, static_cast<double>(instance.demand_weight));
  return static_cast<float>(quantity + static_cast<double>(quality_penalty));
}

}  // namespace

void blend_quality(const blend_instance& instance, std::span<const std::int32_t> solution,
                   std::span<float> obtained) {
  const std::int32_t total_lots =
      sum_of_lots(solution.first(static_cast<std::size_t>(instance.pile_count)));
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    obtained[static_cast<std::size_t>(i)] =
        total_lots == 0 ? 0.0f : parameter_average(instance, solution, i, total_lots);
  }
}

float evaluate_blend(const blend_instance& instance, std::span<const std::int32_t> solution) {
  return evaluated_with<machine_lanes>(instance, solution);
}

float detail::evaluate_blend_generic_lanes(const blend_instance& instance,
                                           std::span<const std::int32_t> solution) {
  return evaluated_with<lanes::generic>(instance, solution);
}

float empty_blend_fo(const blend_instance& instance) {
  // An empty blend has no average, so it gets a value no blend with lots can reach: twice a
  // bound on every blend's fo. The bound takes the farthest mass from the request and, per
  // parameter, the whole span of the qualities and references at the heaviest band weight
  // and the greatest mass; twice it stays above any rounding of a real blend's fo.
  std::int32_t total_capacity = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    total_capacity += instance.capacity[j];
  }
  const double greatest_mass =
      static_cast<double>(total_capacity) * static_cast<double>(instance.lot_mass);
  const double requested = instance.requested_quantity;
  double bound =
      std::max(requested, greatest_mass - requested) * static_cast<double>(instance.demand_weight);
  const bool band = instance.penalty_model == penalty_model::band;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    double lowest =
        static_cast<double>(band ? instance.lower_limit[i] : instance.required_quality[i]);
    double highest = band ? static_cast<double>(instance.upper_limit[i]) : lowest;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      lowest = std::min(lowest, static_cast<double>(instance.quality[j][i]));
      highest = std::max(highest, static_cast<double>(instance.quality[j][i]));
    }
    bound += (highest - lowest) * above_band_factor * greatest_mass * percent;
  }
  return static_cast<float>(2.0 * bound);
}

}  // namespace tolvane
