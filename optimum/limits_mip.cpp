#include "optimum/limits_mip.hpp"

#include <Cbc_C_Interface.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optimum/cbc_solution.hpp"

namespace tolvane {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double percent = 0.01;

// Below this many seconds left a solve runs without CBC's preprocessing: a time limit that
// fell inside it has been seen to crash the solver.
constexpr double preprocess_seconds = 2.0;
// How far the solver goes before it stops: its stopping gaps, absolute and relative, and the
// least improvement it looks for past its incumbent (its "increment", 1e-5 unless set), in the
// model's objective (per lot mass).
struct stopping {
  double gap;
  double fraction_gap;
  const char* increment;
};
// The model of the compliant blends: the proof of optimum is to 1e-9, since the
// answer is proven (optimum/limits_mip.md, "What proven means").
constexpr stopping proof_stopping{1e-9, 1e-9, "1e-9"};
// The stand-in of the violation: its blend is found, never proven, and the stand-in itself
// only approximates the violation; within 1e-6 of its value is as far as it can tell.
constexpr stopping stand_in_stopping{1e-9, 1e-6, "1e-7"};
// Each solve of the stand-in runs at most this long: below preprocess_seconds, so without
// the preprocessing a limit may not fall inside.
constexpr double stand_in_seconds = 1.5;
// The blends of the solver that fall outside a limit in evaluate_limits's arithmetic are
// excluded from the model one by one, up to this many; past them the limits are drawn inside
// by a margin: the first, the factor of each further try, the last.
constexpr std::size_t most_exclusions = 8;
constexpr double first_margin = 1e-12;
constexpr double margin_growth = 100.0;
constexpr double last_margin = 1e-6;
// The re-solves of the stand-in of the violation, each weighting the misses by the masses of
// the blend the one before found.
constexpr int violation_rounds = 3;
// The work of the local descent that polishes the least violation found, in products of a
// pile and a parameter evaluated: a few seconds at most.
constexpr double polish_work = 1e9;
// CBC reports bounds beyond this as "none".
constexpr double no_bound = 1e30;

using cbc::inside;
using cbc::linear_form;
using cbc::model_builder;
using cbc::model_handle;

// The per-lot masses of the model, as multiples of lot_mass: the model works in lots, its every
// mass and its objective divided by lot_mass, which keeps the coefficients of the rows near the
// grades themselves however heavy the lots.
struct lot_forms {
  std::int32_t n = 0;
  std::int32_t m = 0;
  std::vector<double> upper;      // most lots; 0 when the pile can give none
  std::vector<double> least;      // least lots when used; above 1 the pile needs a switch
  std::vector<double> basis;      // the basis mass of one lot, per lot_mass
  std::vector<double> averaging;  // pile-major: the mass one lot adds to average i, per lot_mass
  double lot = 1.0;               // lot_mass, as a double

