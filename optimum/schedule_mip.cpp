/*
 * Builds CBC models of a whole schedule and runs them in rounds. schedule_optimum fixes the pile
 * grades from a reference plan, solves a model of the compliant plans and has evaluate_schedule
 * score the answer; when additions mix grades, that answer becomes the next reference. If no plan
 * without violation comes out, one more solve minimises a linear measure of the misses. Every
 * model numbers its lot columns first, as t * n + j, and the rows, the warm start and the reading
 * of the answer rely on that. The search object carries the clock, the best plan and the counters
 * from solve to solve. greedy_schedule stands apart and solves period by period with
 * limits_optimum.
 */
#include "optimum/schedule_mip.hpp"

#include <Cbc_C_Interface.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "optimum/cbc_solution.hpp"
#include "optimum/limits_mip.hpp"

namespace tolvane {
namespace {

// Serves as the open upper bound of a column, as "no time limit" and as the score that holds
// before a plan is offered.
constexpr double infinity = std::numeric_limits<double>::infinity();
// Turns grade points times lots into mass for the target terms: a miss of 2 points on 10 lots of
// mass 50 costs 2 * 10 * 0.01 * 50 = 10 before the weight.
constexpr double percent = 0.01;
// A bound this large in absolute value is read as no bound at all, and search::solve then leaves
// -infinity in its outcome.
constexpr double no_bound = 1e30;
// Rounds of the grades of the mixing piles: each solve takes the grades of the last answer.
constexpr int grade_rounds = 6;
// Margins by which the limits are drawn inside when the solver's plan falls just outside one
// in evaluate_schedule's arithmetic.
constexpr double margins[] = {0.0, 1e-9, 1e-7, 1e-5};

using cbc::inside;
using cbc::linear_form;
using cbc::model_builder;
using cbc::model_handle;
using clock_type = std::chrono::steady_clock;

// The schedule's shape: sizes, the most lots of every take, and the masses of a lot.
struct shape {
  // Held by reference, so the schedule must outlive the shape.
  const schedule_instance& schedule;
  std::size_t n;  // piles
  std::size_t m;  // parameters
  std::size_t periods;
  double lot;
  std::vector<double> upper;    // [t * n + j]: most lots; 0 when the pile gives none
  std::vector<double> least;    // per pile
  std::vector<double> arrived;  // [t * n + j]: first stock plus additions up to t

