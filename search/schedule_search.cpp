/*
 * Anneals a plan for all periods at once: it builds a start from a seed, probes random moves to
 * set the price of the violation and the first temperature, cools level by level, then descends
 * from the best plan. The annealing and the descent both work on a schedule_state, which holds the
 * plan with its stocks, grades and scores and updates them move by move. A move goes through
 * allowed(), then apply(), and is either kept or put back by undo() before the next apply(). Where
 * the ordinary fill leaves a period no usable pile, the start is built again with lots reserved
 * for every period.
 */
#include "search/schedule_search.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace tolvane {
namespace {

// One change of a move: `lots` more (or fewer) lots of `pile` in `period`.
struct change {
  std::size_t period = 0;
  std::size_t pile = 0;
  std::int64_t lots = 0;
};

// A plan with everything the moves need to be judged without evaluating the whole schedule:
// the stock of every pile in every period, the grades each period's piles hold, each period's
// score and averages, and the totals formed as evaluate_schedule forms them.
class schedule_state {
 public:
  // Keeps a reference to the schedule, so the instance must outlive the state. The order of the
  // steps matters: the stocks come first, the period instances are built from them, and the totals
  // need every period's score and averages.
  schedule_state(const schedule_instance& schedule, schedule_plan plan)
      : schedule_(schedule),
        piles_(static_cast<std::size_t>(schedule.piles.pile_count)),
        parameters_(static_cast<std::size_t>(schedule.piles.parameter_count)),
        periods_(static_cast<std::size_t>(schedule.period_count())),
        plan_(std::move(plan)) {
    added_.assign(periods_ * piles_, -1);
    last_addition_.assign(piles_, -1);
    for (std::size_t a = 0; a < schedule.additions.size(); ++a) {
      const schedule_addition& addition = schedule.additions[a];
      const auto t = static_cast<std::size_t>(addition.period);
      const auto j = static_cast<std::size_t>(addition.pile);
      added_[t * piles_ + j] = static_cast<std::int64_t>(a);
      // The maximum makes the order of the additions irrelevant here. A pile with additions in
      // periods 2 and 5 ends with 5, and regrade() then skips changes made in period 5 or later.
      last_addition_[j] = std::max<std::int64_t>(last_addition_[j], addition.period);
    }
    const schedule_stocks stocks = stocks_of(schedule, plan_);
    available_ = stocks.available;
    left_ = stocks.left;
    for (std::size_t t = 0; t < periods_; ++t) {
      instances_.push_back(
          period_instance(schedule, static_cast<std::int32_t>(t),
                          std::span<const double>(stocks.grades)
                              .subspan(t * piles_ * parameters_, piles_ * parameters_),
                          std::span<const std::int64_t>(available_).subspan(t * piles_, piles_)));
    }
    scores_.resize(periods_);
    averages_.resize(periods_ * parameters_);
    used_.assign(periods_, 0);
    for (std::size_t t = 0; t < periods_; ++t) {
      rescore(t);
      for (std::size_t j = 0; j < piles_; ++j) {
        // allowed() reads this count to refuse emptying a period; move_lots() keeps it current
        // whenever a take leaves or reaches 0.
        used_[t] += plan_[t * piles_ + j] != 0 ? 1 : 0;
      }
    }
    total_ = totals();
  }

  const schedule_plan& plan() const { return plan_; }
  const limits_score& score() const { return total_; }
  std::size_t periods() const { return periods_; }
  std::size_t piles() const { return piles_; }
  std::int64_t lots(std::size_t t, std::size_t j) const { return plan_[t * piles_ + j]; }
  std::int64_t least(std::size_t j) const {
    return least_take(schedule_.piles, static_cast<std::int32_t>(j));
  }

  // The lots a step from `lots` takes: one, or the jump between 0 and the least take.
  std::int64_t step_up(std::size_t j, std::int64_t lots) const { return lots == 0 ? least(j) : 1; }
  // With a least take of 3 the steps down run 5, 4, 3, 0 and the steps up 0, 3, 4, 5, so neither
  // lands on 1 or 2, which allowed() would refuse.
  std::int64_t step_down(std::size_t j, std::int64_t lots) const {
    return lots == least(j) ? -lots : -1;
  }