  double average_mass(std::int32_t j, std::int32_t i) const {
    return averaging[static_cast<std::size_t>(j) * static_cast<std::size_t>(m) +
                     static_cast<std::size_t>(i)];
  }
};

lot_forms forms_of(const limits_instance& instance) {
  lot_forms forms;
  forms.n = instance.pile_count;
  forms.m = instance.parameter_count;
  forms.lot = static_cast<double>(instance.lot_mass);
  for (std::int32_t j = 0; j < forms.n; ++j) {
    const std::int64_t least = least_take(instance, j);
    const std::int64_t most = most_take(instance, j);
    forms.upper.push_back(most >= least ? static_cast<double>(most) : 0.0);
    forms.least.push_back(static_cast<double>(least));
    const double dry =
        instance.moisture ? (100.0 - instance.grade(j, *instance.moisture)) / 100.0 : 1.0;
    forms.basis.push_back(instance.moisture && instance.basis == mass_basis::dry ? dry : 1.0);
    for (std::int32_t i = 0; i < forms.m; ++i) {
      const bool dry_averaged = instance.moisture && *instance.moisture != i;
      forms.averaging.push_back(dry_averaged ? dry : 1.0);
    }
  }
  return forms;
}

// sum_j average_mass_ji (q_ji - level) x_j over the piles that can give lots; when `scaled`,
// divided by its greatest coefficient, which keeps its sign (that of average_i - level) and
// sizes the row for the solver's absolute tolerances.
linear_form average_form(const limits_instance& instance, const lot_forms& forms,
                         const std::vector<int>& lots, std::int32_t i, double level, bool scaled) {
  linear_form form;
  double greatest = 0.0;
  for (std::int32_t j = 0; j < forms.n; ++j) {
    const double k = forms.average_mass(j, i) * (instance.grade(j, i) - level);
    if (k != 0.0 && forms.upper[static_cast<std::size_t>(j)] > 0.0) {
      form.index.push_back(lots[static_cast<std::size_t>(j)]);
      form.value.push_back(k);
      greatest = std::max(greatest, std::fabs(k));
    }
  }
  if (scaled && greatest > 0.0) {
    for (double& k : form.value) {
      k /= greatest;
    }
  }
  return form;
}

linear_form basis_form(const lot_forms& forms, const std::vector<int>& lots) {
  linear_form form;
  for (std::int32_t j = 0; j < forms.n; ++j) {
    if (forms.upper[static_cast<std::size_t>(j)] > 0.0) {
      form.index.push_back(lots[static_cast<std::size_t>(j)]);
      form.value.push_back(forms.basis[static_cast<std::size_t>(j)]);
    }
  }
  return form;
}

// The row extra - sign x form: at >= 0 it says extra >= sign x form.
linear_form with_column(linear_form form, int extra, double sign) {
  for (double& k : form.value) {
    k = -k * sign;
  }
  form.index.push_back(extra);
  form.value.push_back(1.0);
  return form;
}

// The columns of the lots and their rules, shared by both models: x_j integer in
// [0, most_j]; a pile whose least take is above 1 gets a switch y_j with
// least_j y_j <= x_j <= most_j y_j; and the blend has a lot. `lot_cost` is each pile's
// objective coefficient. Returns the lots' columns; `switches` gets the switches' (-1: none).
std::vector<int> add_lots(model_builder& build, const lot_forms& forms,
                          const std::vector<double>& lot_cost, std::vector<int>& switches) {
  std::vector<int> lots;
  switches.assign(static_cast<std::size_t>(forms.n), -1);
  for (std::int32_t j = 0; j < forms.n; ++j) {
    lots.push_back(build.column(0.0, forms.upper[static_cast<std::size_t>(j)],
                                lot_cost[static_cast<std::size_t>(j)], true));
  }
  linear_form any;
  for (std::int32_t j = 0; j < forms.n; ++j) {
    const auto u = static_cast<std::size_t>(j);
    if (forms.upper[u] <= 0.0) {
      continue;
    }
    any.index.push_back(lots[u]);
    any.value.push_back(1.0);
    if (forms.least[u] > 1.0) {
      switches[u] = build.column(0.0, 1.0, 0.0, true);
      build.row({lots[u], switches[u]}, {1.0, -forms.least[u]}, 'G', 0.0);
      build.row({lots[u], switches[u]}, {1.0, -forms.upper[u]}, 'L', 0.0);
    }
  }
  build.row(any.index, any.value, 'G', 1.0);
  return lots;
}

// The window's bounds in lots of basis mass per lot_mass, drawn inside by `margin`.
std::optional<double> window_low(const limits_instance& instance, const lot_forms& forms,
                                 double margin) {
  if (!instance.min_quantity) {
    return std::nullopt;
  }
  const double low = static_cast<double>(*instance.min_quantity) / forms.lot;
  return low + margin * std::max(std::fabs(low), 1.0);
}

std::optional<double> window_high(const limits_instance& instance, const lot_forms& forms,
                                  double margin) {
  if (!instance.max_quantity) {
    return std::nullopt;
  }
  const double high = static_cast<double>(*instance.max_quantity) / forms.lot;
  return high - margin * std::max(std::fabs(high), 1.0);
}

void check_weights(const limits_instance& instance) {
  for (const limits_parameter& parameter : instance.parameters) {
    if (parameter.target && !(parameter.weight >= 0.0)) {
      throw limits_mip_error("o peso de um alvo deve ser >= 0");
    }
  }
  if (!(instance.demand_weight >= 0.0)) {
    throw limits_mip_error("o peso da quantidade deve ser >= 0");
  }
}

// Rows that leave out the one blend `blend`: some pile gives at least one lot more
// (x_j >= (e_j + 1) a_j) or one less (x_j <= most_j - (most_j - e_j + 1) b_j), with
// sum_j (a_j + b_j) >= 1 over the binaries a_j, b_j.
void exclude(model_builder& build, const lot_forms& forms, const std::vector<int>& lots,
             const std::vector<std::int64_t>& blend) {
  linear_form some;
  for (std::int32_t j = 0; j < forms.n; ++j) {
    const auto u = static_cast<std::size_t>(j);
    const auto e = static_cast<double>(blend[u]);
    if (e + 1.0 <= forms.upper[u]) {
      const int more = build.column(0.0, 1.0, 0.0, true);
      build.row({lots[u], more}, {1.0, -(e + 1.0)}, 'G', 0.0);
      some.index.push_back(more);
      some.value.push_back(1.0);
    }
    if (e >= 1.0) {
      const int less = build.column(0.0, 1.0, 0.0, true);
      build.row({lots[u], less}, {1.0, forms.upper[u] - e + 1.0}, 'L', forms.upper[u]);
      some.index.push_back(less);
      some.value.push_back(1.0);
    }
  }
  build.row(some.index, some.value, 'G', 1.0);
}

// The model of the compliant blends (their every limit drawn inside by `margin`, the
// `excluded` blends left out) with the objective, per lot_mass.
model_handle compliant_model(const limits_instance& instance, const lot_forms& forms, double margin,
                             const std::vector<std::vector<std::int64_t>>& excluded,
                             std::vector<int>& switches) {
  model_handle handle(Cbc_newModel());
  if (!handle) {
    throw limits_mip_error("o resolvedor nao criou o modelo");
  }
  Cbc_setProblemName(handle.get(), "tolvane_limites");
  model_builder build(handle.get());
  std::vector<double> lot_cost;
  for (std::int32_t j = 0; j < forms.n; ++j) {
    lot_cost.push_back(instance.cost[static_cast<std::size_t>(j)] *
                       forms.basis[static_cast<std::size_t>(j)]);
  }
  const std::vector<int> lots = add_lots(build, forms, lot_cost, switches);

  for (std::int32_t i = 0; i < forms.m; ++i) {
    const limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(i)];
    if (parameter.min) {
      const linear_form form =
          average_form(instance, forms, lots, i, inside(*parameter.min, margin, 1.0), true);
      build.row(form.index, form.value, 'G', 0.0);
    }
    if (parameter.max) {
      const linear_form form =
          average_form(instance, forms, lots, i, inside(*parameter.max, margin, -1.0), true);
      build.row(form.index, form.value, 'L', 0.0);
    }
    if (parameter.target && parameter.weight > 0.0) {
      // d_i >= |sum_j average_mass_ji (q_ji - t_i) x_j|, at weight x 0.01 in the objective.
      const int term = build.column(0.0, infinity, parameter.weight * percent, false);
      const linear_form form = average_form(instance, forms, lots, i, *parameter.target, false);
      const linear_form above = with_column(form, term, 1.0);
      const linear_form below = with_column(form, term, -1.0);
      build.row(above.index, above.value, 'G', 0.0);
      build.row(below.index, below.value, 'G', 0.0);
    }
  }
  const linear_form mass = basis_form(forms, lots);
  if (const std::optional<double> low = window_low(instance, forms, margin)) {
    build.row(mass.index, mass.value, 'G', *low);
  }
  if (const std::optional<double> high = window_high(instance, forms, margin)) {
    build.row(mass.index, mass.value, 'L', *high);
  }
  if (instance.demand_weight > 0.0) {
    const double request = static_cast<double>(instance.requested_quantity) / forms.lot;
    const int term = build.column(0.0, infinity, instance.demand_weight, false);
    const linear_form above = with_column(mass, term, 1.0);
    const linear_form below = with_column(mass, term, -1.0);
    build.row(above.index, above.value, 'G', -request);
    build.row(below.index, below.value, 'G', request);
  }
  for (const std::vector<std::int64_t>& blend : excluded) {
    exclude(build, forms, lots, blend);
  }
  return handle;
}

