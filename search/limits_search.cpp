#include "search/limits_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "search/random.hpp"

namespace tolvane {
namespace {

// ---- Draws ---------------------------------------------------------------------------------

// An integer in [low, high] (low <= high): one draw when the range fits a random_below, two of
// 30 bits each otherwise (a range above 2^60 lots is no stock).
std::int64_t draw_between(std::int64_t low, std::int64_t high) {
  const auto span = static_cast<std::uint64_t>(high - low) + 1U;
  if (span <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return low + random_below(static_cast<std::int32_t>(span));
  }
  constexpr std::int32_t thirty_bits = 1 << 30;
  const std::uint64_t wide = (static_cast<std::uint64_t>(random_below(thirty_bits)) << 30U) |
                             static_cast<std::uint64_t>(random_below(thirty_bits));
  return low + static_cast<std::int64_t>(wide % span);
}

// The piles in an order drawn by a Fisher-Yates shuffle.
void shuffle(std::vector<std::int32_t>& piles) {
  for (std::size_t i = piles.size(); i > 1; --i) {
    const auto k = static_cast<std::size_t>(random_below(static_cast<std::int32_t>(i)));
    std::swap(piles[i - 1], piles[k]);
  }
}

// ---- The rules of a pile -------------------------------------------------------------------

// A pile whose least take is above its most can only be left out; every other pile can move.
bool usable(const limits_instance& instance, std::int32_t pile) {
  return least_take(instance, pile) <= most_take(instance, pile);
}

std::vector<std::int32_t> usable_piles(const limits_instance& instance) {
  std::vector<std::int32_t> piles;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    if (usable(instance, j)) {
      piles.push_back(j);
    }
  }
  return piles;
}

// ---- The start -----------------------------------------------------------------------------

// The masses the start aims at, in the basis: the window, a side not given taken from the
// request (so that a start inside this range is inside the window).
struct mass_range {
  double low;
  double high;
};

mass_range start_range(const limits_instance& instance) {
  const auto requested = static_cast<double>(instance.requested_quantity);
  if (instance.min_quantity && instance.max_quantity) {
    return {static_cast<double>(*instance.min_quantity),
            static_cast<double>(*instance.max_quantity)};
  }
  if (instance.min_quantity) {
    const auto low = static_cast<double>(*instance.min_quantity);
    return {low, std::max(low, requested)};
  }
  if (instance.max_quantity) {
    const auto high = static_cast<double>(*instance.max_quantity);
    return {std::min(requested, high), high};
  }
  return {requested, requested};
}

double distance_to(double mass, const mass_range& range) {
  if (mass < range.low) {
    return range.low - mass;
  }
  if (mass > range.high) {
    return mass - range.high;
  }
  return 0.0;
}

// Whether every mass in the basis is a whole number of lots times lot_mass: the wet basis, or
// no moisture to dry by.
bool lot_granular(const limits_instance& instance) {
  return !(instance.moisture && instance.basis == mass_basis::dry);
}

// The lots a start gives, by the piles it uses: those with a least take above one lot (the
// chosen subset) at their least, the others free to give any count from 0.
struct start_plan {
  std::vector<std::int32_t> chosen;  // piles with a least take above one lot that give lots
  std::vector<std::int32_t> free;    // every other usable pile
};

// The least and most mass a plan gives, and in lots when the basis is lot-granular. A plan of
// free piles alone gives at least one lot.
struct plan_reach {
  double least_mass = 0.0;
  double most_mass = 0.0;
  std::int64_t least_lots = 0;
  std::int64_t most_lots = 0;
};

// The closest to `range` the totals least..most lots reach (lot-granular basis): the distance
// is convex in the total, so the best total is one of the range's ends, rounded either way and
// clamped to the reach.
std::int64_t closest_total(const limits_instance& instance, std::int64_t least, std::int64_t most,
                           const mass_range& range) {
  const auto lot = static_cast<double>(instance.lot_mass);
  const double ends[] = {std::floor(range.low / lot), std::ceil(range.low / lot),
                         std::floor(range.high / lot), std::ceil(range.high / lot)};
  std::int64_t best = least;
  double best_distance = distance_to(static_cast<double>(least * instance.lot_mass), range);
  for (const double end : ends) {
    const double clamped = std::clamp(end, static_cast<double>(least), static_cast<double>(most));
    const auto total = static_cast<std::int64_t>(clamped);
    const double distance = distance_to(static_cast<double>(total * instance.lot_mass), range);
    if (distance < best_distance) {
      best = total;
      best_distance = distance;
    }
  }
  return best;
}

double reach_distance(const limits_instance& instance, const plan_reach& reach,
                      const mass_range& range) {
  if (lot_granular(instance)) {
    const std::int64_t total = closest_total(instance, reach.least_lots, reach.most_lots, range);
    return distance_to(static_cast<double>(total * instance.lot_mass), range);
  }
  if (reach.least_mass > range.high) {
    return reach.least_mass - range.high;
  }
  if (reach.most_mass < range.low) {
    return range.low - reach.most_mass;
  }
  return 0.0;
}

struct free_reach {
  double most_mass = 0.0;
  std::int64_t most_lots = 0;
  double least_one_lot = std::numeric_limits<double>::infinity();
};

free_reach reach_of_free(const limits_instance& instance, const std::vector<std::int32_t>& free) {
  free_reach reach;
  for (const std::int32_t j : free) {
    reach.most_mass += pile_mass(instance, j, most_take(instance, j));
    reach.most_lots += most_take(instance, j);
    reach.least_one_lot = std::min(reach.least_one_lot, pile_mass(instance, j, 1));
  }
  return reach;
}

// The reach of the free piles with the chosen ones; false when the plan gives no lot.
bool reach_of(const limits_instance& instance, const std::vector<std::int32_t>& chosen,
              const free_reach& free, plan_reach& reach) {
  reach = plan_reach{};
  for (const std::int32_t j : chosen) {
    reach.least_mass += pile_mass(instance, j, least_take(instance, j));
    reach.most_mass += pile_mass(instance, j, most_take(instance, j));
    reach.least_lots += least_take(instance, j);
    reach.most_lots += most_take(instance, j);
  }
  reach.most_mass += free.most_mass;
  reach.most_lots += free.most_lots;
  if (chosen.empty()) {
    if (free.most_lots == 0) {
      return false;
    }
    reach.least_mass = free.least_one_lot;
    reach.least_lots = 1;
  }
  return true;
}

// Which piles with a least take above one lot the start uses: of every subset, one whose reach
// is the closest to the range, drawn evenly among the closest; past limits_start_exact_piles of
// them, those that fit under the range's top in a drawn order.
start_plan draw_plan(const limits_instance& instance, const mass_range& range) {
  start_plan plan;
  std::vector<std::int32_t> restricted;
  for (const std::int32_t j : usable_piles(instance)) {
    (least_take(instance, j) > 1 ? restricted : plan.free).push_back(j);
  }
  const free_reach free = reach_of_free(instance, plan.free);
  if (restricted.size() > static_cast<std::size_t>(limits_start_exact_piles)) {
    shuffle(restricted);
    double mass = 0.0;
    for (const std::int32_t j : restricted) {
      const double least = pile_mass(instance, j, least_take(instance, j));
      if (mass + least <= range.high) {
        plan.chosen.push_back(j);
        mass += least;
      }
    }
    return plan;
  }
  const std::uint32_t subsets = 1U << restricted.size();
  double best_distance = std::numeric_limits<double>::infinity();
  std::int32_t ties = 0;
  std::vector<std::int32_t> chosen;
  plan_reach reach;
  for (std::uint32_t subset = 0; subset < subsets; ++subset) {
    chosen.clear();
    for (std::size_t k = 0; k < restricted.size(); ++k) {
      if ((subset >> k) & 1U) {
        chosen.push_back(restricted[k]);
      }
    }
    if (!reach_of(instance, chosen, free, reach)) {
      continue;
    }
    const double distance = reach_distance(instance, reach, range);
    if (distance < best_distance) {
      best_distance = distance;
      ties = 1;
      plan.chosen = chosen;
    } else if (distance == best_distance) {
      ++ties;
      if (random_below(ties) == 0) {
        plan.chosen = chosen;
      }
    }
  }
  return plan;
}

// Spreads `extra` lots over the piles, each taking at most its room, in a drawn order: each pile
// a drawn count that leaves no more than the later piles can take.
void spread_lots(std::vector<std::int32_t> piles, const std::vector<std::int64_t>& room,
                 std::int64_t extra, std::span<std::int64_t> blend) {
  shuffle(piles);
  std::int64_t room_left = 0;
  for (const std::int32_t j : piles) {
    room_left += room[static_cast<std::size_t>(j)];
  }
  for (const std::int32_t j : piles) {
    const std::int64_t own = room[static_cast<std::size_t>(j)];
    room_left -= own;
    const std::int64_t fewest = std::max<std::int64_t>(0, extra - room_left);
    const std::int64_t most = std::min(own, extra);
    const std::int64_t lots = fewest <= most ? draw_between(fewest, most) : most;
    blend[static_cast<std::size_t>(j)] += lots;
    extra -= lots;
  }
}

// The same for a dry basis, aiming at `mass` t: each pile a drawn count of lots that neither
// passes the mass nor leaves more than the later piles can give, as near as whole lots allow.
void spread_mass(const limits_instance& instance, std::vector<std::int32_t> piles,
                 const std::vector<std::int64_t>& room, double mass,
                 std::span<std::int64_t> blend) {
  shuffle(piles);
  double room_left = 0.0;
  for (const std::int32_t j : piles) {
    room_left += pile_mass(instance, j, room[static_cast<std::size_t>(j)]);
  }
  for (const std::int32_t j : piles) {
    const std::int64_t own = room[static_cast<std::size_t>(j)];
    room_left -= pile_mass(instance, j, own);
    const double lot = pile_mass(instance, j, 1);
    if (own == 0 || !(lot > 0.0) || mass <= 0.0) {
      continue;
    }
    const auto fewest = static_cast<std::int64_t>(
        std::clamp(std::ceil((mass - room_left) / lot), 0.0, static_cast<double>(own)));
    const auto most = static_cast<std::int64_t>(
        std::clamp(std::floor(mass / lot), 0.0, static_cast<double>(own)));
    const std::int64_t lots = fewest <= most ? draw_between(fewest, most) : fewest;
    blend[static_cast<std::size_t>(j)] += lots;
    mass -= pile_mass(instance, j, lots);
  }
}

// The lots pile `pile` holds after one step up or down by its rules from `lots`: 0 goes to the
// least take and the least take down to 0; -1 when the rules allow no such step. `holders` is
// how many piles of the blend hold lots: the last one never empties.
struct pile_rule {
  std::int64_t least;
  std::int64_t most;
};

std::int64_t stepped(const pile_rule& rule, std::int64_t lots, bool up, std::int32_t holders) {
  if (up) {
    if (lots == 0) {
      return rule.least <= rule.most ? rule.least : -1;
    }
    return lots < rule.most ? lots + 1 : -1;
  }
  if (lots == 0) {
    return -1;
  }
  if (lots == rule.least) {
    return holders > 1 ? 0 : -1;
  }
  return lots - 1;
}

std::vector<pile_rule> rules_of(const limits_instance& instance) {
  std::vector<pile_rule> rules;
  rules.reserve(static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    rules.push_back({least_take(instance, j), most_take(instance, j)});
  }
  return rules;
}

std::int32_t holders_of(std::span<const std::int64_t> blend) {
  return static_cast<std::int32_t>(
      std::count_if(blend.begin(), blend.end(), [](std::int64_t lots) { return lots > 0; }));
}

// Single steps by the rules while one brings the mass strictly closer to the range, the
// closest first: what whole lots leave of the aim after the spread.
void settle_mass(const limits_instance& instance, const mass_range& range,
                 std::span<std::int64_t> blend) {
  const std::vector<pile_rule> rules = rules_of(instance);
  for (;;) {
    const std::int32_t holders = holders_of(blend);
    const double mass = blend_mass(instance, blend);
    double best_distance = distance_to(mass, range);
    std::int32_t best_pile = -1;
    std::int64_t best_lots = 0;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      const std::int64_t lots = blend[static_cast<std::size_t>(j)];
      for (const bool up : {true, false}) {
        const std::int64_t after = stepped(rules[static_cast<std::size_t>(j)], lots, up, holders);
        if (after < 0) {
          continue;
        }
        const double moved = mass - pile_mass(instance, j, lots) + pile_mass(instance, j, after);
        const double distance = distance_to(moved, range);
        if (distance < best_distance) {
          best_distance = distance;
          best_pile = j;
          best_lots = after;
        }
      }
    }
    if (best_pile < 0) {
      return;
    }
    blend[static_cast<std::size_t>(best_pile)] = best_lots;
  }
}

