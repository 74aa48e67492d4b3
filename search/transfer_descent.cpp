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

// fo in double after the three-pile move at the mass: 2 x `up` lots more in `doubled`, `up` less
// in each of `first` and `second`.
double fo_after_three(const blend_instance& instance, const blend_sums& sums, std::int32_t doubled,
                      std::int32_t first, std::int32_t second, std::int32_t up) {
  const double mass = static_cast<double>(sums.lots) * instance.lot_mass;
  double fo =
      quantity_term(instance.requested_quantity, mass, static_cast<double>(instance.demand_weight));
  const bool band = instance.penalty_model == penalty_model::band;
  const double inverse = sums.lots > 0 ? 1.0 / static_cast<double>(sums.lots) : 0.0;
  const float* doubled_row = instance.quality[doubled];
  const float* first_row = instance.quality[first];
  const float* second_row = instance.quality[second];
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const double sum =
        sums.quality[static_cast<std::size_t>(i)] + 2.0 * up * static_cast<double>(doubled_row[i]) -
        up * static_cast<double>(first_row[i]) - up * static_cast<double>(second_row[i]);
    const double average = sum * inverse;
    fo += band ? band_term(average, static_cast<double>(instance.lower_limit[i]),
                           static_cast<double>(instance.upper_limit[i]), mass)
               : target_term(average, static_cast<double>(instance.required_quality[i]), mass);
  }
  return fo;
}

// The three-pile moves at the mass, in pile order: for each pile a, two lots more in a and one
// less in each of two other piles b < c, and the reverse; kept as the descent keeps a move.
// Whether one was kept.
template <typename Spent>
bool three_pile_pass(const blend_instance& instance, std::span<std::int32_t> blend,
                     blend_sums& sums, double& current, descent_outcome& outcome,
                     std::int64_t& screens, Spent spent) {
  bool kept = false;
  const std::int32_t piles = instance.pile_count;
  for (std::int32_t a = 0; a < piles && !spent(); ++a) {
    for (std::int32_t b = 0; b < piles && !spent(); ++b) {
      for (std::int32_t c = b + 1; c < piles && !spent(); ++c) {
        for (const std::int32_t up : {1, -1}) {
          if (a == b || a == c || !within(instance, blend, a, 2 * up) ||
              !within(instance, blend, b, -up) || !within(instance, blend, c, -up) || spent()) {
            continue;
          }
          ++screens;
          const double moved = fo_after_three(instance, sums, a, b, c, up);
          if (!(moved - current < screen_tolerance * (std::abs(current) + 1.0))) {
            continue;
          }
          const auto shift = [&](std::int32_t sign) {
            blend[static_cast<std::size_t>(a)] += sign * 2 * up;
            blend[static_cast<std::size_t>(b)] -= sign * up;
            blend[static_cast<std::size_t>(c)] -= sign * up;
          };
          shift(1);
          const float fo = evaluate_blend(instance, blend);
          ++outcome.evaluations;
          if (fo < outcome.fo) {
            outcome.fo = fo;
            ++outcome.moves;
            kept = true;
            sums = sums_of(instance, blend);
            current = fo_in_double(instance, sums, -1, -1, 0);
          } else {
            shift(-1);
          }
        }
      }
    }
  }
  return kept;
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
    // Where no step or transfer lowers fo, the three-pile moves; the passes go on when one does.
    if (!kept && !spent()) {
      kept = three_pile_pass(instance, blend, sums, current, outcome, screens, spent);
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
