#include "search/bounded_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "model/evaluation.hpp"
#include "search/phase_draws.hpp"

namespace tolvane {
namespace {

// A box: this many free piles at least and at most, their radii of lots around the best.
constexpr std::int32_t least_free_piles = 8;
constexpr std::int32_t most_free_piles = 12;
constexpr std::int32_t most_radius = 6;
// Of the free piles, this share is drawn among those the best blend holds strictly between empty
// and full (while any are left): a needle near the best moves those above all, and a few of the
// piles at a bound beside them.
constexpr double inner_pile_share = 2.0 / 3.0;
// The share of trials that are steps of one lot, and of transfers; the rest are three-pile moves.
constexpr double step_share = 0.1;
constexpr double transfer_share_of_trials = 0.4;
constexpr std::int64_t cycle_levels = 30;
constexpr std::int32_t sampled_moves = 64;
constexpr double kept_tolerance = 1e-6;
// In the band model stalled_box_cycles box cycles in a row that kept nothing lower are followed
// by a regime cycle: one or two
// drawn parameters held to the other side of their lower limit than the best blend has them on,
// every pile free over its whole capacity, for the first drawn_regime_share of its levels; the rest
// of its levels keep the regime it has reached.
constexpr double drawn_regime_share = 2.0 / 3.0;
constexpr std::int32_t stalled_box_cycles = 2;

using draws = phase_draws;

// A move of up to three piles: `count` piles, each changed by its lots.
struct move {
  std::array<std::int32_t, 3> pile{};
  std::array<std::int32_t, 3> change{};
  std::int32_t count = 0;
};

// The box: per pile the least and most lots, and the piles free to move.
struct box {
  std::vector<std::int32_t> lo;
  std::vector<std::int32_t> hi;
  std::vector<std::int32_t> free;
};

box draw_box(const blend_instance& instance, std::span<const std::int32_t> best, draws& random) {
  const std::int32_t piles = instance.pile_count;
  box drawn{std::vector<std::int32_t>(best.begin(), best.end()),
            std::vector<std::int32_t>(best.begin(), best.end()),
            {}};
  std::vector<std::int32_t> inner;
  std::vector<std::int32_t> at_bound;
  for (std::int32_t j = 0; j < piles; ++j) {
    (best[static_cast<std::size_t>(j)] > 0 &&
             best[static_cast<std::size_t>(j)] < instance.capacity[j]
         ? inner
         : at_bound)
        .push_back(j);
  }
  const std::int32_t wanted =
      std::min(piles, least_free_piles + random.below(most_free_piles - least_free_piles + 1));
  // Each free pile from the inner ones or the others, drawn without putting back.
  while (static_cast<std::int32_t>(drawn.free.size()) < wanted) {
    const bool from_inner =
        !inner.empty() && (at_bound.empty() || random.unit() < inner_pile_share);
    std::vector<std::int32_t>& from = from_inner ? inner : at_bound;
    const auto at = static_cast<std::size_t>(random.below(static_cast<std::int32_t>(from.size())));
    drawn.free.push_back(from[at]);
    from[at] = from.back();
    from.pop_back();
  }
  for (const std::int32_t j : drawn.free) {
    const std::int32_t radius = 1 + random.below(most_radius);
    const auto at = static_cast<std::size_t>(j);
    drawn.lo[at] = std::max(0, best[at] - radius);
    drawn.hi[at] = std::min(instance.capacity[j], best[at] + radius);
  }
  return drawn;
}

// Every pile free over its whole capacity.
box whole_box(const blend_instance& instance) {
  box drawn{std::vector<std::int32_t>(static_cast<std::size_t>(instance.pile_count), 0),
            std::vector<std::int32_t>(static_cast<std::size_t>(instance.pile_count), 0),
            {}};
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    drawn.hi[static_cast<std::size_t>(j)] = instance.capacity[j];
    drawn.free.push_back(j);
  }
  return drawn;
}

// The regime `below` with one or two drawn parameters turned to the other side.
std::vector<std::uint8_t> turned_regime(std::vector<std::uint8_t> below, draws& random) {
  const auto parameters = static_cast<std::int32_t>(below.size());
  const std::int32_t first = random.below(parameters);
  below[static_cast<std::size_t>(first)] ^= 1U;
  if (parameters >= 2 && random.unit() < 0.5) {
    std::int32_t second = random.below(parameters - 1);
    second += second >= first ? 1 : 0;
    below[static_cast<std::size_t>(second)] ^= 1U;
  }
  return below;
}

// Three distinct free piles (fewer when the box has fewer), the changes a step, a transfer or a
// three-pile move gives them: +-1; +1 and -1; +-2 and -+1 twice.
move draw_move(const box& within, draws& random) {
  const auto piles = static_cast<std::int32_t>(within.free.size());
  move drawn;
  const double kind = random.unit();
  const std::int32_t sign = random.unit() < 0.5 ? 1 : -1;
  drawn.count = kind < step_share || piles < 2                              ? 1
                : kind < step_share + transfer_share_of_trials || piles < 3 ? 2
                                                                            : 3;
  // The first pile any, the second any other, the third any of the rest.
  std::array<std::int32_t, 3> at{};
  at[0] = random.below(piles);
  if (drawn.count >= 2) {
    at[1] = random.below(piles - 1);
    at[1] += at[1] >= at[0] ? 1 : 0;
  }
  if (drawn.count == 3) {
    at[2] = random.below(piles - 2);
    const std::int32_t first = std::min(at[0], at[1]);
    const std::int32_t second = std::max(at[0], at[1]);
    at[2] += at[2] >= first ? 1 : 0;
    at[2] += at[2] >= second ? 1 : 0;
  }
  for (std::int32_t k = 0; k < drawn.count; ++k) {
    drawn.pile[static_cast<std::size_t>(k)] =
        within.free[static_cast<std::size_t>(at[static_cast<std::size_t>(k)])];
  }
  if (drawn.count == 1) {
    drawn.change = {sign, 0, 0};
  } else if (drawn.count == 2) {
    drawn.change = {sign, -sign, 0};
  } else {
    drawn.change = {2 * sign, -sign, -sign};
  }
  return drawn;
}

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
    energy_ = energies_of(move{});
  }

  double energy() const { return energy_.walk; }
  double exact() const { return energy_.exact; }

  // The band model's regime of each parameter (true: held at or below its lower limit, false:
  // at its upper one), which the walk's energy keeps to; empty: the walk's energy is fo.
  void set_regime(std::vector<std::uint8_t> below) {
    below_ = std::move(below);
    energy_ = energies_of(move{});
  }

  // The regime of the blend: every parameter whose average is at or below its lower limit.
  std::vector<std::uint8_t> regime() const {
    std::vector<std::uint8_t> below(static_cast<std::size_t>(instance_.parameter_count));
    const double inverse = lots_ > 0 ? 1.0 / static_cast<double>(lots_) : 0.0;
    for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
      below[static_cast<std::size_t>(i)] = sums_[static_cast<std::size_t>(i)] * inverse <=
                                                   static_cast<double>(instance_.lower_limit[i])
                                               ? 1
                                               : 0;
    }
    return below;
  }

  bool allowed(const move& moved, const box& within) const {
    std::int64_t lots = lots_;
    for (std::int32_t k = 0; k < moved.count; ++k) {
      const auto pile = static_cast<std::size_t>(moved.pile[static_cast<std::size_t>(k)]);
      const std::int32_t after = blend_[pile] + moved.change[static_cast<std::size_t>(k)];
      if (after < within.lo[pile] || after > within.hi[pile]) {
        return false;
      }
      lots += moved.change[static_cast<std::size_t>(k)];
    }
    return lots > 0;
  }

  // fo in double after the move (the evaluation's terms, without its float roundings), and the
  // walk's energy: in the band model with a regime, a parameter held below its lower limit costs
  // as fo does there and above_band_factor a unit above it, one held at its upper limit costs as
  // fo does inside the band and above it, and continues the inside term below the lower limit.
  energies energies_of(const move& moved) const {
    std::int64_t lots = lots_;
    for (std::int32_t k = 0; k < moved.count; ++k) {
      lots += moved.change[static_cast<std::size_t>(k)];
    }
    const double mass = static_cast<double>(lots) * instance_.lot_mass;
    const double quantity = quantity_term(instance_.requested_quantity, mass,
                                          static_cast<double>(instance_.demand_weight));
    double fo = quantity;
    double walked = quantity;
    // A blend without lots averages 0, as the evaluation has it.
    const double inverse = lots > 0 ? 1.0 / static_cast<double>(lots) : 0.0;
    const bool band = instance_.penalty_model == penalty_model::band;
    const bool regimed = band && !below_.empty();
    // The moved piles' rows and changes, a pile that does not move counted with a change of 0
    // (which leaves every sum as it is).
    std::array<const float*, 3> rows{};
    std::array<double, 3> changes{};
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const bool moves = static_cast<std::int32_t>(k) < moved.count;
      rows[k] = instance_.quality[moves ? moved.pile[k] : 0];
      changes[k] = moves ? moved.change[k] : 0.0;
    }
    for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
      const double sum = sums_[static_cast<std::size_t>(i)] +
                         changes[0] * static_cast<double>(rows[0][i]) +
                         changes[1] * static_cast<double>(rows[1][i]) +
                         changes[2] * static_cast<double>(rows[2][i]);
      const double average = sum * inverse;
      if (!band) {
        fo += target_term(average, static_cast<double>(instance_.required_quality[i]), mass);
        continue;
      }
      const double lower = static_cast<double>(instance_.lower_limit[i]);
      const double upper = static_cast<double>(instance_.upper_limit[i]);
      const double term = band_term(average, lower, upper, mass);
      fo += term;
      if (!regimed) {
        continue;
      }
      if (below_[static_cast<std::size_t>(i)] != 0) {
        walked += average <= lower ? term : (average - lower) * above_band_factor * mass * percent;
      } else {
        walked += average > lower ? term : (upper - average) * inside_band_factor * mass * percent;
      }
    }
    return {regimed ? walked : fo, fo};
  }

  void apply(const move& moved, const energies& energy) {
    for (std::int32_t k = 0; k < moved.count; ++k) {
      const auto at = static_cast<std::size_t>(k);
      const std::int32_t pile = moved.pile[at];
      blend_[static_cast<std::size_t>(pile)] += moved.change[at];
      lots_ += moved.change[at];
      for (std::int32_t i = 0; i < instance_.parameter_count; ++i) {
        sums_[static_cast<std::size_t>(i)] +=
            moved.change[at] * static_cast<double>(instance_.quality[pile][i]);
      }
    }
    energy_ = energy;
  }

 private:
  const blend_instance& instance_;
  std::span<std::int32_t> blend_;
  std::vector<double> sums_;
  std::int64_t lots_ = 0;
  std::vector<std::uint8_t> below_;
  energies energy_;
};