  // Whether the changes (on at most two piles) keep every take within its rules, its rate and
  // its stock, and every period with lots.
  bool allowed(std::span<const change> changes) const {
    // Each take is judged as if all the changes were made. If a pile has 10 lots available in
    // period 4 and gives 8 there, shifting 3 of them back to period 1 leaves 7 available and a
    // take of 5.
    for (const change& c : changes) {
      std::int64_t lots = plan_[c.period * piles_ + c.pile];
      std::int64_t available = available_[c.period * piles_ + c.pile];
      for (const change& d : changes) {
        if (d.pile == c.pile) {
          if (d.period == c.period) {
            lots += d.lots;
          } else if (d.period < c.period) {
            available -= d.lots;
          }
        }
      }
      if (lots < 0 ||
          (lots != 0 &&
           (lots < least(c.pile) ||
            lots > period_most(schedule_, static_cast<std::int32_t>(c.pile), available)))) {
        return false;
      }
      // Emptying the only pile a period takes from passes only when the same move starts another
      // pile there from 0. A transfer to an idle pile can do this; a lone step down to 0 cannot.
      if (lots == 0 && plan_[c.period * piles_ + c.pile] != 0 && used_[c.period] == 1) {
        bool refilled = false;
        for (const change& d : changes) {
          refilled = refilled || (d.period == c.period && d.pile != c.pile && d.lots > 0 &&
                                  plan_[d.period * piles_ + d.pile] == 0);
        }
        if (!refilled) {
          return false;
        }
      }
    }
    // The stock left in every later period stays at 0 or more.
    for (const change& c : changes) {
      std::size_t first = periods_;
      for (const change& d : changes) {
        if (d.pile == c.pile) {
          first = std::min(first, d.period);
        }
      }
      if (first != c.period) {
        continue;  // the pile's first change checks it
      }
      // A larger take also lowers the stock of later periods whose own takes do not change, so all
      // of them are checked. Taking 2 more lots in period 1 and 2 fewer in period 4 gives `taken`
      // 2 for periods 1 to 3 and 0 from period 4 on, so only the first three must have 2 lots
      // left.
      for (std::size_t s = first; s < periods_; ++s) {
        std::int64_t taken = 0;
        for (const change& d : changes) {
          if (d.pile == c.pile && d.period <= s) {
            taken += d.lots;
          }
        }
        if (taken > 0 && left_[s * piles_ + c.pile] < taken) {
          return false;
        }
      }
    }
    return true;
  }

  // Applies allowed changes, keeping what undo() needs to put them back.
  void apply(std::span<const change> changes) {
    // Only one move can be undone: clearing the saved data here makes the previous move permanent.
    saved_.clear();
    saved_pile_grades_.clear();
    touched_.clear();
    applied_.assign(changes.begin(), changes.end());
    saved_total_ = total_;
    // All lots move before any grade is worked out, because regrade() reads left_, which must
    // already show both changes of a shift.
    for (const change& c : changes) {
      move_lots(c);
      touch(c.period);
    }
    for (const change& c : changes) {
      regrade(c.pile, c.period);
    }
    // regrade() can add later periods to touched_, so scoring waits for it. Each old score and its
    // averages are copied just before rescore() overwrites them.
    for (const std::size_t t : touched_) {
      saved_.push_back(
          {t, scores_[t],
           std::vector<double>(
               averages_.begin() + static_cast<std::ptrdiff_t>(t * parameters_),
               averages_.begin() + static_cast<std::ptrdiff_t>((t + 1) * parameters_))});
      rescore(t);
    }
    total_ = totals();
  }

  void undo() {
    // Lots, stocks and counts are integers, so opposite moves restore them exactly. Grades, scores
    // and averages are floating point and come back from copies, bit for bit and without scoring
    // again. Call this at most once after each apply().
    for (auto c = applied_.rbegin(); c != applied_.rend(); ++c) {
      move_lots({c->period, c->pile, -c->lots});
    }
    for (const saved_pile& pile : saved_pile_grades_) {
      for (std::size_t t = 0; t < periods_; ++t) {
        std::copy_n(
            pile.grades.begin() + static_cast<std::ptrdiff_t>(t * parameters_), parameters_,
            instances_[t].quality.begin() + static_cast<std::ptrdiff_t>(pile.pile * parameters_));
      }
    }
    for (const saved_period& period : saved_) {
      scores_[period.period] = period.score;
      std::copy(period.averages.begin(), period.averages.end(),
                averages_.begin() + static_cast<std::ptrdiff_t>(period.period * parameters_));
    }
    total_ = saved_total_;
  }

