#include "search/transfer_anneal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/evaluation.hpp"
#include "search/bounded_walk.hpp"
#include "search/fitted_schedule.hpp"
#include "search/phase_draws.hpp"
#include "search/transfer_descent.hpp"

namespace tolvane {
namespace {

// The share of trials that are one-lot steps; the others are transfers.
constexpr double step_share = 0.2;
// Transfers of 1, 2 and 3 lots, in these shares.
constexpr double one_lot_share = 0.6;
constexpr double two_lot_share = 0.25;
constexpr std::int32_t most_levels = 100;
constexpr std::int32_t sampled_transfers = 256;
constexpr double kept_tolerance = 1e-6;
// The cycles a run's trials are shared between, each from the best blend so far; a cycle has
// at least most_levels trials.
constexpr std::int64_t annealing_cycles = 16;
// The band's ramp: its slope grows from 1 by this many tenfolds until this share of a cycle's
// levels, after which the walk's energy is fo.
constexpr double ramp_decades = 8.0;
constexpr double ramped_share = 0.8;

// The cost of a trial of a fitted run's transfers (the transfer annealing's and the walk's within
// drawn bounds, which share them) on one core, per model over the entries e = piles x parameters:
// refitted on whole default commands with both phases (search/fitted_schedule.md).
constexpr double band_transfer_trial_fixed_s = 70e-9;
constexpr double band_transfer_trial_per_entry_s = 0.017e-9;
constexpr double target_transfer_trial_fixed_s = 55e-9;
constexpr double target_transfer_trial_per_entry_s = 0.013e-9;

using draws = phase_draws;

// The walk's energy, and fo in double, of a blend.
struct energies {
  double walk = 0.0;
  double exact = 0.0;
};

// The walk's blend with its sums of lots x quality per parameter and its lots, in double.
class walk {
 public:
  walk(const blend_instance& instance, std::span<std::int32_t> blend)
      : instance_(instance),
        blend_(blend),
        sums_(static_cast<std::size_t>(instance.parameter_count)) {
    resum();
  }

  void resum() {
    std::fill(sums_.begin(), sums_.end(), 0.0);
    lots_ = 0;
    for (std::int32_t j = 0; j < instance_.pile_count; ++j) {
      const std::int32_t lots = blend_[static_cast<std::size_t>(j)];
      lots_ += lots;
      for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
        sums_[static_cast<std::size_t>(i)] += lots * static_cast<double>(instance_.quality[j][i]);
      }
    }
    energy_ = energy_of(-1, -1, 0);
  }

  // The slope of the ramp that stands in for the band's inside term near the lower limit
  // (infinity: none, the walk's energy is fo).
  void set_ramp(double ramp) {
    ramp_ = ramp;
    energy_ = energy_of(-1, -1, 0);
  }

  const energies& energy() const { return energy_; }
  std::int64_t lots() const { return lots_; }
  std::int32_t at(std::int32_t pile) const { return blend_[static_cast<std::size_t>(pile)]; }

  // Whether `up` lots more in `raised` and as many less in `lowered` (none when -1) stay within
  // the capacities and leave lots in the blend.
  bool allowed(std::int32_t raised, std::int32_t lowered, std::int32_t up) const {
    const std::int32_t raised_lots = at(raised) + up;
    if (raised_lots < 0 || raised_lots > instance_.capacity[raised]) {
      return false;
    }
    if (lowered < 0) {
      return lots_ + up > 0;
    }
    const std::int32_t lowered_lots = at(lowered) - up;
    return lowered_lots >= 0 && lowered_lots <= instance_.capacity[lowered];
  }

  // fo in double after the move: the evaluation's terms, without its float roundings.
  energies energy_of(std::int32_t raised, std::int32_t lowered, std::int32_t up) const {
    const std::int64_t lots = lots_ + (lowered < 0 ? up : 0);
    const double mass = static_cast<double>(lots) * instance_.lot_mass;
    const double quantity = quantity_term(instance_.requested_quantity, mass,
                                          static_cast<double>(instance_.demand_weight));
    double fo = quantity;
    double ramped = 0.0;
    // A blend without lots averages 0, as the evaluation has it.
    const double inverse = lots > 0 ? 1.0 / static_cast<double>(lots) : 0.0;
    const bool band = instance_.penalty_model == penalty_model::band;
    const float* raised_row = raised >= 0 ? instance_.quality[raised] : nullptr;
    const float* lowered_row = lowered >= 0 ? instance_.quality[lowered] : nullptr;
    for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
      double sum = sums_[static_cast<std::size_t>(i)];
      if (raised_row != nullptr) {
        sum += up * static_cast<double>(raised_row[i]);
      }
      if (lowered_row != nullptr) {
        sum -= up * static_cast<double>(lowered_row[i]);
      }
      const double average = sum * inverse;
      if (!band) {
        fo += target_term(average, static_cast<double>(instance_.required_quality[i]), mass);
        continue;
      }
      const double lower = static_cast<double>(instance_.lower_limit[i]);
      const double upper = static_cast<double>(instance_.upper_limit[i]);
      const double term = band_term(average, lower, upper, mass);
      fo += term;
      ramped += average > lower && average <= upper
                    ? std::min(term, (average - lower) * ramp_ * mass * percent)
                    : term;
    }
    return {band ? quantity + ramped : fo, fo};
  }