// The start and end temperatures of a box: the median rise of a sample of its moves from the
// start is taken half the time at the start; a hundredth of the rise a tenth of the way up ends
// it. A box whose sampled moves never rise gets a temperature that takes no rise that matters.
struct temperatures {
  double start = 0.0;
  double end = 0.0;
};

temperatures sample_temperatures(const walk& from, const box& within, draws& random) {
  std::vector<double> rises;
  for (std::int32_t k = 0; k < sampled_moves; ++k) {
    const move drawn = draw_move(within, random);
    if (!from.allowed(drawn, within)) {
      continue;
    }
    const double rise = from.energies_of(drawn).walk - from.energy();
    if (rise > 0.0) {
      rises.push_back(rise);
    }
  }
  temperatures t;
  if (rises.empty()) {
    t.start = t.end = 1e-12 * (std::abs(from.energy()) + 1.0);
    return t;
  }
  std::sort(rises.begin(), rises.end());
  t.start = rises[rises.size() / 2] / std::log(2.0);
  t.end = std::min(rises[rises.size() / 10] / 100.0, t.start);
  return t;
}

bool taken(double rise, double temperature, draws& random) {
  return rise <= 0.0 || random.unit() < std::exp(-rise / temperature);
}

}  // namespace

bounded_walk_outcome walk_within_bounds(const blend_instance& instance,
                                        std::span<std::int32_t> blend, std::uint64_t seed,
                                        std::int64_t trials) {
  bounded_walk_outcome outcome;
  outcome.fo = evaluate_blend(instance, blend);
  outcome.evaluations = 1;
  if (trials <= 0 || instance.pile_count <= 0) {
    return outcome;
  }
  std::vector<std::int32_t> best(blend.begin(), blend.end());
  draws random(seed);
  const std::int64_t cycles = std::max<std::int64_t>(1, trials / bounded_cycle_trials);
  std::int32_t stalled = 0;
  for (std::int64_t cycle = 0; cycle < cycles; ++cycle) {
    const std::int64_t cycle_trials = trials / cycles + (cycle < trials % cycles ? 1 : 0);
    std::copy(best.begin(), best.end(), blend.begin());
    const bool band = instance.penalty_model == penalty_model::band;
    // A regime cycle follows stalled_box_cycles box cycles in a row that kept nothing lower.
    const bool regime_cycle = band && instance.parameter_count > 0 && stalled >= stalled_box_cycles;
    const float fo_before = outcome.fo;
    const box within = regime_cycle ? whole_box(instance) : draw_box(instance, best, random);
    walk current(instance, blend);
    if (band) {
      current.set_regime(regime_cycle ? turned_regime(current.regime(), random) : current.regime());
    }
    double best_energy = current.exact();
    const temperatures t = sample_temperatures(current, within, random);
    const std::int64_t levels = std::min(cycle_levels, cycle_trials);
    const double cooling =
        levels > 1 ? std::pow(t.end / t.start, 1.0 / static_cast<double>(levels - 1)) : 1.0;
    double temperature = t.start;
    const auto drawn_levels =
        static_cast<std::int64_t>(drawn_regime_share * static_cast<double>(levels));
    for (std::int64_t level = 0; level < levels; ++level) {
      if (regime_cycle && level == drawn_levels) {
        current.set_regime(current.regime());
      }
      const std::int64_t level_trials =
          cycle_trials / levels + (level < cycle_trials % levels ? 1 : 0);
      for (std::int64_t k = 0; k < level_trials; ++k) {
        const move drawn = draw_move(within, random);
        ++outcome.trials;
        if (!current.allowed(drawn, within)) {
          continue;
        }
        const energies energy = current.energies_of(drawn);
        if (!taken(energy.walk - current.energy(), temperature, random)) {
          continue;
        }
        current.apply(drawn, energy);
        // The exact rule decides what is kept, whenever the double comes near the kept fo.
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
      current.resum();
      temperature *= cooling;
    }
    ++outcome.cycles;
    outcome.regime_cycles += regime_cycle ? 1 : 0;
    stalled = regime_cycle || outcome.fo < fo_before ? 0 : stalled + 1;
  }
  std::copy(best.begin(), best.end(), blend.begin());
  return outcome;
}

}  // namespace tolvane