  // Goes through the periods once with a single iterator over the additions, so they must come
  // sorted by period: one that is out of order would stop the iterator and hide those after it.
  explicit shape(const schedule_instance& s)
      : schedule(s),
        n(static_cast<std::size_t>(s.piles.pile_count)),
        m(static_cast<std::size_t>(s.piles.parameter_count)),
        periods(static_cast<std::size_t>(s.period_count())),
        lot(static_cast<double>(s.piles.lot_mass)) {
    // Nothing a plan takes is subtracted here, so `held` is the most a pile could hold in each
    // period. The joint effect of the takes is left to the stock rows of add_lots.
    std::vector<std::int64_t> held = s.piles.capacity;
    auto addition = s.additions.begin();
    for (std::size_t t = 0; t < periods; ++t) {
      for (; addition != s.additions.end() && static_cast<std::size_t>(addition->period) == t;
           ++addition) {
        // Added before the period's bounds are worked out, so lots that arrive in period t can be
        // taken in t.
        held[static_cast<std::size_t>(addition->pile)] += addition->lots;
      }
      for (std::size_t j = 0; j < n; ++j) {
        const auto pile = static_cast<std::int32_t>(j);
        const std::int64_t most = period_most(s, pile, held[j]);
        // A pile that cannot reach its own least take gives nothing: with a most of 3 and a least
        // of 5 the entry is 0, and the cell is then left out of the rows.
        upper.push_back(most >= least_take(s.piles, pile) ? static_cast<double>(most) : 0.0);
        arrived.push_back(static_cast<double>(held[j]));
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      least.push_back(static_cast<double>(least_take(s.piles, static_cast<std::int32_t>(j))));
    }
  }

  // The column number of a lot, equal to its position in a plan. It holds only while add_lots
  // creates these columns before any other in the model.
  int x(std::size_t t, std::size_t j) const { return static_cast<int>(t * n + j); }
};

// The masses a lot adds, per lot_mass, with the grades in force in each period.
struct masses {
  // What a lot counts for in costs, quantity limits and the request.
  std::vector<double> basis;      // [t * n + j]
  // What a lot weighs in the average of parameter i.
  std::vector<double> averaging;  // [(t * n + j) * m + i]
};

// With a moisture of 8 the dry share is (100 - 8) / 100 = 0.92. Without a moisture parameter every
// factor is 1. The result depends on the grades passed in, so it must be rebuilt whenever they
// change.
masses masses_of(const shape& form, const std::vector<double>& grades) {
  const limits_instance& piles = form.schedule.piles;
  masses result;
  for (std::size_t t = 0; t < form.periods; ++t) {
    for (std::size_t j = 0; j < form.n; ++j) {
      const std::size_t cell = t * form.n + j;
      const double dry =
          piles.moisture
              ? (100.0 - grades[cell * form.m + static_cast<std::size_t>(*piles.moisture)]) / 100.0
              : 1.0;
      // The basis is dry only when the instance counts its masses dry; the averages below use the
      // dry share under either basis.
      result.basis.push_back(piles.moisture && piles.basis == mass_basis::dry ? dry : 1.0);
      for (std::size_t i = 0; i < form.m; ++i) {
        // Moisture itself is averaged over the whole mass, the other parameters over the dry mass.
        const bool dry_averaged = piles.moisture && static_cast<std::size_t>(*piles.moisture) != i;
        result.averaging.push_back(dry_averaged ? dry : 1.0);
      }
    }
  }
  return result;
}

// sum_j averaging (q - level) x_tj for period t; scaled by its greatest coefficient when asked.
linear_form average_form(const shape& form, const masses& mass, const std::vector<double>& grades,
                         std::size_t t, std::size_t i, double level, bool scaled) {
  // A limit on a ratio of sums becomes linear when multiplied by its positive denominator. With
  // grades 60 and 66, factors 1 and a maximum of 64, the coefficients are -4 and 2, so one lot of
  // the first pile allows two of the second: (60 + 132) / 3 = 64.
  linear_form row;
  double greatest = 0.0;
  for (std::size_t j = 0; j < form.n; ++j) {
    const std::size_t cell = t * form.n + j;
    const double k = mass.averaging[cell * form.m + i] * (grades[cell * form.m + i] - level);
    // Piles that cannot give, and grades exactly at the level, add nothing to the sum and stay out
    // of the row.
    if (k != 0.0 && form.upper[cell] > 0.0) {
      row.index.push_back(form.x(t, j));
      row.value.push_back(k);
      greatest = std::max(greatest, std::fabs(k));
    }
  }
  // Dividing by a positive number keeps a comparison with 0 as it was: -4 and 2 become -1 and 0.5.
  // Callers that need the size of the sum, not just its sign, must ask for the unscaled form.
  if (scaled && greatest > 0.0) {
    for (double& k : row.value) {
      k /= greatest;
    }
  }
  return row;
}

// The mass taken in period t, counted in lots of basis mass; multiplied by the lot it gives the
// quantity.
linear_form basis_form(const shape& form, const masses& mass, std::size_t t) {
  linear_form row;
  for (std::size_t j = 0; j < form.n; ++j) {
    const std::size_t cell = t * form.n + j;
    if (form.upper[cell] > 0.0) {
      row.index.push_back(form.x(t, j));
      row.value.push_back(mass.basis[cell]);
    }
  }
  return row;
}

// |form - offset| <= a new column of cost `cost`: two rows.
void absolute(model_builder& build, const linear_form& row, double offset, double cost) {
  // The rows only hold the column from below; its positive cost is what pulls it down onto the
  // absolute value. For a form of 7 and an offset of 10 they ask for at least -3 and at least 3,
  // so it settles at 3.
  const int term = build.column(0.0, infinity, cost, false);
  linear_form above = row;
  linear_form below = row;
  for (double& k : above.value) {
    k = -k;
  }
  above.index.push_back(term);
  above.value.push_back(1.0);
  below.index.push_back(term);
  below.value.push_back(1.0);
  build.row(above.index, above.value, 'G', -offset);  // term >= form - offset
  build.row(below.index, below.value, 'G', offset);   // term >= offset - form
}

// The lots of every period and pile, their rules and their stock; returns the switches.
std::vector<int> add_lots(model_builder& build, const shape& form,
                          const std::vector<double>& lot_cost) {
  // These columns must be the first of the model, so that their numbers match shape::x. Cells with
  // an upper bound of 0 get a column too, or the numbers after them would shift.
  for (std::size_t t = 0; t < form.periods; ++t) {
    for (std::size_t j = 0; j < form.n; ++j) {
      build.column(0.0, form.upper[t * form.n + j], lot_cost[t * form.n + j], true);
    }
  }
  // A cell left at -1 has no switch, which search::solve checks when it writes the warm start.
  std::vector<int> switches(form.periods * form.n, -1);
  for (std::size_t t = 0; t < form.periods; ++t) {
    linear_form any;
    for (std::size_t j = 0; j < form.n; ++j) {
      const std::size_t cell = t * form.n + j;
      if (form.upper[cell] <= 0.0) {
        continue;
      }
      any.index.push_back(form.x(t, j));
      any.value.push_back(1.0);
      // With a least take of 1 or less, a whole number of lots is already either 0 or enough, so
      // no switch is needed.
      if (form.least[j] > 1.0) {
        switches[cell] = build.column(0.0, 1.0, 0.0, true);
        // Together the two rows make the take zero or within its range: with a least of 5 and a
        // most of 12, switch 0 forces 0 lots and switch 1 allows 5 to 12.
        build.row({form.x(t, j), switches[cell]}, {1.0, -form.least[j]}, 'G', 0.0);
        build.row({form.x(t, j), switches[cell]}, {1.0, -form.upper[cell]}, 'L', 0.0);
      }
    }
    // Taking nothing would satisfy every average row, since each compares a sum with 0, so each
    // period is made to take at least one lot.
    build.row(any.index, any.value, 'G', 1.0);
  }
  // What the periods up to t take from a pile is at most what it held first and received.
  for (std::size_t j = 0; j < form.n; ++j) {
    linear_form taken;
    // The most the column bounds alone let the plan take so far. A stock row is added only where
    // this passes what has arrived: with 10 lots held and bounds of 6 and 6, the first period (6)
    // needs no row and the second (12) gets one.
    double reach = 0.0;
    for (std::size_t t = 0; t < form.periods; ++t) {
      const std::size_t cell = t * form.n + j;
      if (form.upper[cell] > 0.0) {
        taken.index.push_back(form.x(t, j));
        taken.value.push_back(1.0);
        reach += form.upper[cell];
      }
      if (reach > form.arrived[cell]) {
        build.row(taken.index, taken.value, 'L', form.arrived[cell]);
      }
    }
  }
  return switches;
}

// Cost per unit of mass times the basis mass of one lot, in the order of the lot columns.
std::vector<double> lot_costs(const shape& form, const masses& mass) {
  std::vector<double> cost;
  for (std::size_t t = 0; t < form.periods; ++t) {
    for (std::size_t j = 0; j < form.n; ++j) {
      cost.push_back(form.schedule.piles.cost[j] * mass.basis[t * form.n + j] * form.lot);
    }
  }
  return cost;
}

// The request of period t in lots of basis mass per lot_mass.
double request_lots(const shape& form, std::size_t t) {
  return static_cast<double>(form.schedule.periods[t].requested_quantity) / form.lot;
}

// The compliant plans with the objective, in the objective's own units.
model_handle compliant_model(const shape& form, const std::vector<double>& grades, double margin,
                             std::vector<int>& switches) {
  model_handle handle(Cbc_newModel());
  if (!handle) {
    throw schedule_mip_error("o resolvedor nao criou o modelo");
  }
  Cbc_setProblemName(handle.get(), "tolvane_plano");
  model_builder build(handle.get());
  const masses mass = masses_of(form, grades);
  // Comes before any other column is made, as shape::x requires. The switches go back to the
  // caller for the warm start.
  switches = add_lots(build, form, lot_costs(form, mass));
  const schedule_instance& schedule = form.schedule;
  for (std::size_t t = 0; t < form.periods; ++t) {
    const schedule_period& period = schedule.periods[t];
    for (std::size_t i = 0; i < form.m; ++i) {
      const limits_parameter& parameter = period.parameters[i];
      // The margin moves a minimum up and a maximum down. The right side stays 0 because the limit
      // is already inside the coefficients.
      if (parameter.min) {
        const linear_form row =
            average_form(form, mass, grades, t, i, inside(*parameter.min, margin, 1.0), true);
        build.row(row.index, row.value, 'G', 0.0);
      }
      if (parameter.max) {
        const linear_form row =
            average_form(form, mass, grades, t, i, inside(*parameter.max, margin, -1.0), true);
        build.row(row.index, row.value, 'L', 0.0);
      }
      // Unscaled, because the size of the miss is what gets paid for. A weight of 0 makes no
      // column, as nothing would pull it down.
      if (parameter.target && parameter.weight > 0.0) {
        absolute(build, average_form(form, mass, grades, t, i, *parameter.target, false), 0.0,
                 parameter.weight * percent * form.lot);
      }
    }
    const linear_form total = basis_form(form, mass, t);
    if (period.min_quantity) {
      // Quantities are turned into lots: a minimum of 900 with lots of 50 becomes 18, and a margin
      // of 1e-7 raises it to 18.0000018. The floor of 1 keeps the margin from vanishing when the
      // limit is small.
      const double low = static_cast<double>(*period.min_quantity) / form.lot;
      build.row(total.index, total.value, 'G', low + margin * std::max(low, 1.0));
    }
    if (period.max_quantity) {
      const double high = static_cast<double>(*period.max_quantity) / form.lot;
      build.row(total.index, total.value, 'L', high - margin * std::max(high, 1.0));
    }
    // The distance to the request is counted in lots, so its cost is multiplied by the lot to
    // weigh mass.
    if (schedule.piles.demand_weight > 0.0) {
      absolute(build, total, request_lots(form, t), schedule.piles.demand_weight * form.lot);
    }
  }
  // Consistency: each average's change measured against the requested masses.
  for (std::size_t t = 1; t < form.periods; ++t) {
    for (std::size_t i = 0; i < form.m; ++i) {
      const double weight = schedule.consistency_weight[i];
      if (weight <= 0.0) {
        continue;
      }
      linear_form change;
      for (const std::size_t s : {t - 1, t}) {
        const double sign = s == t ? 1.0 : -1.0;
        // A level of 0 leaves the plain content, factor times grade times lots. Over a request of
        // 10 lots, 10 lots of grade 60 measure 60 but 11 measure 66, so the result is the true
        // average only when the averaged mass equals the request.
        const linear_form content = average_form(form, mass, grades, s, i, 0.0, false);
        for (std::size_t k = 0; k < content.index.size(); ++k) {
          // The two periods use different lot columns, so joining their entries repeats no column
          // in the row.
          change.index.push_back(content.index[k]);
          change.value.push_back(sign * content.value[k] / request_lots(form, s));
        }
      }
      absolute(build, change, 0.0, weight);
    }
  }
  return handle;
}

// The linear stand-in of the violation: each average's mass-weighted miss over its period's
// request and its limit, and the window's miss over the request.
model_handle violation_model(const shape& form, const std::vector<double>& grades,
                             std::vector<int>& switches) {
  // Every limit gets a slack column that pays for its miss, so the limits cannot make this model
  // infeasible; only the lot and stock rules of add_lots still can.
  model_handle handle(Cbc_newModel());
  if (!handle) {
    throw schedule_mip_error("o resolvedor nao criou o modelo");
  }
  Cbc_setProblemName(handle.get(), "tolvane_plano_violacao");
  model_builder build(handle.get());
  const masses mass = masses_of(form, grades);
  // Lots cost nothing here: the plan is chosen for its misses alone, without regard to the
  // objective.
  switches = add_lots(build, form, std::vector<double>(form.periods * form.n, 0.0));
  for (std::size_t t = 0; t < form.periods; ++t) {
    const schedule_period& period = form.schedule.periods[t];
    // The floor keeps a request of 0 from dividing by zero in the slack costs.
    const double request = std::max(request_lots(form, t), 1e-9);
    for (std::size_t i = 0; i < form.m; ++i) {
      const limits_parameter& parameter = period.parameters[i];
      // A side of -1 flips a maximum into a row of the same 'G' form as a minimum. Three lots of
      // grade 66 against a maximum of 64 sum to 6, flipped to -6, so the slack must be 6; with a
      // request of 10 lots it costs 6 / (64 * 10) = 0.009375.
      for (const auto& [limit, side] :
           {std::pair{parameter.min, 1.0}, std::pair{parameter.max, -1.0}}) {
        if (!limit) {
          continue;
        }
        linear_form row = average_form(form, mass, grades, t, i, *limit, false);
        // Misses count relative to their limit, so parameters of different sizes compare; a limit
        // of 0 counts them as they are.
        const double scale = *limit != 0.0 ? std::fabs(*limit) : 1.0;
        const int slack = build.column(0.0, infinity, 1.0 / (scale * request), false);
        for (double& k : row.value) {
          k *= side;
        }
        row.index.push_back(slack);
        row.value.push_back(1.0);
        build.row(row.index, row.value, 'G', 0.0);
      }
    }
    linear_form total = basis_form(form, mass, t);
    for (const auto& [limit, side] :
         {std::pair{period.min_quantity, 1.0}, std::pair{period.max_quantity, -1.0}}) {
      if (!limit) {
        continue;
      }
      linear_form row = total;
      for (double& k : row.value) {
        k *= side;
      }
      const int slack = build.column(0.0, infinity, 1.0 / request, false);
      row.index.push_back(slack);
      row.value.push_back(1.0);
      // With lots as the unit, a maximum of 25 becomes slack - total >= -25, so a total of 27
      // needs a slack of 2.
      build.row(row.index, row.value, 'G', side * static_cast<double>(*limit) / form.lot);
    }
  }
  return handle;
}

// What the solves of one schedule_optimum call share: one clock for the whole time limit, the best
// plan offered so far and the counters. The schedule and the options are held by reference and
// must outlive it.
class search {
 public:
  // Members are set up in the order they are declared, so the shape is built before the clock
  // starts.
  search(const schedule_instance& schedule, const schedule_mip_options& options)
      : form(schedule), options_(options), began_(clock_type::now()) {}