  void apply(std::int32_t raised, std::int32_t lowered, std::int32_t up, const energies& energy) {
    blend_[static_cast<std::size_t>(raised)] += up;
    const float* raised_row = instance_.quality[raised];
    for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
      sums_[static_cast<std::size_t>(i)] += up * static_cast<double>(raised_row[i]);
    }
    if (lowered >= 0) {
      blend_[static_cast<std::size_t>(lowered)] -= up;
      const float* lowered_row = instance_.quality[lowered];
      for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
        sums_[static_cast<std::size_t>(i)] -= up * static_cast<double>(lowered_row[i]);
      }
    } else {
      lots_ += up;
    }
    energy_ = energy;
  }

 private:
  const blend_instance& instance_;
  std::span<std::int32_t> blend_;
  std::vector<double> sums_;
  std::int64_t lots_ = 0;
  double ramp_ = std::numeric_limits<double>::infinity();
  energies energy_;
};

struct move {
  std::int32_t raised = 0;
  std::int32_t lowered = -1;
  std::int32_t up = 0;
};

move draw_move(draws& random, std::int32_t piles) {
  move drawn;
  if (random.unit() < step_share || piles < 2) {
    drawn.raised = random.below(piles);
    drawn.up = random.unit() < 0.5 ? 1 : -1;
    return drawn;
  }
  drawn.raised = random.below(piles);
  drawn.lowered = random.below(piles - 1);
  drawn.lowered += drawn.lowered >= drawn.raised ? 1 : 0;
  const double share = random.unit();
  drawn.up = share < one_lot_share ? 1 : share < one_lot_share + two_lot_share ? 2 : 3;
  return drawn;
}

// The start and end temperatures: the typical rise of a one-lot transfer from the start (the
// median) is taken half the time at the start; a hundredth of the rise a tenth of the way up
// ends it.
struct temperatures {
  double start = 0.0;
  double end = 0.0;
};

temperatures sample_temperatures(const walk& from, draws& random, std::int32_t piles) {
  std::vector<double> rises;
  for (std::int32_t k = 0; k < sampled_transfers && piles >= 2; ++k) {
    const std::int32_t raised = random.below(piles);
    std::int32_t lowered = random.below(piles - 1);
    lowered += lowered >= raised ? 1 : 0;
    if (!from.allowed(raised, lowered, 1)) {
      continue;
    }
    const double rise = from.energy_of(raised, lowered, 1).walk - from.energy().walk;
    if (rise > 0.0) {
      rises.push_back(rise);
    }
  }
  temperatures t;
  if (rises.empty()) {
    t.start = t.end = 1e-12 * (std::abs(from.energy().walk) + 1.0);
    return t;
  }
  std::sort(rises.begin(), rises.end());
  t.start = rises[rises.size() / 2] / std::log(2.0);
  t.end = std::min(rises[rises.size() / 10] / 100.0, t.start);
  return t;
}

// The band's ramp at a level of a cycle: from a slope of 1 (a unit above the lower limit costs
// as much as a unit below it), tenfold every tenth of the levels, until the last fifth, which
// anneals fo itself.
double ramp_at(std::int64_t level, std::int64_t levels) {
  const double at = static_cast<double>(level) / static_cast<double>(levels);
  if (at >= ramped_share) {
    return std::numeric_limits<double>::infinity();
  }
  return std::pow(10.0, ramp_decades * at / ramped_share);
}

}  // namespace