// The linear stand-in of the violation: each miss of an average as its mass-weighted miss
// divided by `reference[i]` (the averaging mass, per lot_mass, it is measured against) and by
// the limit, and the window's miss divided by the request, all per lot_mass.
model_handle violation_model(const limits_instance& instance, const lot_forms& forms,
                             const std::vector<double>& reference, std::vector<int>& switches) {
  model_handle handle(Cbc_newModel());
  if (!handle) {
    throw limits_mip_error("o resolvedor nao criou o modelo");
  }
  Cbc_setProblemName(handle.get(), "tolvane_violacao");
  model_builder build(handle.get());
  const std::vector<double> no_cost(static_cast<std::size_t>(forms.n), 0.0);
  const std::vector<int> lots = add_lots(build, forms, no_cost, switches);
  const auto relative = [](double limit) { return limit != 0.0 ? std::fabs(limit) : 1.0; };
  for (std::int32_t i = 0; i < forms.m; ++i) {
    const limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(i)];
    const double mass = std::max(reference[static_cast<std::size_t>(i)], 1e-9);
    if (parameter.min) {
      // u >= sum_j average_mass_ji (L - q_ji) x_j.
      const int miss = build.column(0.0, infinity, 1.0 / (relative(*parameter.min) * mass), false);
      const linear_form form = average_form(instance, forms, lots, i, *parameter.min, false);
      const linear_form row = with_column(form, miss, -1.0);
      build.row(row.index, row.value, 'G', 0.0);
    }
    if (parameter.max) {
      const int miss = build.column(0.0, infinity, 1.0 / (relative(*parameter.max) * mass), false);
      const linear_form form = average_form(instance, forms, lots, i, *parameter.max, false);
      const linear_form row = with_column(form, miss, 1.0);
      build.row(row.index, row.value, 'G', 0.0);
    }
  }
  const double request =
      std::max(static_cast<double>(instance.requested_quantity) / forms.lot, 1e-9);
  const linear_form mass = basis_form(forms, lots);
  if (const std::optional<double> low = window_low(instance, forms, 0.0)) {
    const int miss = build.column(0.0, infinity, 1.0 / request, false);
    const linear_form row = with_column(mass, miss, -1.0);
    build.row(row.index, row.value, 'G', *low);
  }
  if (const std::optional<double> high = window_high(instance, forms, 0.0)) {
    const int miss = build.column(0.0, infinity, 1.0 / request, false);
    const linear_form row = with_column(mass, miss, 1.0);
    build.row(row.index, row.value, 'G', -*high);
  }
  return handle;
}