// ---- The energy and the acceptance ---------------------------------------------------------

// Whether a move that raises the energy by `delta` (> 0) is taken at `temperature`: the
// Metropolis rule, exp(-delta / T) strictly above a draw of uniform_between(0, 1).
bool metropolis_accepts(double delta, double temperature) {
  const double u = uniform_value(0.0f, 1.0f, draw_uniform_step());
  return std::exp(-delta / temperature) > u;
}

// ---- The moves -----------------------------------------------------------------------------

// The current blend and its moves by the piles' rules: a one-lot step, a direction then a pile
// drawn as the editions draw theirs, or a transfer of one lot from a pile to another (each side
// a step by its rules), drawn at even odds. A transfer keeps the wet mass, so the search can
// walk along the mass window and along a limit without passing the blends between. A draw the
// rules refuse is drawn again.
class limits_walk {
 public:
  limits_walk(const limits_instance& instance, std::span<std::int64_t> blend)
      : rules_(rules_of(instance)),
        movable_(usable_piles(instance)),
        piles_(bound_of(static_cast<std::int32_t>(movable_.size()))),
        blend_(blend),
        holders_(holders_of(blend)) {}

  // Whether any step is allowed; then one is from every blend within the rules: a pile at 0
  // can rise, a pile above its least can fall, and a pile at its least falls to 0 unless it is
  // the only one holding lots, when another can rise (or, alone, it can rise). A refused
  // transfer is drawn again as either kind, so the steps alone decide.
  bool can_move() const {
    if (movable_.size() >= 2) {
      return true;
    }
    if (movable_.empty()) {
      return false;
    }
    const pile_rule& rule = rules_[static_cast<std::size_t>(movable_[0])];
    return rule.least < rule.most;
  }