 private:
  struct saved_period {
    std::size_t period;
    limits_score score;
    std::vector<double> averages;
  };
  struct saved_pile {
    std::size_t pile;
    std::vector<double> grades;  // periods x parameters
  };

  void touch(std::size_t t) {
    // Each period must be listed once. A second entry would be saved after its rescoring, and
    // undo() would then finish by restoring the new score instead of the old one.
    if (std::find(touched_.begin(), touched_.end(), t) == touched_.end()) {
      touched_.push_back(t);
    }
  }

  void move_lots(const change& c) {
    std::int64_t& lots = plan_[c.period * piles_ + c.pile];
    // The take is tested both before and after the change, so only crossing 0 moves the count:
    // from 0 to 3 adds a pile, from 3 to 4 does not.
    if (lots == 0 && c.lots != 0) {
      ++used_[c.period];
    }
    lots += c.lots;
    if (lots == 0 && c.lots != 0) {
      --used_[c.period];
    }
    // left_ is the stock after a period's take and changes from that period on; available_ is the
    // stock before it and changes only from the next. Two more lots in period 1 lower left_ from
    // period 1 and available_ from period 2.
    for (std::size_t s = c.period; s < periods_; ++s) {
      left_[s * piles_ + c.pile] -= c.lots;
      if (s > c.period) {
        available_[s * piles_ + c.pile] -= c.lots;
      }
    }
  }

  // The grades of pile j from period `from` on, after its stock changed there: only the
  // periods from its next addition on can change, and of those only the ones that take from it
  // are scored again.
  void regrade(std::size_t j, std::size_t from) {
    // With no addition after `from` there is nothing left to mix, and the lots that remain keep
    // their grades whatever their number.
    if (last_addition_[j] <= static_cast<std::int64_t>(from)) {
      return;
    }
    // A shift can bring the same pile here twice. The copy is made on the first call only, since
    // by the second the grades may already have changed.
    if (std::none_of(saved_pile_grades_.begin(), saved_pile_grades_.end(),
                     [&](const saved_pile& pile) { return pile.pile == j; })) {
      saved_pile grades{j, std::vector<double>(periods_ * parameters_)};
      for (std::size_t t = 0; t < periods_; ++t) {
        std::copy_n(instances_[t].quality.begin() + static_cast<std::ptrdiff_t>(j * parameters_),
                    parameters_,
                    grades.grades.begin() + static_cast<std::ptrdiff_t>(t * parameters_));
      }
      saved_pile_grades_.push_back(std::move(grades));
    }
    // Each period starts from the grades of the one before, which this loop has already updated,
    // and an addition is mixed with the stock carried over from that period. When a shift lists
    // its later period first, the second call starts at the earlier one and works out the later
    // grades again.
    for (std::size_t s = from + 1; s < periods_; ++s) {
      const std::span<double> grades =
          std::span<double>(instances_[s].quality).subspan(j * parameters_, parameters_);
      const std::span<const double> before =
          std::span<const double>(instances_[s - 1].quality).subspan(j * parameters_, parameters_);
      const std::int64_t a = added_[s * piles_ + j];
      std::vector<double>& next = mixed_;
      next.assign(before.begin(), before.end());
      if (a >= 0) {
        const schedule_addition& addition = schedule_.additions[static_cast<std::size_t>(a)];
        mix_addition(schedule_.piles, left_[(s - 1) * piles_ + j], next, addition.lots,
                     addition.grades);
      }
      // Equal grades do not end the walk: a later addition may still meet a changed stock and give
      // a different mix.
      if (!std::equal(next.begin(), next.end(), grades.begin())) {
        std::copy(next.begin(), next.end(), grades.begin());
        if (plan_[s * piles_ + j] != 0) {
          touch(s);
        }
      }
    }
  }

  void rescore(std::size_t t) {
    // score_limits leaves the period's averages in scratch_; they are kept because totals()
    // compares neighbouring periods through them.
    scores_[t] = score_limits(
        instances_[t], std::span<const std::int64_t>(plan_).subspan(t * piles_, piles_), scratch_);
    std::copy(scratch_.begin(), scratch_.end(),
              averages_.begin() + static_cast<std::ptrdiff_t>(t * parameters_));
  }