  shape form;
  schedule_plan best;
  limits_score best_score{infinity, infinity};
  std::int64_t nodes = 0;
  std::int32_t solves = 0;

  double elapsed() const {
    return std::chrono::duration<double>(clock_type::now() - began_).count();
  }
  // Turns negative once the limit has passed; a limit of 0 or less means no limit.
  double remaining() const {
    return options_.time_limit_s > 0.0 ? options_.time_limit_s - elapsed() : infinity;
  }

  // Plans are ranked by evaluate_schedule and not by the model's objective, so the approximations
  // of the model cannot displace a better plan. The first plan is kept whatever its score. What
  // comes back is the score of this plan, which may not be the best one.
  limits_score offer(const schedule_plan& plan) {
    const limits_score score = evaluate_schedule(form.schedule, plan).score;
    if (best.empty() || better(score, best_score)) {
      best = plan;
      best_score = score;
    }
    return score;
  }

  // The verdict on one model only, with its fixed grades and margin; schedule_optimum decides what
  // it proves about the schedule. The plan is set only when it keeps the rules of plan_allowed.
  struct outcome {
    std::optional<schedule_plan> plan;
    bool optimal = false;
    bool infeasible = false;
    bool stopped = false;
    double bound = -infinity;
  };

  // The switches must be those returned with this very model, since they are column numbers in it.
  outcome solve(Cbc_Model* model, const std::vector<int>& switches) {
    Cbc_setLogLevel(model, 0);
    const double left = remaining();
    if (std::isfinite(left)) {
      // A solve begun after the limit still gets a hundredth of a second instead of a negative
      // time.
      Cbc_setMaximumSeconds(model, std::max(left, 0.01));
    }
    // Wall-clock time, the same as remaining() measures; CPU time would run out sooner with
    // several threads.
    Cbc_setParameter(model, "timeMode", "elapsed");
    if (options_.threads > 1) {
      Cbc_setParameter(model, "threads", std::to_string(options_.threads).c_str());
    }
    // Cuts at the root alone, as the limits MIP has them: on the made-up schedules they find
    // better plans in the same time than CBC's default (bench/results/2026-12-26-schedule.md).
    Cbc_setParameter(model, "cuts", "root");
    // The tolerances are nearly zero because an optimum found here may be reported as proven with
    // a gap of 0.
    Cbc_setAllowableGap(model, 1e-9);
    Cbc_setAllowableFractionGap(model, 1e-12);
    // The best plan so far serves as a warm start. Its positions are the lot columns, and each
    // switch is set to agree with its lots; the continuous columns are left to the solver.
    if (!best.empty() && plan_allowed(form.schedule, best)) {
      std::vector<int> index;
      std::vector<double> value;
      for (std::size_t k = 0; k < best.size(); ++k) {
        index.push_back(static_cast<int>(k));
        value.push_back(static_cast<double>(best[k]));
        if (switches[k] >= 0) {
          index.push_back(switches[k]);
          value.push_back(best[k] > 0 ? 1.0 : 0.0);
        }
      }
      Cbc_setMIPStartI(model, static_cast<int>(index.size()), index.data(), value.data());
    }
    if (!options_.model_file.empty()) {
      Cbc_writeMps(model, (options_.model_file + std::to_string(solves)).c_str());
    }
    Cbc_solve(model);
    ++solves;
    nodes += Cbc_getNodeCount(model);
    outcome result;
    // Only the first periods * n columns are lots; switches and helper columns come after them and
    // are not part of the plan.
    const auto lots = cbc::whole_lots<std::int64_t, schedule_mip_error>(
        model, static_cast<std::int32_t>(form.periods * form.n),
        [this](std::int32_t k) { return form.upper[static_cast<std::size_t>(k)]; },
        "o resolvedor deu um plano fora das regras das pilhas");
    // The whole lots are checked once more against the rules of the schedule, and a plan that
    // fails is dropped as if none had been found.
    if (lots && plan_allowed(form.schedule, *lots)) {
      result.plan = *lots;
    }
    result.optimal = Cbc_isProvenOptimal(model) != 0;
    result.infeasible = Cbc_isProvenInfeasible(model) != 0;
    result.stopped = !result.optimal && !result.infeasible;
    const double bound = Cbc_getBestPossibleObjValue(model);
    if (std::isfinite(bound) && std::fabs(bound) < no_bound) {
      result.bound = bound;
    }
    return result;
  }