  // The piles a move changed and what they held; `second` is -1 for a one-lot step.
  struct step {
    std::int32_t pile;
    std::int64_t old_lots;
    std::int32_t second = -1;
    std::int64_t second_old_lots = 0;
  };

  step take_step() {
    for (;;) {
      const bool transfer = random_below(2) == 1;
      if (transfer) {
        const std::int32_t to = movable_[static_cast<std::size_t>(random_below(piles_))];
        const std::int32_t from = movable_[static_cast<std::size_t>(random_below(piles_))];
        if (to == from) {
          continue;
        }
        const auto up = static_cast<std::size_t>(to);
        const auto down = static_cast<std::size_t>(from);
        const std::int64_t up_lots = blend_[up];
        const std::int64_t raised = stepped(rules_[up], up_lots, true, holders_);
        if (raised < 0) {
          continue;
        }
        const std::int64_t down_lots = blend_[down];
        const std::int32_t holders = holders_ + static_cast<std::int32_t>(up_lots == 0);
        const std::int64_t lowered = stepped(rules_[down], down_lots, false, holders);
        if (lowered < 0) {
          continue;
        }
        set(up, raised);
        set(down, lowered);
        return {to, up_lots, from, down_lots};
      }
      const bool up = random_below(2) == 1;
      const std::int32_t pile = movable_[static_cast<std::size_t>(random_below(piles_))];
      const auto index = static_cast<std::size_t>(pile);
      const std::int64_t lots = blend_[index];
      const std::int64_t after = stepped(rules_[index], lots, up, holders_);
      if (after >= 0) {
        set(index, after);
        return {pile, lots};
      }
    }
  }