  limits_score totals() const {
    double violation = 0.0;
    double objective = 0.0;
    // The sums are formed afresh in period order instead of being adjusted by differences, so
    // rounding errors do not build up over many moves. The consistency terms pair each period with
    // the one before: 4 periods give 3 terms, a single period none.
    for (std::size_t t = 0; t < periods_; ++t) {
      violation += scores_[t].violation;
      objective += scores_[t].objective;
    }
    double consistency = 0.0;
    for (std::size_t t = 1; t < periods_; ++t) {
      consistency += consistency_term(
          schedule_, std::span<const double>(averages_).subspan((t - 1) * parameters_, parameters_),
          std::span<const double>(averages_).subspan(t * parameters_, parameters_));
    }
    return {violation, objective + consistency};
  }

  const schedule_instance& schedule_;
  std::size_t piles_;
  std::size_t parameters_;
  std::size_t periods_;
  schedule_plan plan_;
  std::vector<std::int64_t> added_;          // [t * piles + j]: the addition's index, or -1
  std::vector<std::int64_t> last_addition_;  // per pile: its last addition's period, or -1
  std::vector<std::int64_t> available_;
  std::vector<std::int64_t> left_;
  std::vector<std::int32_t> used_;  // per period: the piles it takes from
  std::vector<limits_instance> instances_;
  std::vector<limits_score> scores_;
  std::vector<double> averages_;
  limits_score total_;
  std::vector<double> scratch_;
  std::vector<double> mixed_;
  // What undo() puts back.
  std::vector<change> applied_;
  std::vector<std::size_t> touched_;
  std::vector<saved_period> saved_;
  std::vector<saved_pile> saved_pile_grades_;
  limits_score saved_total_;
};

using generator = std::mt19937_64;

std::size_t draw(generator& random, std::size_t count) {
  // `count` must be above 0, since a remainder by 0 is undefined.
  return random() % count;
}

// A random move's changes into `changes` (none when the draw finds no allowed move).
void draw_move(const schedule_state& state, generator& random, std::vector<change>& changes) {
  changes.clear();
  const std::size_t t = draw(random, state.periods());
  const std::size_t j = draw(random, state.piles());
  const std::int64_t lots = state.lots(t, j);
  const std::uint64_t kind = random() % 10;
  // Of the ten equally likely kinds, 0 to 3 make a step, 4 to 6 a transfer and 7 to 9 a shift.
  // With a single period a shift becomes a step, because the draw of another period would take a
  // remainder by 0.
  if (kind < 4 || (kind >= 7 && state.periods() == 1)) {
    const bool up = lots == 0 || (random() & 1U) != 0;
    changes.push_back({t, j, up ? state.step_up(j, lots) : state.step_down(j, lots)});
  } else if (kind < 7) {
    const std::size_t k = draw(random, state.piles());
    if (k == j || lots == 0) {
      return;
    }
    changes.push_back({t, j, state.step_down(j, lots)});
    // The two sides need not balance. If pile j goes from 5 to 4 and an idle pile k has a least
    // take of 3, the period gains 2 lots.
    changes.push_back({t, k, state.step_up(k, state.lots(t, k))});
  } else {
    if (lots == 0) {
      return;
    }
    std::size_t u = draw(random, state.periods() - 1);
    // Steps over t without a second draw: with 5 periods and t = 2, the draws 0, 1, 2, 3 become 0,
    // 1, 3, 4.
    u += u >= t ? 1 : 0;
    const std::int64_t down = state.step_down(j, lots);
    const std::int64_t there = state.lots(u, j);
    // The other period receives what this one gives, raised to the least take when the pile is
    // idle there. Giving 1 lot with a least take of 3 adds 3 there, while giving up a whole take
    // of 3 moves just those 3.
    const std::int64_t up = there == 0 ? std::max(-down, state.least(j)) : -down;
    changes.push_back({t, j, down});
    changes.push_back({u, j, up});
  }
  if (!state.allowed(changes)) {
    changes.clear();
  }
}

double energy(const limits_score& score, double price) {
  return score.violation * price + score.objective;
}

}  // namespace

