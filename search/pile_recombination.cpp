#include "search/pile_recombination.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "model/evaluation.hpp"
#include "search/fitted_schedule.hpp"

namespace tolvane {
namespace {

constexpr std::int32_t most_set_size = 8;
constexpr std::int32_t box_spread = 2;
constexpr double screen_tolerance = 1e-6;

// The cost of a screen on one core (a lot vector worked out, a step of an inner level, a bound
// for one total of the window: a parameter's worth of double arithmetic each, fewer when a sum
// passes the best met early), the exact evaluations spread over it. Measured with the quality
// bench's recombination_screen_cost (search/fitted_schedule.md): one model for both models, a
// little above the band's.
constexpr double screen_fixed_s = 4e-9;
constexpr double screen_per_parameter_s = 3.1e-9;

// The least of a parameter's term over the averages a .. b, at the mass `mass`: the term falls
// towards the lower limit, jumps there, falls to 0 at the upper one and rises after it.
double least_term(const blend_instance& instance, std::int32_t parameter, double a, double b,
                  double mass) {
  if (instance.penalty_model == penalty_model::target) {
    const auto required = static_cast<double>(instance.required_quality[parameter]);
    const double nearest = std::clamp(required, a, b);
    return target_term(nearest, required, mass);
  }
  const auto lower = static_cast<double>(instance.lower_limit[parameter]);
  const auto upper = static_cast<double>(instance.upper_limit[parameter]);
  double least = std::numeric_limits<double>::infinity();
  if (a <= lower) {
    least = band_term(std::min(b, lower), lower, upper, mass);
  }
  if (b > lower) {
    least = std::min(least, band_term(std::max(std::min(b, upper), a), lower, upper, mass));
  }
  return least;
}

// The phase's own generator: splitmix64, its sequence and mapping to draws written here, so
// that they are the same on every platform.
class set_draws {
 public:
  explicit set_draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31U);
  }
  std::int32_t below(std::int32_t n) {
    return static_cast<std::int32_t>(((next() >> 32U) * static_cast<std::uint64_t>(n)) >> 32U);
  }

 private:
  std::uint64_t state_;
};

class recombiner {
 public:
  recombiner(const blend_instance& instance, std::span<std::int32_t> blend,
             std::int64_t most_screens)
      : instance_(instance),
        blend_(blend),
        work_(blend.begin(), blend.end()),
        most_screens_(most_screens),
        parameters_(static_cast<std::size_t>(instance.parameter_count)),
        totals_(parameters_),
        partial_(static_cast<std::size_t>(most_set_size) * parameters_),
        least_after_(static_cast<std::size_t>(most_set_size) * parameters_),
        most_after_(static_cast<std::size_t>(most_set_size) * parameters_),
        band_(instance.penalty_model == penalty_model::band) {
    outcome_.fo = evaluate_blend(instance, blend);
    outcome_.evaluations = 1;
    // An exact evaluation costs the piles x parameters a screen costs the parameters of.
    evaluation_screens_ = std::max<std::int64_t>(1, instance.pile_count);
    if (instance.lot_mass > 0) {
      requested_low_ = instance.requested_quantity / instance.lot_mass;
      requested_high_ =
          requested_low_ + (instance.requested_quantity % instance.lot_mass != 0 ? 1 : 0);
    }
    resum();
  }

  bool spent() const { return outcome_.screens >= most_screens_; }

  const recombination_outcome& outcome() const { return outcome_; }

