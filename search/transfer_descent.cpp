#include "search/transfer_descent.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/evaluation.hpp"
#include "search/fitted_schedule.hpp"

namespace tolvane {
namespace {

// A move screened in double costs about a parameter's worth of work each, an exact evaluation
// about the piles' too: the descent may screen this many moves for each exact evaluation it may
// spend, so that its screening stays within the same order of time.
constexpr std::int64_t screens_per_evaluation = 50;
constexpr double screen_tolerance = 1e-6;

// The cost of one exact evaluation on one core, in seconds, over the entries piles x parameters
// (measured beside the trials' cost, search/fitted_schedule.md).
constexpr double evaluation_fixed_s = 40e-9;
constexpr double evaluation_per_entry_s = 1.1e-9;

// The blend's sums of lots x quality per parameter, and its lots, in double: what a move's
// change of fo is worked out from before any exact evaluation.
struct blend_sums {
  std::vector<double> quality;
  std::int64_t lots = 0;
};

blend_sums sums_of(const blend_instance& instance, std::span<const std::int32_t> blend) {
  blend_sums sums;
  sums.quality.assign(static_cast<std::size_t>(instance.parameter_count), 0.0);
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const double lots = blend[static_cast<std::size_t>(j)];
    sums.lots += blend[static_cast<std::size_t>(j)];
    for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
      sums.quality[static_cast<std::size_t>(i)] +=
          lots * static_cast<double>(instance.quality[j][i]);
    }
  }
  return sums;
}

// fo in double from the sums moved by `up` lots of pile `raised` and `up` lots less of pile
// `lowered` (none when -1): the evaluation's terms, without its float roundings.
double fo_in_double(const blend_instance& instance, const blend_sums& sums, std::int32_t raised,
                    std::int32_t lowered, std::int32_t up) {
  const std::int64_t lots = sums.lots + (lowered < 0 ? up : 0);
  const double mass = static_cast<double>(lots) * instance.lot_mass;
  double fo =
      quantity_term(instance.requested_quantity, mass, static_cast<double>(instance.demand_weight));
  const bool band = instance.penalty_model == penalty_model::band;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    double sum = sums.quality[static_cast<std::size_t>(i)];
    if (raised >= 0) {
      sum += up * static_cast<double>(instance.quality[raised][i]);
    }
    if (lowered >= 0) {
      sum -= up * static_cast<double>(instance.quality[lowered][i]);
    }
    // A blend without lots averages 0, as the evaluation has it.
    const double average = lots > 0 ? sum / static_cast<double>(lots) : 0.0;
    fo += band ? band_term(average, static_cast<double>(instance.lower_limit[i]),
                           static_cast<double>(instance.upper_limit[i]), mass)
               : target_term(average, static_cast<double>(instance.required_quality[i]), mass);
  }
  return fo;
}

bool within(const blend_instance& instance, std::span<const std::int32_t> blend, std::int32_t pile,
            std::int32_t change) {
  const std::int32_t lots = blend[static_cast<std::size_t>(pile)] + change;
  return lots >= 0 && lots <= instance.capacity[pile];
}

}  // namespace

descent_outcome descend_by_transfers(const blend_instance& instance, std::span<std::int32_t> blend,
                                     std::int64_t most_evaluations) {
  descent_outcome outcome;
  outcome.fo = evaluate_blend(instance, blend);
  outcome.evaluations = 1;
  const std::int64_t most_screens = most_evaluations * screens_per_evaluation;
  std::int64_t screens = 0;
  blend_sums sums = sums_of(instance, blend);
  double current = fo_in_double(instance, sums, -1, -1, 0);
  const auto spent = [&] {
    return outcome.evaluations >= most_evaluations || screens >= most_screens;
  };
  for (bool kept = true; kept && !spent();) {
    kept = false;
    for (std::int32_t i = 0; i < instance.pile_count && !spent(); ++i) {
      // j = -1: the step of pile i alone; else the transfer between i and j.
      for (std::int32_t j = -1; j < instance.pile_count && !spent(); ++j) {
        for (const std::int32_t up : {1, -1}) {
          if (j == i || !within(instance, blend, i, up) ||
              (j >= 0 && !within(instance, blend, j, -up)) || (j < 0 && sums.lots + up == 0) ||
              spent()) {
            continue;
          }
          ++screens;
          const double moved = fo_in_double(instance, sums, i, j, up);
          if (!(moved - current < screen_tolerance * (std::abs(current) + 1.0))) {
            continue;
          }
          blend[static_cast<std::size_t>(i)] += up;
          if (j >= 0) {
            blend[static_cast<std::size_t>(j)] -= up;
          }
          const float fo = evaluate_blend(instance, blend);
          ++outcome.evaluations;
          if (fo < outcome.fo) {
            outcome.fo = fo;
            ++outcome.moves;
            kept = true;
            sums = sums_of(instance, blend);
            current = fo_in_double(instance, sums, -1, -1, 0);
          } else {
            blend[static_cast<std::size_t>(i)] -= up;
            if (j >= 0) {
              blend[static_cast<std::size_t>(j)] += up;
            }
          }
        }
      }
    }
  }
  return outcome;
}

std::int64_t descent_evaluations(const blend_instance& instance, std::int64_t run_trials) {
  const double entries = static_cast<double>(instance.pile_count) * instance.parameter_count;
  const double evaluation_s = evaluation_fixed_s + evaluation_per_entry_s * entries;
  const double run_s = static_cast<double>(run_trials) * trial_seconds(instance);
  const double evaluations = std::floor(0.25 * run_s / evaluation_s);
  return std::max(static_cast<std::int64_t>(2 * instance.pile_count),
                  static_cast<std::int64_t>(std::min(evaluations, 1e15)));
}

}  // namespace tolvane