  void undo(const step& move) {
    if (move.second >= 0) {
      set(static_cast<std::size_t>(move.second), move.second_old_lots);
    }
    set(static_cast<std::size_t>(move.pile), move.old_lots);
  }

  std::span<const std::int64_t> blend() const { return blend_; }

 private:
  void set(std::size_t index, std::int64_t lots) {
    holders_ += static_cast<std::int32_t>(lots > 0) - static_cast<std::int32_t>(blend_[index] > 0);
    blend_[index] = lots;
  }

  std::vector<pile_rule> rules_;
  std::vector<std::int32_t> movable_;
  draw_bound piles_;
  std::span<std::int64_t> blend_;
  std::int32_t holders_;
};

// The best blend by the model's order, apart from the current one: every blend the search
// scores is weighed, so a compliant blend the search sees is never lost to an energy that
// ranks it a hair above a non-compliant one.
class best_keeper {
 public:
  best_keeper(std::span<const std::int64_t> blend, const limits_score& score,
              const limits_hooks& hooks)
      : blend_(blend.begin(), blend.end()), score_(score), hooks_(hooks) {}

  void weigh(std::span<const std::int64_t> blend, const limits_score& score) {
    if (better(score, score_)) {
      std::copy(blend.begin(), blend.end(), blend_.begin());
      score_ = score;
      if (hooks_.new_best) {
        hooks_.new_best(score_);
      }
    }
  }