 private:
  const schedule_mip_options& options_;
  clock_type::time_point began_;
};

}  // namespace

// For each pile, compares every arrival with the first content it has: the first stock, or the
// first addition if it starts empty. A plan that would empty the pile in between is not
// considered, so the answer may be true where some plans mix nothing. Grades must be exactly equal
// to count as the same.
bool additions_mix(const schedule_instance& schedule) {
  const limits_instance& piles = schedule.piles;
  const auto m = static_cast<std::size_t>(piles.parameter_count);
  for (std::int32_t j = 0; j < piles.pile_count; ++j) {
    const auto u = static_cast<std::size_t>(j);
    const double* reference = piles.capacity[u] > 0 ? &piles.quality[u * m] : nullptr;
    for (const schedule_addition& addition : schedule.additions) {
      // An addition of 0 lots changes nothing, and must not become the reference either.
      if (addition.pile != j || addition.lots == 0) {
        continue;
      }
      if (reference == nullptr) {
        reference = addition.grades.data();
      } else if (!std::equal(addition.grades.begin(), addition.grades.end(), reference)) {
        return true;
      }
    }
  }
  return false;
}

schedule_mip_result schedule_optimum(const schedule_instance& schedule,
                                     const schedule_mip_options& options) {
  search state(schedule, options);
  schedule_mip_result result;
  const bool mixing = additions_mix(schedule);
  const bool consistency =
      std::any_of(schedule.consistency_weight.begin(), schedule.consistency_weight.end(),
                  [](double w) { return w > 0.0; });
  result.linear = !mixing && !consistency;
  // Without a usable start, the first grades are those of a plan that takes nothing, where each
  // addition mixes with the full stock.
  schedule_plan reference(static_cast<std::size_t>(schedule.period_count()) * state.form.n, 0);
  // Offering the start first is what keeps the result from being worse than it. A start that
  // breaks the rules is passed over without an error.
  if (!options.start.empty() && plan_allowed(schedule, options.start)) {
    state.offer(options.start);
    reference = options.start;
  }

  bool optimal = false;
  bool infeasible = false;
  bool margin_used = false;
  double bound = -infinity;
  for (int round = 0; round < grade_rounds; ++round) {
    // Fixed for the whole round, so that all its margins are tried on the same grades.
    const std::vector<double> grades = stocks_of(schedule, reference).grades;
    std::optional<schedule_plan> answer;
    for (const double margin : margins) {
      std::vector<int> switches;
      const model_handle model = compliant_model(state.form, grades, margin, switches);
      const search::outcome solved = state.solve(model.get(), switches);
      optimal = solved.optimal;
      // Only the exact limits count: a model drawn further inside may have no plan while the
      // schedule still has one.
      infeasible = solved.infeasible && margin == 0.0;
      bound = solved.bound;
      if (solved.plan) {
        answer = solved.plan;
        const limits_score score = state.offer(*solved.plan);
        // A plan found with a margin is optimal only for narrower limits, so it cannot be reported
        // as proven.
        margin_used = margin > 0.0;
        if (score.violation == 0.0 || !optimal) {
          break;  // compliant in the model's own arithmetic, or out of time
        }
      } else {
        // A larger margin only narrows the model, so it would not bring a plan where this one gave
        // none.
        break;
      }
      if (state.remaining() <= 0.0) {
        break;
      }
    }
    // Without mixing, the grades do not depend on the plan and one round is enough.
    if (!answer || !mixing || state.remaining() <= 0.0) {
      break;
    }
    // With equal grades the next round would build the same model again.
    if (stocks_of(schedule, *answer).grades == grades) {
      break;  // the grades stand still
    }
    reference = *answer;
  }

  if (state.best.empty() || state.best_score.violation > 0.0) {
    // No compliant plan found: the least violation on the linear stand-in.
    const std::vector<double> grades = stocks_of(schedule, reference).grades;
    std::vector<int> switches;
    const model_handle model = violation_model(state.form, grades, switches);
    // The flags and the bound of the compliant model are left as they were, because the proof
    // below is about that model and not this one.
    const search::outcome solved = state.solve(model.get(), switches);
    if (solved.plan) {
      state.offer(*solved.plan);
    }
  }

  result.plan = state.best;
  result.score = state.best_score;
  result.nodes = state.nodes;
  result.solves = state.solves;
  if (!result.plan.empty() && result.score.violation == 0.0) {
    // Needs a model that is exact for the schedule, an optimum proven by the last compliant solve,
    // and limits without a margin.
    result.proven = result.linear && optimal && !margin_used;
    result.answer = result.proven ? schedule_answer::compliant : schedule_answer::limit;
    result.bound = result.linear ? bound : -infinity;
    if (result.proven) {
      result.gap = 0.0;
    } else if (std::isfinite(result.bound) && result.bound < result.score.objective) {
      // An objective of 100 with a bound of 95 gives 0.05.
      result.gap = (result.score.objective - result.bound) / std::fabs(result.score.objective);
    } else {
      // A finite bound that has reached the objective leaves no gap; without a bound the gap is
      // unknown and stays infinite.
      result.gap = std::isfinite(result.bound) ? 0.0 : infinity;
    }
  } else {
    result.proven = result.linear && infeasible;
    result.answer = result.proven ? schedule_answer::no_compliant : schedule_answer::limit;
    // Where no compliant plan exists, infinity is a true lower bound on the objective of all of
    // them.
    result.bound = result.proven ? infinity : -infinity;
    result.gap = infinity;
  }
  result.time_s = state.elapsed();
  return result;
}

greedy_result greedy_schedule(const schedule_instance& schedule, double time_limit_s,
                              std::int32_t threads) {
  const auto n = static_cast<std::size_t>(schedule.piles.pile_count);
  const auto m = static_cast<std::size_t>(schedule.piles.parameter_count);
  greedy_result result;
  // Starts from no lots at all, so each period can be filled in while the later ones still take
  // nothing.
  result.plan.assign(static_cast<std::size_t>(schedule.period_count()) * n, 0);
  for (std::int32_t t = 0; t < schedule.period_count(); ++t) {
    const auto p = static_cast<std::size_t>(t);
    // The periods after t take nothing yet: the grades and stock of t are final.
    const schedule_stocks stocks = stocks_of(schedule, result.plan);
    // Cuts period t out of the arrays of the whole schedule: with 3 piles and 2 parameters, period
    // 1 gets grades 6 to 11 and stocks 3 to 5.
    const limits_instance instance = period_instance(
        schedule, t, std::span<const double>(stocks.grades).subspan(p * n * m, n * m),
        std::span<const std::int64_t>(stocks.available).subspan(p * n, n));
    limits_mip_options options;
    // Given anew to each period, so the whole run may take the limit times the number of periods.
    options.time_limit_s = time_limit_s;
    options.threads = threads;
    limits_mip_result best;
    try {
      best = limits_optimum(instance, options);
    } catch (const limits_mip_error& failure) {
      // Passed on as this module's own error, so that callers have a single type to catch.
      throw schedule_mip_error(failure.what());
    }
    if (best.blend.empty()) {
      throw schedule_mip_error("periodo " + std::to_string(t + 1) +
                               ": nenhuma pilha pode dar lotes com o que sobrou");
    }
    result.periods_proven += best.proven ? 1 : 0;
    std::copy(best.blend.begin(), best.blend.end(),
              result.plan.begin() + static_cast<std::ptrdiff_t>(p * n));
  }
  // Scores all periods together with the same function as schedule_optimum, so the two plans can
  // be compared.
  result.score = evaluate_schedule(schedule, result.plan).score;
  return result;
}

}  // namespace tolvane