  // Every lot vector of `piles` (distinct) within the window; keeps the best when strictly
  // lower by evaluate_blend. Returns whether it kept one.
  bool recombine(std::span<const std::int32_t> piles, std::int32_t spread = 0) {
    ++outcome_.sets;
    set_ = piles;
    spread_ = spread;
    const auto k = static_cast<std::int32_t>(piles.size());
    // The sums and lots of every other pile.
    std::int64_t others = lots_;
    double* const outside = partial_.data();
    std::copy(totals_.begin(), totals_.end(), outside);
    for (const std::int32_t pile : piles) {
      const double lots = blend_[static_cast<std::size_t>(pile)];
      others -= blend_[static_cast<std::size_t>(pile)];
      const float* row = instance_.quality[pile];
      for (std::size_t i = 0; i < parameters_; ++i) {
        outside[i] -= lots * static_cast<double>(row[i]);
      }
    }
    low_ = std::max<std::int64_t>(1, std::min(lots_, requested_low_) - mass_window);
    high_ = std::max(lots_, requested_high_) + mass_window;
    // What the piles after each level can add at most.
    for (std::int32_t level = k - 1; level >= 0; --level) {
      room_after_[static_cast<std::size_t>(level)] =
          level + 1 < k ? room_after_[static_cast<std::size_t>(level) + 1] +
                              most_lots(piles[static_cast<std::size_t>(level) + 1])
                        : 0;
      double* least = least_after_.data() + static_cast<std::size_t>(level) * parameters_;
      double* most = most_after_.data() + static_cast<std::size_t>(level) * parameters_;
      for (std::size_t i = 0; i < parameters_; ++i) {
        least[i] = std::numeric_limits<double>::infinity();
        most[i] = -std::numeric_limits<double>::infinity();
        if (level + 1 < k) {
          const auto after = static_cast<std::size_t>(level) + 1;
          const auto q = static_cast<double>(instance_.quality[piles[after]][i]);
          least[i] = std::min(q, least_after_[after * parameters_ + i]);
          most[i] = std::max(q, most_after_[after * parameters_ + i]);
        }
      }
    }
    best_screen_ = current_screen_;
    best_fo_ = outcome_.fo;
    found_ = false;
    enumerate(0, others);
    for (std::int32_t level = 0; level < k; ++level) {
      work_[static_cast<std::size_t>(piles[static_cast<std::size_t>(level)])] =
          blend_[static_cast<std::size_t>(piles[static_cast<std::size_t>(level)])];
    }
    if (!found_) {
      return false;
    }
    for (std::int32_t level = 0; level < k; ++level) {
      const auto pile = static_cast<std::size_t>(piles[static_cast<std::size_t>(level)]);
      blend_[pile] = best_lots_[static_cast<std::size_t>(level)];
      work_[pile] = blend_[pile];
    }
    outcome_.fo = best_fo_;
    ++outcome_.moves;
    resum();
    return true;
  }

 private:
  // The blend's sums afresh, so that the roundings of the subtractions never build up.
  void resum() {
    std::fill(totals_.begin(), totals_.end(), 0.0);
    lots_ = 0;
    for (std::int32_t j = 0; j < instance_.pile_count; ++j) {
      const std::int32_t lots = blend_[static_cast<std::size_t>(j)];
      lots_ += lots;
      const float* row = instance_.quality[j];
      for (std::size_t i = 0; i < parameters_; ++i) {
        totals_[i] += lots * static_cast<double>(row[i]);
      }
    }
    current_screen_ = screen(totals_.data(), nullptr, 0, lots_, 1e300);
  }

  // fo in double of a blend of `lots` lots whose sums are `sums` plus `up` lots of the quality
  // `row` (none when null), the evaluation's terms without its float roundings; stops, above
  // `bound`, as soon as the terms summed so far pass it (every term is 0 or more).
  double screen(const double* sums, const float* row, std::int32_t up, std::int64_t lots,
                double bound) const {
    const double mass = static_cast<double>(lots) * instance_.lot_mass;
    double fo = quantity_term(instance_.requested_quantity, mass,
                              static_cast<double>(instance_.demand_weight));
    // A blend without lots averages 0, as the evaluation has it.
    const double inverse = lots > 0 ? 1.0 / static_cast<double>(lots) : 0.0;
    for (std::int32_t i = 0; i < instance_.parameter_count && fo <= bound; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const double sum = row != nullptr ? sums[at] + up * static_cast<double>(row[at]) : sums[at];
      const double average = sum * inverse;
      fo += band_ ? band_term(average, static_cast<double>(instance_.lower_limit[i]),
                              static_cast<double>(instance_.upper_limit[i]), mass)
                  : target_term(average, static_cast<double>(instance_.required_quality[i]), mass);
    }
    return fo;
  }

  double threshold() const {
    return best_screen_ + screen_tolerance * (std::abs(best_screen_) + 1.0);
  }