  const std::vector<std::int64_t>& blend() const { return blend_; }
  const limits_score& score() const { return score_; }

 private:
  std::vector<std::int64_t> blend_;
  limits_score score_;
  const limits_hooks& hooks_;
};

// What the trials share: the instance, its energy, the scratch of the evaluation and the tally.
struct limits_scorer {
  const limits_instance& instance;
  limits_energy energy;
  std::vector<double> scratch;
  search_tally& tally;

  limits_score score(std::span<const std::int64_t> blend) {
    ++tally.evaluations;
    return score_limits(instance, blend, scratch);
  }
};

// The price of the violation at the start, from probe_trials steps from it, each scored and
// undone: the mean objective change of the steps over the mean violation change of those that
// change it, so that at the first level a step's miss weighs about what its objective does.
// The temperature is then the mean of those steps' energy rises at that price, over
// -ln(acceptance_ratio): the temperature at which such a rise is taken at that ratio.
struct start_estimate {
  double temperature;
  double violation_price;
};

start_estimate estimate_start(limits_walk& walk, limits_scorer& scorer, best_keeper& best,
                              const limits_score& start, const search_settings& settings) {
  const auto fallback = static_cast<double>(settings.start_temperature);
  const double fallback_price = 1.0 / limits_energy::violation_resolution;
  if (settings.probe_trials <= 0 || !walk.can_move()) {
    return {fallback, fallback_price};
  }
  std::vector<limits_score> probes;
  probes.reserve(static_cast<std::size_t>(settings.probe_trials));
  for (std::int32_t trial = 0; trial < settings.probe_trials; ++trial) {
    const limits_walk::step move = walk.take_step();
    probes.push_back(scorer.score(walk.blend()));
    best.weigh(walk.blend(), probes.back());
    walk.undo(move);
  }
  scorer.tally.trials += settings.probe_trials;
  double objective_change = 0.0;
  double violation_change = 0.0;
  std::int64_t violating = 0;
  for (const limits_score& probe : probes) {
    objective_change += std::fabs(probe.objective - start.objective);
    const double change = std::fabs(probe.violation - start.violation);
    if (change > 0.0) {
      violation_change += change;
      ++violating;
    }
  }
  scorer.energy.violation_price = fallback_price;
  // No probe near a limit: a miss is taken as a thousandth of the limit, what a limit stated
  // to three or four digits reads.
  const double miss = violating > 0 ? violation_change / static_cast<double>(violating)
                                    : limits_energy::nominal_miss;
  if (objective_change > 0.0) {
    const double price = objective_change / static_cast<double>(probes.size()) /
                         scorer.energy.objective_scale / miss;
    if (std::isfinite(price) && price > 0.0) {
      scorer.energy.violation_price = price;
    }
  }
  const double start_energy = scorer.energy.of(start);
  double rises = 0.0;
  std::int64_t rising = 0;
  for (const limits_score& probe : probes) {
    const double delta = scorer.energy.of(probe) - start_energy;
    if (delta > 0.0) {
      rises += delta;
      ++rising;
    }
  }
  if (rising == 0) {
    return {fallback, scorer.energy.violation_price};
  }
  // A ratio of 1, which no finite temperature meets, is taken as the largest float below 1.
  const float ratio = std::min(settings.acceptance_ratio, std::nextafter(1.0f, 0.0f));
  const double temperature =
      rises / static_cast<double>(rising) / -std::log(static_cast<double>(ratio));
  return {std::min(temperature, static_cast<double>(std::numeric_limits<float>::max())),
          scorer.energy.violation_price};
}