struct search {
  search(const limits_instance& instance_, const limits_mip_options& options_)
      : instance(instance_), options(options_), forms(forms_of(instance_)) {}

  const limits_instance& instance;
  const limits_mip_options& options;
  lot_forms forms;
  clock_type::time_point began = clock_type::now();
  std::vector<std::int64_t> best;
  limits_score best_score{infinity, infinity};
  std::int64_t nodes = 0;
  std::int32_t solves = 0;

  double elapsed() const {
    return std::chrono::duration<double>(clock_type::now() - began).count();
  }
  double remaining() const {
    return options.time_limit_s > 0.0 ? options.time_limit_s - elapsed() : infinity;
  }

  // Scores the blend and keeps it when better; its score.
  limits_score offer(const std::vector<std::int64_t>& blend) {
    const limits_score score = evaluate_limits(instance, blend).score;
    if (best.empty() || better(score, best_score)) {
      best = blend;
      best_score = score;
    }
    return score;
  }

  // The blends of one pile at its least and at its most, while the time lasts and at least
  // one: starts for the stand-in of the violation, and a blend to return whatever the solver
  // does in the time it has.
  void offer_single_piles() {
    std::vector<std::int64_t> blend(static_cast<std::size_t>(forms.n), 0);
    for (std::int32_t j = 0; j < forms.n; ++j) {
      const auto u = static_cast<std::size_t>(j);
      if (forms.upper[u] <= 0.0) {
        continue;
      }
      if (!best.empty() && remaining() <= 0.0) {
        return;
      }
      for (const std::int64_t lots : {least_take(instance, j), most_take(instance, j)}) {
        blend[u] = lots;
        offer(blend);
      }
      blend[u] = 0;
    }
  }

  bool any_pile() const {
    return std::any_of(forms.upper.begin(), forms.upper.end(), [](double u) { return u > 0.0; });
  }

  void configure(Cbc_Model* model, double time_left, const stopping& stop) const {
    Cbc_setLogLevel(model, 0);
    if (std::isfinite(time_left)) {
      Cbc_setMaximumSeconds(model, std::max(time_left, 0.01));
    }
    if (time_left < preprocess_seconds) {
      Cbc_setParameter(model, "preprocess", "off");
    }
    Cbc_setParameter(model, "timeMode", "elapsed");
    // One thread is CBC's own serial search: "threads 1" would run its threaded search with one
    // worker, which has been seen to stall for 10 s at a time on a loaded machine.
    if (options.threads > 1) {
      Cbc_setParameter(model, "threads", std::to_string(options.threads).c_str());
    }
    // Cuts at the root alone: past it they cost more time per node than they save nodes on
    // the made-up families (bench/results/2026-12-25-limits-mip.md).
    Cbc_setParameter(model, "cuts", "root");
    Cbc_setAllowableGap(model, stop.gap);
    Cbc_setAllowableFractionGap(model, stop.fraction_gap);
    Cbc_setParameter(model, "increment", stop.increment);
  }