schedule_search_settings fitted_settings(const schedule_instance& schedule,
                                         schedule_search_settings settings) {
  std::int64_t open = 0;
  for (std::int32_t j = 0; j < schedule.piles.pile_count; ++j) {
    const auto k = static_cast<std::size_t>(j);
    // A pile whose limits lie below its least take cannot be used in any period, so it does not
    // lengthen the search.
    open += std::min(schedule.piles.max_take[k], schedule.max_per_period[k]) >=
                    least_take(schedule.piles, j)
                ? 1
                : 0;
  }
  // Ten usable piles over 12 periods make 120 cells, hence 2400 trials and 240 probes. 100 piles
  // over 52 periods make 5200 cells, and both numbers stop at their caps, 60000 and 5000.
  const std::int64_t cells = std::max<std::int64_t>(open, 1) * schedule.period_count();
  if (settings.trials_per_temperature == 0) {
    settings.trials_per_temperature = std::clamp<std::int64_t>(cells * 20, 2000, 60000);
  }
  if (settings.probe_trials == 0) {
    settings.probe_trials = std::clamp<std::int64_t>(cells * 2, 200, 5000);
  }
  return settings;
}

namespace {

std::string no_lot_message(std::int32_t period) {
  // Periods count from 0 in the code and from 1 in the message, so period 0 is reported as 1.
  return "periodo " + std::to_string(period + 1) +
         ": nenhuma pilha pode dar lotes nele (o estoque acabou, ou as regras deixam todas fora)";
}

// The start for a schedule whose filled start leaves a later period without stock: every
// period first gets the least take of one pile (the smallest least take, then the pile that
// holds most), in period order; then each period in turn is filled towards its request with
// its piles in the order drawn from `seed`, taking only lots that no later period's take
// needs. The lots the first round sets aside never return to an earlier period, so a later
// period keeps its lots. Throws std::invalid_argument when the first round finds a period no
// pile can give lots.
schedule_plan reserving_start(const schedule_instance& schedule, std::uint32_t seed) {
  const limits_instance& piles = schedule.piles;
  const auto pile_count = static_cast<std::size_t>(piles.pile_count);
  const auto periods = static_cast<std::size_t>(schedule.period_count());
  std::vector<std::int64_t> arrived(periods * pile_count, 0);
  for (const schedule_addition& addition : schedule.additions) {
    arrived[static_cast<std::size_t>(addition.period) * pile_count +
            static_cast<std::size_t>(addition.pile)] += addition.lots;
  }
  schedule_plan plan(periods * pile_count, 0);
  // The first round: what each pile holds at each period's start, given the least takes set
  // aside before it.
  std::vector<std::int64_t> held = piles.capacity;
  for (std::size_t t = 0; t < periods; ++t) {
    for (std::size_t j = 0; j < pile_count; ++j) {
      held[j] += arrived[t * pile_count + j];
    }
    std::optional<std::size_t> chosen;
    for (std::size_t j = 0; j < pile_count; ++j) {
      const auto pile = static_cast<std::int32_t>(j);
      const std::int64_t least = least_take(piles, pile);
      if (period_most(schedule, pile, held[j]) < least) {
        continue;
      }
      const auto chosen_least = [&] {
        return least_take(piles, static_cast<std::int32_t>(*chosen));
      };
      if (!chosen || least < chosen_least() ||
          (least == chosen_least() && held[j] > held[*chosen])) {
        chosen = j;
      }
    }
    if (!chosen) {
      throw std::invalid_argument(no_lot_message(static_cast<std::int32_t>(t)));
    }
    const std::int64_t least = least_take(piles, static_cast<std::int32_t>(*chosen));
    plan[t * pile_count + *chosen] = least;
    // The reserved lots leave the stock at once, so the choice for the next period sees only what
    // is still free.
    held[*chosen] -= least;
  }
  // spare[t * pile_count + j]: the least stock pile j keeps after any period from t on, with
  // the least takes alone; the lots the fill takes up to t lower every later period's stock
  // by as many, so period t may take that less the fill's lots so far.
  std::vector<std::int64_t> spare(periods * pile_count, 0);
  held = piles.capacity;
  for (std::size_t t = 0; t < periods; ++t) {
    for (std::size_t j = 0; j < pile_count; ++j) {
      held[j] += arrived[t * pile_count + j] - plan[t * pile_count + j];
      spare[t * pile_count + j] = held[j];
    }
  }
  // Turns each period's leftover into the smallest leftover from there on. Leftovers of 5, 2, 4
  // become 2, 2, 4: period 0 ends with 5 lots, but spending more than 2 would leave period 1
  // short.
  for (std::size_t t = periods; t-- > 1;) {
    for (std::size_t j = 0; j < pile_count; ++j) {
      spare[(t - 1) * pile_count + j] =
          std::min(spare[(t - 1) * pile_count + j], spare[t * pile_count + j]);
    }
  }
  // The stock at each period's start, the fill's lots included.
  std::vector<std::int64_t> filled(pile_count, 0);
  held = piles.capacity;
  generator random(seed);
  std::vector<std::size_t> order(pile_count);
  for (std::size_t j = 0; j < pile_count; ++j) {
    order[j] = j;
  }
  for (std::size_t t = 0; t < periods; ++t) {
    for (std::size_t j = 0; j < pile_count; ++j) {
      held[j] += arrived[t * pile_count + j];
    }
    const auto target = static_cast<double>(schedule.periods[t].requested_quantity);
    std::shuffle(order.begin(), order.end(), random);
    double mass = 0.0;
    for (std::size_t j = 0; j < pile_count; ++j) {
      mass += pile_mass(piles, static_cast<std::int32_t>(j), plan[t * pile_count + j]);
    }
    for (const std::size_t j : order) {
      const auto pile = static_cast<std::int32_t>(j);
      const std::int64_t taken = plan[t * pile_count + j];
      // Two limits apply: what the pile may give in this period beyond its reserved take, and what
      // later reserves can spare. With a spare of 4 and 3 lots already filled, 1 remains.
      const std::int64_t room = std::min(period_most(schedule, pile, held[j]) - taken,
                                         spare[t * pile_count + j] - filled[j]);
      const double per_lot = pile_mass(piles, pile, 1);
      const double need = target - mass;
      if (room <= 0 || need < per_lot * 0.5) {
        continue;
      }
      // Rounds to the nearest lot, so a need of 130 at 50 per lot gives 3 lots and overshoots by
      // 20. Needs below half a lot were skipped above, so the rounded count is at least 1.
      const auto lots = std::min(room, static_cast<std::int64_t>(std::floor(need / per_lot + 0.5)));
      // A pile with a reserved take can grow by any number of lots, but an idle one must reach its
      // least take in one go.
      if (lots <= 0 || (taken == 0 && lots < least_take(piles, pile))) {
        continue;
      }
      plan[t * pile_count + j] += lots;
      filled[j] += lots;
      mass += pile_mass(piles, pile, lots);
    }
    for (std::size_t j = 0; j < pile_count; ++j) {
      held[j] -= plan[t * pile_count + j];
    }
  }
  return plan;
}

}  // namespace