// One level: trials_per_temperature steps, each kept when it lowers the energy (or keeps it)
// and otherwise by the Metropolis rule. The energy is always that of a blend's own score at
// the level's price, never a sum of deltas.
void run_level(limits_walk& walk, limits_scorer& scorer, best_keeper& best, limits_score& current,
               double temperature, const search_settings& settings, const limits_hooks& hooks) {
  double energy = scorer.energy.of(current);
  for (std::int32_t trial = 0; trial < settings.trials_per_temperature; ++trial) {
    const limits_walk::step move = walk.take_step();
    const limits_score score = scorer.score(walk.blend());
    best.weigh(walk.blend(), score);
    const double after = scorer.energy.of(score);
    const double delta = after - energy;
    if (delta > 0.0 && !metropolis_accepts(delta, temperature)) {
      walk.undo(move);
      continue;
    }
    energy = after;
    current = score;
    if (hooks.moved) {
      hooks.moved(walk.blend());
    }
  }
  scorer.tally.trials += std::max(settings.trials_per_temperature, 0);
}

// The descent that ends a run, from the best blend: every one-lot step and every transfer of a
// lot between two piles, by the rules, in pile order; a move is kept when the model's order
// puts it before the blend, and the passes go on until one keeps none. The annealing's last
// levels leave the best near a local optimum; this makes it one, with no draw. It takes at
// most `most_trials` trials: a move is a lot, and on piles of 10^9 lots a best the levels left
// far from the optimum would otherwise take a walk of as many passes; stopped there, the best
// is the best found.
void descend(const limits_instance& instance, limits_scorer& scorer, best_keeper& best,
             std::int64_t most_trials) {
  const std::vector<pile_rule> rules = rules_of(instance);
  const std::vector<std::int32_t> movable = usable_piles(instance);
  std::vector<std::int64_t> blend = best.blend();
  limits_score score = best.score();
  std::int64_t trials = 0;
  const auto keep_if_better = [&](std::span<const std::int64_t> trial) {
    if (trials == most_trials) {
      return false;
    }
    ++trials;
    const limits_score trial_score = scorer.score(trial);
    ++scorer.tally.trials;
    if (!better(trial_score, score)) {
      return false;
    }
    score = trial_score;
    best.weigh(trial, trial_score);
    return true;
  };
  for (bool kept = true; kept && trials < most_trials;) {
    kept = false;
    for (const std::int32_t j : movable) {
      const auto index = static_cast<std::size_t>(j);
      for (const bool up : {true, false}) {
        const std::int64_t lots = blend[index];
        const std::int64_t after = stepped(rules[index], lots, up, holders_of(blend));
        if (after < 0) {
          continue;
        }
        blend[index] = after;
        if (keep_if_better(blend)) {
          kept = true;
        } else {
          blend[index] = lots;
        }
      }
    }
    for (const std::int32_t to : movable) {
      for (const std::int32_t from : movable) {
        const auto up = static_cast<std::size_t>(to);
        const auto down = static_cast<std::size_t>(from);
        if (to == from) {
          continue;
        }
        const std::int64_t up_lots = blend[up];
        // A step up never empties a pile: it needs no count of the holders.
        const std::int64_t raised = stepped(rules[up], up_lots, true, 0);
        const std::int64_t down_lots = blend[down];
        const std::int64_t lowered =
            stepped(rules[down], down_lots, false, holders_of(blend) + (up_lots == 0 ? 1 : 0));
        if (raised < 0 || lowered < 0) {
          continue;
        }
        blend[up] = raised;
        blend[down] = lowered;
        if (keep_if_better(blend)) {
          kept = true;
        } else {
          blend[up] = up_lots;
          blend[down] = down_lots;
        }
      }
    }
  }
}

}  // namespace

