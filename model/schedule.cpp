/*
 * Scores a plan by replaying it period by period. evaluate_schedule first has stocks_of run the
 * whole plan, because the lots and grades a period finds depend on the takes and additions before
 * it. It then builds one limits instance per period from those stocks, scores each, and last adds
 * the consistency terms, which need two neighbouring averages. plan_allowed repeats the stock
 * replay without the grades and is meant to pass first, since stocks_of checks neither the plan's
 * size nor its limits. Both replays move a single cursor forward through the additions, so these
 * must be ordered by period.
 */
#include "model/schedule.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane {

limits_instance period_instance(const schedule_instance& schedule, std::int32_t period,
                                std::span<const double> grades,
                                std::span<const std::int64_t> available) {
  const limits_instance& piles = schedule.piles;
  const schedule_period& asked = schedule.periods[static_cast<std::size_t>(period)];
  limits_instance instance;
  instance.pile_count = piles.pile_count;
  instance.parameter_count = piles.parameter_count;
  instance.quality.assign(grades.begin(), grades.end());
  // The period's opening stock, additions included, stands in for the piles' first capacity.
  instance.capacity.assign(available.begin(), available.end());
  instance.min_take = piles.min_take;
  instance.max_take = piles.max_take;
  for (std::int32_t j = 0; j < piles.pile_count; ++j) {
    auto& most = instance.max_take[static_cast<std::size_t>(j)];
    // The instance has one upper limit per pile, so the rate is folded into it: a max_take of 50
    // with a rate of 30 becomes 30, while no_rate_limit leaves the 50 as it is.
    most = std::min(most, schedule.max_per_period[static_cast<std::size_t>(j)]);
  }
  instance.cost = piles.cost;
  instance.parameters = asked.parameters;
  instance.lot_mass = piles.lot_mass;
  instance.requested_quantity = asked.requested_quantity;
  instance.min_quantity = asked.min_quantity;
  instance.max_quantity = asked.max_quantity;
  instance.demand_weight = piles.demand_weight;
  instance.moisture = piles.moisture;
  instance.basis = piles.basis;
  return instance;
}

// `held` is the stock before the addition; the caller raises it only afterwards.
void mix_addition(const limits_instance& piles, std::int64_t held, std::span<double> grades,
                  std::int64_t added, std::span<const double> added_grades) {
  // Leaves the grades untouched to the last bit, and keeps 0 / 0 out when the pile is empty too.
  if (added == 0) {
    return;
  }
  // An emptied pile still carries the grades of its last lots; they must not reach the new ones.
  if (held == 0) {
    std::copy(added_grades.begin(), added_grades.end(), grades.begin());
    return;
  }
  const auto old_lots = static_cast<double>(held);
  const auto new_lots = static_cast<double>(added);
  double old_dry = old_lots;
  double new_dry = new_lots;
  // Both dry weights are taken before the loop, which overwrites the old moisture. With 100 lots
  // at moisture 10 and 50 added at 20 they are 9000 and 4000, so grades 60 and 30 mix to 660000 /
  // 13000, about 50.8, and the moisture over wet lots to 2000 / 150, about 13.3. The factor of 100
  // in the dry weights cancels in the quotient.
  if (piles.moisture) {
    const auto m = static_cast<std::size_t>(*piles.moisture);
    old_dry = old_lots * (100.0 - grades[m]);
    new_dry = new_lots * (100.0 - added_grades[m]);
  }
  for (std::int32_t i = 0; i < piles.parameter_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const bool wet = !piles.moisture || *piles.moisture == i;
    const double a = wet ? old_lots : old_dry;
    const double b = wet ? new_lots : new_dry;
    grades[k] = (a * grades[k] + b * added_grades[k]) / (a + b);
  }
}

schedule_stocks stocks_of(const schedule_instance& schedule, std::span<const std::int64_t> plan) {
  const limits_instance& piles = schedule.piles;
  const auto periods = static_cast<std::size_t>(schedule.period_count());
  const auto pile_count = static_cast<std::size_t>(piles.pile_count);
  const auto parameters = static_cast<std::size_t>(piles.parameter_count);
  schedule_stocks stocks;
  stocks.grades.resize(periods * pile_count * parameters);
  stocks.available.resize(periods * pile_count);
  stocks.left.resize(periods * pile_count);
  // Working copies carry the state from period to period; the schedule itself stays as given.
  std::vector<double> grades = piles.quality;
  std::vector<std::int64_t> held = piles.capacity;
  auto addition = schedule.additions.begin();
  for (std::size_t t = 0; t < periods; ++t) {
    for (; addition != schedule.additions.end() && static_cast<std::size_t>(addition->period) == t;
         ++addition) {
      const auto j = static_cast<std::size_t>(addition->pile);
      // Mixing comes before the lots are added to held[j], since the old grades weigh by the old
      // stock.
      mix_addition(piles, held[j], std::span<double>(grades).subspan(j * parameters, parameters),
                   addition->lots, addition->grades);
      held[j] += addition->lots;
    }
    // Recorded after the additions and before the takes; a take removes lots but leaves the grades
    // alone.
    std::copy(grades.begin(), grades.end(),
              stocks.grades.begin() + static_cast<std::ptrdiff_t>(t * pile_count * parameters));
    for (std::size_t j = 0; j < pile_count; ++j) {
      stocks.available[t * pile_count + j] = held[j];
      // With 100 lots held, 20 added and 50 taken, available is 120 and left is 70, which opens
      // the next period.
      held[j] -= plan[t * pile_count + j];
      stocks.left[t * pile_count + j] = held[j];
    }
  }
  return stocks;
}