schedule_plan schedule_start(const schedule_instance& schedule, std::uint32_t seed) {
  const limits_instance& piles = schedule.piles;
  const auto pile_count = static_cast<std::size_t>(piles.pile_count);
  generator random(seed);
  schedule_plan plan(static_cast<std::size_t>(schedule.period_count()) * pile_count, 0);
  std::vector<std::int64_t> held = piles.capacity;
  std::vector<std::size_t> order(pile_count);
  for (std::size_t j = 0; j < pile_count; ++j) {
    order[j] = j;
  }
  auto addition = schedule.additions.begin();
  for (std::int32_t t = 0; t < schedule.period_count(); ++t) {
    // The iterator only moves forward, so the additions must be sorted by period. One out of order
    // would stop it, and that addition and those after it would not reach the stock.
    for (; addition != schedule.additions.end() && addition->period == t; ++addition) {
      held[static_cast<std::size_t>(addition->pile)] += addition->lots;
    }
    const schedule_period& period = schedule.periods[static_cast<std::size_t>(t)];
    const auto target = static_cast<double>(period.requested_quantity);
    // The order carries over from the period before and is shuffled again, so it depends on all
    // earlier draws. The standard does not fix how std::shuffle uses the generator, so a seed may
    // give another start with another library.
    std::shuffle(order.begin(), order.end(), random);
    const std::span<std::int64_t> take =
        std::span<std::int64_t>(plan).subspan(static_cast<std::size_t>(t) * pile_count, pile_count);
    double mass = 0.0;
    std::optional<std::size_t> first_usable;
    for (const std::size_t j : order) {
      const auto pile = static_cast<std::int32_t>(j);
      const std::int64_t least = least_take(piles, pile);
      const std::int64_t most = period_most(schedule, pile, held[j]);
      if (most < least) {
        continue;
      }
      // Noted before the need is looked at, so that a period whose request is too small for any
      // pile still has one to fall back on.
      if (!first_usable) {
        first_usable = j;
      }
      const double per_lot = pile_mass(piles, pile, 1);
      const double need = target - mass;
      if (need < per_lot * 0.5) {
        continue;
      }
      const auto lots = std::min(most, static_cast<std::int64_t>(std::floor(need / per_lot + 0.5)));
      if (lots < least) {
        continue;
      }
      take[j] = lots;
      mass += pile_mass(piles, pile, lots);
    }
    // The exact comparison works because `mass` stays at its initial 0.0 until a pile is taken. A
    // request of 10 with 50 per lot in every pile selects none, so the first usable pile gives its
    // least take. With no usable pile, the plan so far is dropped and the reserving start begins
    // again from period 0.
    if (mass == 0.0) {
      if (!first_usable) {
        // The earlier periods' fill may have spent what this one needs.
        return reserving_start(schedule, seed);
      }
      take[*first_usable] = least_take(piles, static_cast<std::int32_t>(*first_usable));
    }
    for (std::size_t j = 0; j < pile_count; ++j) {
      held[j] -= take[j];
    }
  }
  return plan;
}