  // The blend's lots and switches as the solver's start.
  void set_start(Cbc_Model* model, const std::vector<std::int64_t>& blend,
                 const std::vector<int>& switches) const {
    std::vector<int> index;
    std::vector<double> value;
    for (std::int32_t j = 0; j < forms.n; ++j) {
      const auto u = static_cast<std::size_t>(j);
      index.push_back(j);
      value.push_back(static_cast<double>(blend[u]));
      if (switches[u] >= 0) {
        index.push_back(switches[u]);
        value.push_back(blend[u] > 0 ? 1.0 : 0.0);
      }
    }
    Cbc_setMIPStartI(model, static_cast<int>(index.size()), index.data(), value.data());
  }

  // The solver's best blend in whole lots, if it has one.
  std::optional<std::vector<std::int64_t>> solution_of(Cbc_Model* model) const {
    return cbc::whole_lots<std::int64_t, limits_mip_error>(
        model, forms.n, [this](std::int32_t j) { return forms.upper[static_cast<std::size_t>(j)]; },
        "o resolvedor deu uma mistura fora das regras das pilhas");
  }

  struct solve_outcome {
    std::optional<std::vector<std::int64_t>> blend;
    bool optimal = false;
    bool infeasible = false;
    double bound = -infinity;  // the model's, per lot_mass
  };

  solve_outcome solve(Cbc_Model* model) {
    Cbc_solve(model);
    ++solves;
    nodes += Cbc_getNodeCount(model);
    solve_outcome outcome;
    outcome.blend = solution_of(model);
    outcome.optimal = Cbc_isProvenOptimal(model) != 0;
    outcome.infeasible = Cbc_isProvenInfeasible(model) != 0;
    const double bound = Cbc_getBestPossibleObjValue(model);
    if (std::isfinite(bound) && std::fabs(bound) < no_bound) {
      outcome.bound = bound;
    }
    return outcome;
  }

  bool start_fits(const std::vector<std::int64_t>& start) const {
    return !start.empty() && blend_allowed(instance, start);
  }
};

// Averaging masses of the blend, per lot_mass, one per parameter.
std::vector<double> averaging_masses(const lot_forms& forms,
                                     const std::vector<std::int64_t>& blend) {
  std::vector<double> masses(static_cast<std::size_t>(forms.m), 0.0);
  for (std::int32_t i = 0; i < forms.m; ++i) {
    for (std::int32_t j = 0; j < forms.n; ++j) {
      masses[static_cast<std::size_t>(i)] +=
          forms.average_mass(j, i) * static_cast<double>(blend[static_cast<std::size_t>(j)]);
    }
  }
  return masses;
}

// The least violation the stand-in finds within the time left: first against the requested
// mass, then against the masses of the blend each round found.
void least_violation(search& state) {
  const double request = static_cast<double>(state.instance.requested_quantity) / state.forms.lot;
  std::vector<double> reference(static_cast<std::size_t>(state.forms.m),
                                request > 0.0 ? request : 1.0);
  std::vector<std::int64_t> previous;
  for (int round = 0; round < violation_rounds; ++round) {
    const double time_left = state.remaining();
    if (time_left <= 0.0) {
      return;
    }
    std::vector<int> switches;
    const model_handle handle = violation_model(state.instance, state.forms, reference, switches);
    state.configure(handle.get(), std::min(time_left, stand_in_seconds), stand_in_stopping);
    if (state.start_fits(state.best)) {
      state.set_start(handle.get(), state.best, switches);
    }
    const search::solve_outcome outcome = state.solve(handle.get());
    // A blend whose switch the integer tolerance let slip breaks a least take: none to score.
    if (!outcome.blend || *outcome.blend == previous ||
        !blend_allowed(state.instance, *outcome.blend)) {
      return;
    }
    state.offer(*outcome.blend);
    previous = *outcome.blend;
    reference = averaging_masses(state.forms, previous);
  }
}