  // A bound below the fo in double of every blend whose piles up to `level` are fixed, with
  // the sums `sums` and `lots` lots: for each total of the window, each average lies between
  // the ones the rest of the lots give at the least and at the most quality of the piles left.
  double bound_after(std::int32_t level, const double* sums, std::int64_t lots) {
    const double* least = least_after_.data() + static_cast<std::size_t>(level) * parameters_;
    const double* most = most_after_.data() + static_cast<std::size_t>(level) * parameters_;
    const std::int64_t first = std::max(low_, lots);
    const std::int64_t last = std::min(high_, lots + room_after_[static_cast<std::size_t>(level)]);
    // A screen's worth of work for each total of the window.
    outcome_.screens += std::max<std::int64_t>(1, last - first + 1);
    double bound = std::numeric_limits<double>::infinity();
    for (std::int64_t total = first; total <= last; ++total) {
      const auto rest = static_cast<double>(total - lots);
      const double mass = static_cast<double>(total) * instance_.lot_mass;
      const double inverse = 1.0 / static_cast<double>(total);
      double fo = quantity_term(instance_.requested_quantity, mass,
                                static_cast<double>(instance_.demand_weight));
      for (std::int32_t i = 0; i < instance_.parameter_count && fo < bound; ++i) {
        const auto at = static_cast<std::size_t>(i);
        fo += least_term(instance_, i, (sums[at] + rest * least[at]) * inverse,
                         (sums[at] + rest * most[at]) * inverse, mass);
      }
      bound = std::min(bound, fo);
    }
    return bound;
  }

  // The lots a pile of the set may take: its whole capacity, or within spread_ of its lots.
  std::int32_t least_lots(std::int32_t pile) const {
    return spread_ > 0 ? std::max(0, blend_[static_cast<std::size_t>(pile)] - spread_) : 0;
  }
  std::int32_t most_lots(std::int32_t pile) const {
    return spread_ > 0 ? std::min(instance_.capacity[pile],
                                  blend_[static_cast<std::size_t>(pile)] + spread_)
                       : instance_.capacity[pile];
  }

  // The lots of the set's pile at `level` and after, the piles before it fixed in work_, their
  // sums with every other pile's at partial_[level] and their lots `lots`.
  void enumerate(std::int32_t level, std::int64_t lots) {
    const auto k = static_cast<std::int32_t>(set_.size());
    const std::int32_t pile = set_[static_cast<std::size_t>(level)];
    const std::int32_t least = least_lots(pile);
    const std::int32_t most = most_lots(pile);
    const float* row = instance_.quality[pile];
    const double* sums = partial_.data() + static_cast<std::size_t>(level) * parameters_;
    const std::int64_t room = room_after_[static_cast<std::size_t>(level)];
    if (level + 1 < k) {
      double* next = partial_.data() + static_cast<std::size_t>(level + 1) * parameters_;
      for (std::int32_t up = least; up <= most && lots + up <= high_ && !spent(); ++up) {
        if (lots + up + room < low_) {
          continue;
        }
        // The sums of the level below: a screen's worth of work.
        ++outcome_.screens;
        for (std::size_t i = 0; i < parameters_; ++i) {
          next[i] = sums[i] + up * static_cast<double>(row[i]);
        }
        if (level + 2 < k && !(bound_after(level, next, lots + up) <= threshold())) {
          continue;
        }
        work_[static_cast<std::size_t>(pile)] = up;
        enumerate(level + 1, lots + up);
      }
      return;
    }
    const auto first = static_cast<std::int32_t>(std::max<std::int64_t>(least, low_ - lots));
    const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(most, high_ - lots));
    for (std::int32_t up = first; up <= last && !spent(); ++up) {
      ++outcome_.screens;
      const double bound = threshold();
      const double fo = screen(sums, row, up, lots + up, bound);
      if (!(fo <= bound)) {
        continue;
      }
      best_screen_ = std::min(best_screen_, fo);
      work_[static_cast<std::size_t>(pile)] = up;
      const float exact = evaluate_blend(instance_, work_);
      ++outcome_.evaluations;
      outcome_.screens += evaluation_screens_;
      if (exact < best_fo_) {
        best_fo_ = exact;
        found_ = true;
        for (std::int32_t at = 0; at < k; ++at) {
          best_lots_[static_cast<std::size_t>(at)] =
              work_[static_cast<std::size_t>(set_[static_cast<std::size_t>(at)])];
        }
      }
    }
  }

  const blend_instance& instance_;
  std::span<std::int32_t> blend_;
  std::vector<std::int32_t> work_;  // the blend with the set's lots being tried
  std::int64_t most_screens_;
  std::size_t parameters_;
  std::vector<double> totals_;   // the blend's sums of lots x quality
  std::vector<double> partial_;  // per level of a set: the sums of the piles fixed so far
  // Per level of a set: the least and the most quality of the piles after it.
  std::vector<double> least_after_;
  std::vector<double> most_after_;
  bool band_;
  std::int64_t lots_ = 0;
  std::int64_t requested_low_ = 0;
  std::int64_t requested_high_ = 0;
  std::int64_t evaluation_screens_ = 1;
  double current_screen_ = 0.0;
  recombination_outcome outcome_;
  // The set being recombined.
  std::span<const std::int32_t> set_;
  std::array<std::int64_t, most_set_size> room_after_{};
  std::array<std::int32_t, most_set_size> best_lots_{};
  std::int64_t low_ = 0;
  std::int64_t high_ = 0;
  std::int32_t spread_ = 0;
  double best_screen_ = 0.0;
  float best_fo_ = 0.0f;
  bool found_ = false;
};