schedule_run schedule_descent(const schedule_instance& schedule, schedule_plan plan,
                              std::int32_t passes) {
  schedule_state state(schedule, std::move(plan));
  std::vector<change> changes;
  // With 52 periods, 62 piles give 199888 and keep the transfers, while 63 give 206388 and leave
  // them out.
  const bool transfers =
      state.piles() * state.piles() * state.periods() <= 200000;  // a pass of them stays short
  // Returns true with the move kept, or false with the state as it was, so the caller can go on
  // from the current plan either way.
  const auto consider = [&]() {
    if (!state.allowed(changes)) {
      return false;
    }
    const limits_score before = state.score();
    state.apply(changes);
    if (better(state.score(), before)) {
      return true;
    }
    state.undo();
    return false;
  };
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    bool improved = false;
    for (std::size_t t = 0; t < state.periods(); ++t) {
      for (std::size_t j = 0; j < state.piles(); ++j) {
        const std::int64_t lots = state.lots(t, j);
        changes = {{t, j, state.step_up(j, lots)}};
        // consider() must stand on the left: with `improved` first, the short circuit would skip
        // every move after the first success of the pass.
        improved = consider() || improved;
        if (state.lots(t, j) == 0) {
          continue;
        }
        // The lots are read again, here and below, because the move just tried may have been kept.
        changes = {{t, j, state.step_down(j, state.lots(t, j))}};
        improved = consider() || improved;
        for (const std::size_t u : {t - 1, t + 1}) {
          if (u >= state.periods() || state.lots(t, j) == 0) {
            continue;  // t - 1 wraps for the first period
          }
          const std::int64_t down = state.step_down(j, state.lots(t, j));
          const std::int64_t there = state.lots(u, j);
          changes = {{t, j, down}, {u, j, there == 0 ? std::max(-down, state.least(j)) : -down}};
          improved = consider() || improved;
        }
        if (!transfers) {
          continue;
        }
        for (std::size_t k = 0; k < state.piles(); ++k) {
          if (k == j || state.lots(t, j) == 0) {
            continue;
          }
          changes = {{t, j, state.step_down(j, state.lots(t, j))},
                     {t, k, state.step_up(k, state.lots(t, k))}};
          improved = consider() || improved;
        }
      }
    }
    // A pass that keeps nothing leaves the plan unchanged, and another would try the same moves
    // with the same result.
    if (!improved) {
      break;
    }
  }
  // Only the plan and its score are filled in; the seed, the counts and the temperature keep their
  // defaults.
  schedule_run run;
  run.best = state.plan();
  run.best_score = state.score();
  return run;
}