transfer_anneal_outcome anneal_by_transfers(const blend_instance& instance,
                                            std::span<std::int32_t> blend, std::uint64_t seed,
                                            std::int64_t trials) {
  transfer_anneal_outcome outcome;
  outcome.fo = evaluate_blend(instance, blend);
  outcome.evaluations = 1;
  if (trials <= 0 || instance.pile_count <= 0) {
    return outcome;
  }
  std::vector<std::int32_t> best(blend.begin(), blend.end());
  draws random(seed);
  const std::int64_t cycles = std::clamp<std::int64_t>(trials / most_levels, 1, annealing_cycles);
  for (std::int64_t cycle = 0; cycle < cycles; ++cycle) {
    const std::int64_t cycle_trials = trials / cycles + (cycle < trials % cycles ? 1 : 0);
    // Each cycle anneals afresh from the best blend so far.
    std::copy(best.begin(), best.end(), blend.begin());
    walk current(instance, blend);
    double best_energy = current.energy().exact;
    const std::int64_t levels = std::min<std::int64_t>(most_levels, cycle_trials);
    current.set_ramp(ramp_at(0, levels));
    const temperatures t = sample_temperatures(current, random, instance.pile_count);
    const double cooling =
        levels > 1 ? std::pow(t.end / t.start, 1.0 / static_cast<double>(levels - 1)) : 1.0;
    double temperature = t.start;
    for (std::int64_t level = 0; level < levels; ++level) {
      const std::int64_t level_trials =
          cycle_trials / levels + (level < cycle_trials % levels ? 1 : 0);
      for (std::int64_t k = 0; k < level_trials; ++k) {
        const move drawn = draw_move(random, instance.pile_count);
        ++outcome.trials;
        if (!current.allowed(drawn.raised, drawn.lowered, drawn.up)) {
          continue;
        }
        const energies energy = current.energy_of(drawn.raised, drawn.lowered, drawn.up);
        const double rise = energy.walk - current.energy().walk;
        if (rise > 0.0 && !(random.unit() < std::exp(-rise / temperature))) {
          continue;
        }
        current.apply(drawn.raised, drawn.lowered, drawn.up, energy);
        if (energy.exact <= best_energy + kept_tolerance * (std::abs(best_energy) + 1.0)) {
          const float fo = evaluate_blend(instance, blend);
          ++outcome.evaluations;
          if (fo < outcome.fo) {
            outcome.fo = fo;
            best_energy = std::min(best_energy, energy.exact);
            std::copy(blend.begin(), blend.end(), best.begin());
          }
        }
      }
      // The running sums drift by their roundings: summed afresh each level.
      current.set_ramp(ramp_at(level + 1, levels));
      current.resum();
      temperature *= cooling;
    }
  }
  std::copy(best.begin(), best.end(), blend.begin());
  return outcome;
}

double transfer_trial_seconds(const blend_instance& instance) {
  const double entries = static_cast<double>(instance.pile_count) * instance.parameter_count;
  if (instance.penalty_model == penalty_model::band) {
    return band_transfer_trial_fixed_s + band_transfer_trial_per_entry_s * entries;
  }
  return target_transfer_trial_fixed_s + target_transfer_trial_per_entry_s * entries;
}

std::int64_t transfer_trials(const blend_instance& instance, std::int64_t run_trials) {
  const double seconds = transfer_share * static_cast<double>(run_trials) * trial_seconds(instance);
  return static_cast<std::int64_t>(
      std::min(std::floor(seconds / transfer_trial_seconds(instance)), 1e15));
}

seeded_run run_fitted(const blend_instance& instance, const search_settings& settings,
                      std::uint32_t seed, const run_hooks& hooks) {
  seeded_run run = run_seeded(instance, settings, seed, hooks);
  const std::int64_t edition_trials = run.tally.trials;
  // A seed of its own for the transfers' generator, from the run's.
  const std::uint64_t transfer_seed = (static_cast<std::uint64_t>(seed) << 32U) | 0x7472u;
  const std::int64_t transfers = transfer_trials(instance, edition_trials);
  const auto bounded =
      static_cast<std::int64_t>(bounded_walk_share * static_cast<double>(transfers));
  const transfer_anneal_outcome annealed =
      anneal_by_transfers(instance, run.best, transfer_seed, transfers - bounded);
  run.tally.trials += annealed.trials;
  run.tally.evaluations += annealed.evaluations;
  const bounded_walk_outcome walked =
      walk_within_bounds(instance, run.best, transfer_seed ^ 0x626f78ULL, bounded);
  run.tally.trials += walked.trials;
  run.tally.evaluations += walked.evaluations;
  const descent_outcome descent =
      descend_by_transfers(instance, run.best, descent_evaluations(instance, edition_trials));
  run.fo_star = descent.fo;
  run.tally.evaluations += descent.evaluations;
  return run;
}

}  // namespace tolvane