// A descent on evaluate_limits's own score from the best blend: one lot more or less of a pile,
// the pile left out, or brought in at its least, each kept when better, until a pass over the
// piles keeps none or the time runs out. The stand-in ranks blends only roughly and knows
// nothing of the objective among blends of equal violation; the descent settles both locally.
void polish(search& state) {
  const std::int32_t n = state.forms.n;
  const double evaluation_work = static_cast<double>(n) * (state.forms.m + 1.0);
  double work = 0.0;
  for (;;) {
    bool improved = false;
    for (std::int32_t j = 0; j < n && state.remaining() > 0.0 && work < polish_work; ++j) {
      const auto u = static_cast<std::size_t>(j);
      const std::int64_t lots = state.best[u];
      const std::int64_t least = least_take(state.instance, j);
      for (const std::int64_t next : {lots + 1, lots - 1, std::int64_t{0}, least}) {
        if (next == lots || !take_allowed(state.instance, j, next)) {
          continue;
        }
        std::vector<std::int64_t> blend = state.best;
        blend[u] = next;
        if (!blend_allowed(state.instance, blend)) {
          continue;
        }
        const limits_score before = state.best_score;
        work += evaluation_work;
        if (better(state.offer(blend), before)) {
          improved = true;
          break;
        }
      }
    }
    if (!improved) {
      return;
    }
  }
}

}  // namespace

limits_mip_result limits_optimum(const limits_instance& instance,
                                 const limits_mip_options& options) {
  check_weights(instance);
  search state(instance, options);
  limits_mip_result result;
  // The bound of the last solve without a margin: the blends it excludes are outside the
  // limits, so it bounds every compliant blend; a solve with a margin bounds only the
  // blends that keep it.
  double bound = -infinity;
  const auto finish = [&](limits_answer answer) {
    if (state.best.empty() && state.any_pile()) {
      state.offer_single_piles();
    }
    result.answer = answer;
    result.proven = answer != limits_answer::limit;
    result.blend = state.best;
    result.score = state.best_score;
    result.bound = answer == limits_answer::no_blend_in_specification ? infinity : bound;
    const double objective = result.score.objective;
    if (answer != limits_answer::limit) {
      result.gap = 0.0;
    } else if (result.score.violation != 0.0 || !std::isfinite(objective)) {
      result.gap = infinity;
    } else if (!(objective > bound)) {
      result.gap = 0.0;
    } else {
      result.gap = objective != 0.0 ? (objective - bound) / std::fabs(objective) : infinity;
    }
    result.nodes = state.nodes;
    result.solves = state.solves;
    result.time_s = state.elapsed();
    return result;
  };
  if (!state.any_pile()) {
    return finish(limits_answer::no_blend_in_specification);
  }
  if (state.start_fits(options.start)) {
    state.offer(options.start);
  }

  // The compliant blends. A blend of the solver outside a limit in evaluate_limits's
  // arithmetic (by rounding, within the solver's tolerances) is excluded and the model
  // solved again; past most_exclusions the limits are drawn inside instead.
  std::vector<std::vector<std::int64_t>> excluded;
  double margin = 0.0;
  for (;;) {
    const double time_left = state.remaining();
    if (time_left <= 0.0) {
      return finish(limits_answer::limit);
    }
    std::vector<int> switches;
    const model_handle handle = compliant_model(instance, state.forms, margin, excluded, switches);
    state.configure(handle.get(), time_left, proof_stopping);
    if (!state.best.empty() && state.best_score.violation == 0.0) {
      state.set_start(handle.get(), state.best, switches);
    }
    const search::solve_outcome outcome = state.solve(handle.get());
    result.margin = margin;
    if (margin == 0.0) {
      bound = outcome.bound * state.forms.lot;
    }
    // A start compliant that the rows refuse lies within rounding of a limit: the
    // proof of none would contradict the evaluation.
    const bool held = !state.best.empty() && state.best_score.violation == 0.0;
    if (outcome.infeasible && margin == 0.0 && !held) {
      state.offer_single_piles();
      least_violation(state);
      polish(state);
      return finish(limits_answer::no_blend_in_specification);
    }
    const bool inside = outcome.blend && blend_allowed(instance, *outcome.blend) &&
                        state.offer(*outcome.blend).violation == 0.0;
    if (!outcome.blend || inside || outcome.infeasible) {
      const bool settled = outcome.optimal && margin == 0.0 && state.best_score.violation == 0.0;
      return finish(settled ? limits_answer::in_specification : limits_answer::limit);
    }
    const bool repeated =
        std::find(excluded.begin(), excluded.end(), *outcome.blend) != excluded.end();
    if (margin == 0.0 && !repeated && excluded.size() < most_exclusions) {
      excluded.push_back(*outcome.blend);
      continue;
    }
    margin = margin == 0.0 ? first_margin : margin * margin_growth;
    if (margin > last_margin) {
      return finish(limits_answer::limit);
    }
  }
}

}  // namespace tolvane