schedule_run run_schedule_seeded(const schedule_instance& schedule,
                                 const schedule_search_settings& given, std::uint32_t seed) {
  const schedule_search_settings settings = fitted_settings(schedule, given);
  schedule_state state(schedule, schedule_start(schedule, seed));
  // Gives the annealing a different generator seed from the one schedule_start uses, so that the
  // moves do not replay the draws behind the shuffles. The product wraps modulo 2 to the 64, and
  // seed 0 becomes 1.
  generator random(std::uint64_t{seed} * 0x9E3779B97F4A7C15ULL + 1);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<change> changes;

  // The probes: the mean change of the objective and of the violation, which set the price of
  // the violation, then the mean uphill energy, which sets the first temperature.
  double objective_change = 0.0;
  double violation_change = 0.0;
  std::int64_t objective_count = 0;
  std::int64_t violation_count = 0;
  std::vector<std::pair<double, double>> probes;
  // Every probe is undone, so all of them measure moves from the same start plan.
  for (std::int64_t k = 0; k < settings.probe_trials; ++k) {
    draw_move(state, random, changes);
    if (changes.empty()) {
      continue;
    }
    const limits_score before = state.score();
    state.apply(changes);
    const double dv = state.score().violation - before.violation;
    const double dob = state.score().objective - before.objective;
    state.undo();
    probes.emplace_back(dv, dob);
    objective_change += std::fabs(dob);
    ++objective_count;
    if (dv != 0.0) {
      violation_change += std::fabs(dv);
      ++violation_count;
    }
  }
  const double mean_objective =
      objective_count > 0 ? objective_change / static_cast<double>(objective_count) : 0.0;
  const double mean_violation =
      violation_count > 0 ? violation_change / static_cast<double>(violation_count) : 1e-3;
  // Makes an average violation change weigh as much as an average objective change: means of 4 and
  // 0.5 give a price of 8. When no probe changes the objective, the average violation change is
  // given an energy of 1.
  const double first_price =
      mean_objective > 0.0 ? mean_objective / mean_violation : 1.0 / mean_violation;
  double uphill = 0.0;
  std::int64_t uphill_count = 0;
  for (const auto& [dv, dob] : probes) {
    const double de = dv * first_price + dob;
    if (de > 0.0) {
      uphill += de;
      ++uphill_count;
    }
  }
  // Keeps the ratio below 1, where the logarithm would be 0 and the division below would fail.
  const double ratio = std::min(settings.acceptance_ratio, 1.0 - 1e-9);
  // Solves exp(-mean / temperature) = ratio for the temperature. A mean uphill energy of 2 and a
  // ratio of 0.9 give 2 / 0.105, about 19. With no uphill probe the temperature is 1.
  const double first_temperature =
      uphill_count > 0 ? uphill / static_cast<double>(uphill_count) / -std::log(ratio) : 1.0;

  schedule_run run;
  run.seed = seed;
  run.initial_temperature = first_temperature;
  run.best = state.plan();
  run.best_score = state.score();
  const double last_temperature = first_temperature * settings.final_ratio;
  // Ends only if the cooling factor is below 1. The default factor of 0.95 and final ratio of 1e-4
  // give 180 levels.
  for (double temperature = first_temperature; temperature > last_temperature;
       temperature *= settings.cooling_factor) {
    // Halving the temperature doubles the price, so the violation's part of delta / temperature
    // grows fourfold while the objective's only doubles.
    const double price = first_price * first_temperature / temperature;
    for (std::int64_t k = 0; k < settings.trials_per_temperature; ++k) {
      draw_move(state, random, changes);
      ++run.trials;
      if (changes.empty()) {
        continue;
      }
      const double before = energy(state.score(), price);
      state.apply(changes);
      const double delta = energy(state.score(), price) - before;
      // Moves that do not raise the energy are kept without drawing a number; the others pass with
      // a probability that shrinks as delta grows or the temperature falls.
      if (delta <= 0.0 || uniform(random) < std::exp(-delta / temperature)) {
        ++run.accepted;
        // The best plan is judged by `better` and not by the energy, whose price changes from
        // level to level and would make scores from different levels incomparable.
        if (better(state.score(), run.best_score)) {
          run.best = state.plan();
          run.best_score = state.score();
        }
      } else {
        state.undo();
      }
    }
  }
  // run.best is moved from here and must be assigned again below. The descent keeps only moves
  // that `better` prefers, so it cannot end with a worse plan than it was given.
  schedule_run descent = schedule_descent(schedule, std::move(run.best), settings.descent_passes);
  run.best = std::move(descent.best);
  run.best_score = descent.best_score;
  return run;
}

}  // namespace tolvane