// Every pair of piles that can move, in pile order, in sweeps until one keeps none.
void sweep_pairs(recombiner& phase, std::span<const std::int32_t> movable) {
  for (bool kept = true; kept && !phase.spent();) {
    kept = false;
    for (std::size_t a = 0; a < movable.size() && !phase.spent(); ++a) {
      for (std::size_t b = a + 1; b < movable.size() && !phase.spent(); ++b) {
        const std::array<std::int32_t, 2> pair{movable[a], movable[b]};
        kept = phase.recombine(pair) || kept;
      }
    }
  }
}

}  // namespace

recombination_outcome recombine_piles(const blend_instance& instance, std::span<std::int32_t> blend,
                                      std::uint64_t seed, std::int64_t most_screens,
                                      std::int64_t most_idle_sets, std::int32_t largest_set) {
  recombiner phase(instance, blend, most_screens);
  std::vector<std::int32_t> movable;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    if (instance.capacity[j] >= 1) {
      movable.push_back(j);
    }
  }
  if (movable.size() < 2 || instance.lot_mass <= 0) {
    return phase.outcome();
  }
  set_draws draws(seed);
  const auto count = static_cast<std::int32_t>(movable.size());
  std::array<std::int32_t, most_set_size> set{};
  // Distinct piles in pile order: a partial shuffle of the movable ones, undone after, and an
  // insertion sort of the few drawn.
  const auto draw_set = [&](std::int32_t size) {
    for (std::int32_t at = 0; at < size; ++at) {
      const std::int32_t pick = at + draws.below(count - at);
      std::swap(movable[static_cast<std::size_t>(at)], movable[static_cast<std::size_t>(pick)]);
      set[static_cast<std::size_t>(at)] = movable[static_cast<std::size_t>(at)];
    }
    std::sort(movable.begin(), movable.end());
    for (std::int32_t at = 1; at < size; ++at) {
      for (auto j = static_cast<std::size_t>(at); j > 0 && set[j - 1] > set[j]; --j) {
        std::swap(set[j - 1], set[j]);
      }
    }
  };
  sweep_pairs(phase, movable);
  for (std::int64_t idle = 0; idle < most_idle_sets && !phase.spent(); ++idle) {
    // Every other set, drawn: 3 to largest_set piles over their whole capacities, or
    // most_set_size piles within box_spread lots of their own.
    const bool box = (draws.next() >> 63U) != 0;
    const std::int32_t largest = std::clamp(largest_set, 3, most_set_size);
    const std::int32_t size = std::min(count, box ? most_set_size : 3 + draws.below(largest - 2));
    draw_set(size);
    if (phase.recombine(std::span<const std::int32_t>(set.data(), static_cast<std::size_t>(size)),
                        box ? box_spread : 0)) {
      idle = -1;
      sweep_pairs(phase, movable);
    }
  }
  return phase.outcome();
}

void recombine_run(const blend_instance& instance, seeded_run& run, std::int64_t run_trials) {
  const std::uint64_t seed = (static_cast<std::uint64_t>(run.seed) << 32U) | 0x6c6eu;
  const recombination_outcome outcome =
      recombine_piles(instance, run.best, seed, recombination_screens(instance, run_trials),
                      recombination_idle_sets(instance), recombination_largest_set);
  run.fo_star = outcome.fo;
  run.tally.evaluations += outcome.evaluations;
}

double recombination_screen_seconds(const blend_instance& instance) {
  return screen_fixed_s + screen_per_parameter_s * instance.parameter_count;
}

std::int64_t recombination_screens(const blend_instance& instance, std::int64_t run_trials) {
  const double seconds =
      recombination_share * static_cast<double>(run_trials) * trial_seconds(instance);
  return static_cast<std::int64_t>(
      std::min(std::floor(seconds / recombination_screen_seconds(instance)), 1e15));
}

std::int64_t recombination_idle_sets(const blend_instance& instance) {
  return 10 * static_cast<std::int64_t>(std::max(instance.pile_count, 1));
}

}  // namespace tolvane