void limits_random_start(const limits_instance& instance, std::uint32_t seed,
                         std::span<std::int64_t> blend) {
  if (usable_piles(instance).empty()) {
    throw std::invalid_argument(
        "limits_random_start: nenhuma pilha pode dar lotes (minimo acima do maximo em todas)");
  }
  seed_generator(seed);
  blend = blend.first(static_cast<std::size_t>(instance.pile_count));
  std::fill(blend.begin(), blend.end(), 0);
  const mass_range range = start_range(instance);
  const start_plan plan = draw_plan(instance, range);

  std::vector<std::int64_t> room(static_cast<std::size_t>(instance.pile_count), 0);
  std::vector<std::int32_t> giving = plan.free;
  std::int64_t base_lots = 0;
  for (const std::int32_t j : plan.chosen) {
    blend[static_cast<std::size_t>(j)] = least_take(instance, j);
    room[static_cast<std::size_t>(j)] = most_take(instance, j) - least_take(instance, j);
    base_lots += least_take(instance, j);
    giving.push_back(j);
  }
  for (const std::int32_t j : plan.free) {
    room[static_cast<std::size_t>(j)] = most_take(instance, j);
  }
  const free_reach free = reach_of_free(instance, plan.free);
  plan_reach reach;
  if (!reach_of(instance, plan.chosen, free, reach)) {
    // Only when past the exact count no piles were chosen and no free pile gives: the settling
    // below then adds the nearest least take.
    reach = plan_reach{};
  }

  if (lot_granular(instance)) {
    std::int64_t total = reach.least_lots;
    if (reach.most_lots > 0) {
      const auto lot = static_cast<double>(instance.lot_mass);
      const auto inside_low = static_cast<std::int64_t>(
          std::max(std::ceil(range.low / lot), static_cast<double>(reach.least_lots)));
      const auto inside_high = static_cast<std::int64_t>(
          std::min(std::floor(range.high / lot), static_cast<double>(reach.most_lots)));
      total = inside_low <= inside_high
                  ? draw_between(inside_low, inside_high)
                  : closest_total(instance, reach.least_lots, reach.most_lots, range);
    }
    spread_lots(giving, room, std::max<std::int64_t>(total - base_lots, 0), blend);
  } else {
    double aim =
        std::clamp(range.low, reach.least_mass, std::max(reach.least_mass, reach.most_mass));
    const double top = std::min(range.high, reach.most_mass);
    if (top > aim) {
      aim += (top - aim) * uniform_between(0.0f, 1.0f);
    }
    double base_mass = 0.0;
    for (const std::int32_t j : plan.chosen) {
      base_mass += pile_mass(instance, j, least_take(instance, j));
    }
    spread_mass(instance, giving, room, aim - base_mass, blend);
  }
  if (holders_of(blend) == 0) {
    // The spread gave nothing (an aim below one lot): the settling starts from the smallest
    // pile's least take, which it may change for a closer one.
    std::int32_t smallest = -1;
    double smallest_mass = std::numeric_limits<double>::infinity();
    for (const std::int32_t j : usable_piles(instance)) {
      const double mass = pile_mass(instance, j, least_take(instance, j));
      if (mass < smallest_mass) {
        smallest_mass = mass;
        smallest = j;
      }
    }
    blend[static_cast<std::size_t>(smallest)] = least_take(instance, smallest);
  }
  settle_mass(instance, range, blend);
}

limits_energy limits_energy_of(const limits_instance& instance) {
  const std::vector<std::int32_t> piles = usable_piles(instance);
  double wet_stock = 0.0;
  double dry_stock = 0.0;
  double cost_bound = 0.0;
  for (const std::int32_t j : piles) {
    const std::int64_t most = most_take(instance, j);
    const auto wet = static_cast<double>(most * instance.lot_mass);
    wet_stock += wet;
    dry_stock +=
        instance.moisture ? wet * (100.0 - instance.grade(j, *instance.moisture)) / 100.0 : wet;
    cost_bound +=
        std::fabs(instance.cost[static_cast<std::size_t>(j)]) * pile_mass(instance, j, most);
  }
  double scale = 0.0;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(i)];
    if (!parameter.target) {
      continue;
    }
    double farthest = 0.0;
    for (const std::int32_t j : piles) {
      farthest = std::max(farthest, std::fabs(instance.grade(j, i) - *parameter.target));
    }
    const bool dry = instance.moisture && *instance.moisture != i;
    scale += std::fabs(parameter.weight) * farthest * (dry ? dry_stock : wet_stock) * 0.01;
  }
  const double basis_stock = instance.basis == mass_basis::dry ? dry_stock : wet_stock;
  scale += std::fabs(instance.demand_weight) *
           std::max(static_cast<double>(instance.requested_quantity), basis_stock);
  scale += cost_bound;
  limits_energy energy;
  if (std::isfinite(scale) && scale > 0.0) {
    energy.objective_scale = scale;
  }
  return energy;
}