std::int64_t period_most(const schedule_instance& schedule, std::int32_t pile,
                         std::int64_t available) {
  const auto j = static_cast<std::size_t>(pile);
  return std::min({schedule.piles.max_take[j], schedule.max_per_period[j], available});
}

bool plan_allowed(const schedule_instance& schedule, std::span<const std::int64_t> plan) {
  const limits_instance& piles = schedule.piles;
  const auto pile_count = static_cast<std::size_t>(piles.pile_count);
  // Checked first, because the loops below index the plan by period and pile.
  if (plan.size() != static_cast<std::size_t>(schedule.period_count()) * pile_count) {
    return false;
  }
  std::vector<std::int64_t> held = piles.capacity;
  auto addition = schedule.additions.begin();
  for (std::int32_t t = 0; t < schedule.period_count(); ++t) {
    for (; addition != schedule.additions.end() && addition->period == t; ++addition) {
      held[static_cast<std::size_t>(addition->pile)] += addition->lots;
    }
    bool any = false;
    for (std::size_t j = 0; j < pile_count; ++j) {
      const std::int64_t lots = plan[static_cast<std::size_t>(t) * pile_count + j];
      // A take of zero skips the pile's minimum, so a pile may rest in any period.
      if (lots != 0) {
        const auto pile = static_cast<std::int32_t>(j);
        if (lots < least_take(piles, pile) || lots > period_most(schedule, pile, held[j])) {
          return false;
        }
        any = true;
      }
      // Lots not taken stay for later periods, so the same take can fail early and pass after an
      // addition.
      held[j] -= lots;
    }
    // One empty period refuses the whole plan. A schedule without periods never gets here and
    // allows the empty plan.
    if (!any) {
      return false;
    }
  }
  return true;
}

double consistency_term(const schedule_instance& schedule, std::span<const double> previous,
                        std::span<const double> current) {
  double sum = 0.0;
  for (std::size_t i = 0; i < schedule.consistency_weight.size(); ++i) {
    const double weight = schedule.consistency_weight[i];
    // Skipping a zero weight also keeps a non-finite average out of the sum, as 0 times infinity
    // would be NaN. Both spans need an entry for each weight; a weight of 2 on averages 61.5 and
    // 60 adds 3.
    if (weight != 0.0) {
      sum += weight * std::fabs(current[i] - previous[i]);
    }
  }
  return sum;
}

schedule_evaluation evaluate_schedule(const schedule_instance& schedule,
                                      std::span<const std::int64_t> plan) {
  const limits_instance& piles = schedule.piles;
  const auto pile_count = static_cast<std::size_t>(piles.pile_count);
  const auto parameters = static_cast<std::size_t>(piles.parameter_count);
  schedule_evaluation evaluation;
  evaluation.stocks = stocks_of(schedule, plan);
  double violation = 0.0;
  double objective = 0.0;
  for (std::int32_t t = 0; t < schedule.period_count(); ++t) {
    const auto p = static_cast<std::size_t>(t);
    const limits_instance instance =
        period_instance(schedule, t,
                        std::span<const double>(evaluation.stocks.grades)
                            .subspan(p * pile_count * parameters, pile_count * parameters),
                        std::span<const std::int64_t>(evaluation.stocks.available)
                            .subspan(p * pile_count, pile_count));
    evaluation.periods.push_back(
        evaluate_limits(instance, plan.subspan(p * pile_count, pile_count)));
    violation += evaluation.periods.back().score.violation;
    objective += evaluation.periods.back().score.objective;
  }
  // Starts at 1 because the first period has no predecessor; with fewer than two periods the
  // consistency stays 0.
  for (std::size_t t = 1; t < evaluation.periods.size(); ++t) {
    evaluation.consistency += consistency_term(schedule, evaluation.periods[t - 1].averages,
                                               evaluation.periods[t].averages);
  }
  // Consistency joins the objective alone, so steadier averages can never make up for a violation.
  evaluation.score = {violation, objective + evaluation.consistency};
  return evaluation;
}

}  // namespace tolvane