std::optional<std::string> limits_settings_refusal(const search_settings& settings) {
  if (!(settings.acceptance_ratio > 0.0f && settings.acceptance_ratio <= 1.0f)) {
    return "run_limits_seeded: a razao de aceitacao deve ser > 0 e <= 1";
  }
  // A start that is a positive normal float makes the cooling's check below refuse every final
  // temperature under the least normal float, whatever the estimate finds.
  if (!(settings.start_temperature >= std::numeric_limits<float>::min()) ||
      std::isinf(settings.start_temperature)) {
    return "run_limits_seeded: a temperatura de partida deve ser um float normal positivo e "
           "finito";
  }
  return cooling_refusal(settings.start_temperature, settings.final_temperature,
                         settings.cooling_factor);
}

limits_run run_limits_seeded(const limits_instance& instance, const search_settings& settings,
                             std::uint32_t seed, const limits_hooks& hooks) {
  if (const auto refused = limits_settings_refusal(settings)) {
    throw std::invalid_argument(*refused);
  }
  limits_run run;
  run.seed = seed;
  run.start.resize(static_cast<std::size_t>(instance.pile_count));
  limits_random_start(instance, seed, run.start);

  limits_scorer scorer{instance, limits_energy_of(instance), {}, run.tally};
  run.start_score = scorer.score(run.start);
  std::vector<std::int64_t> current = run.start;
  limits_walk walk(instance, current);
  best_keeper best(current, run.start_score, hooks);
  limits_score current_score = run.start_score;

  const start_estimate estimate = estimate_start(walk, scorer, best, run.start_score, settings);
  run.initial_temperature = estimate.temperature;
  // Never refused after the check above (see limits_settings_refusal); kept so that the levels
  // below can never run without end.
  if (const auto refused = cooling_refusal(static_cast<float>(run.initial_temperature),
                                           settings.final_temperature, settings.cooling_factor)) {
    throw std::invalid_argument(*refused);
  }
  if (walk.can_move()) {
    const auto final_temperature = static_cast<double>(settings.final_temperature);
    const auto cooling = static_cast<double>(settings.cooling_factor);
    for (double temperature = run.initial_temperature; temperature > final_temperature;
         temperature *= cooling) {
      // The price grows as the temperature falls: a miss weighs about what a step's objective
      // does at the first level, and T0 / T times that at a level of temperature T.
      scorer.energy.violation_price =
          estimate.violation_price * (run.initial_temperature / temperature);
      run_level(walk, scorer, best, current_score, temperature, settings, hooks);
      if (hooks.level_done) {
        hooks.level_done(temperature, walk.blend(), best.blend());
      }
    }
  }
  if (walk.can_move()) {
    // The descent takes no more trials than the probes and the levels did: a run at most
    // doubles, whatever the piles' lots.
    descend(instance, scorer, best, std::max<std::int64_t>(run.tally.trials, 1));
  }
  run.best = best.blend();
  run.best_score = best.score();
  return run;
}

search_settings limits_default_search(const limits_instance& instance) {
  const std::vector<std::int32_t> piles = usable_piles(instance);
  const auto movable = static_cast<std::int64_t>(piles.size());
  std::int64_t lots = 0;
  for (const std::int32_t j : piles) {
    lots += most_take(instance, j);
  }
  constexpr std::int64_t most_trials = 1'000'000;
  const double final_temperature =
      std::max(0.001 / static_cast<double>(std::max<std::int64_t>(lots, 1)),
               static_cast<double>(std::numeric_limits<float>::min()));
  return search_settings{
      .probe_trials =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(10 * movable, 100, most_trials)),
      .start_temperature = 1.0f,
      .heating_factor = 2.0f,
      .acceptance_ratio = 0.9f,
      .trials_per_temperature =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(100 * movable, 200, most_trials)),
      .final_temperature = static_cast<float>(final_temperature),
      .cooling_factor = 0.95f,
  };
}

}  // namespace tolvane
