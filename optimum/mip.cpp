#include "optimum/mip.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "model/evaluation.hpp"
#include "optimum/lattice.hpp"
#include "optimum/mip_solver.hpp"

namespace tolvane {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr double unit_double = 0x1p-53;  // u, unit roundoff of double
constexpr double unit_float = 0x1p-24;   // v, unit roundoff of float
// Every mass of a blend within the capacities adds up exactly in a float up to 2^24.
constexpr double exact_float_mass = 0x1p24;
// Qualities and references up to 2^90 keep every term far from the float overflow.
constexpr double largest_value = 0x1p90;
// The solver's LP works in double with tolerances of about 1e-7 on rows and 1e-9 relative
// on the objective; every value taken from it is widened by this much (relative, and
// absolute per row of a term) in the direction that keeps the argument sound.
constexpr double solver_slack_relative = 1e-9;
constexpr double solver_slack_absolute = 1e-6;
// One total at a time, the solver's work on each total before the lattice takes over: its
// nodes plus one per solve (mip_options::solver_work_per_total).
constexpr std::int64_t default_solver_work_per_total = 500;
// What one solve counts for beside its nodes: its root (the LP, cuts, heuristics) costs about
// as much as a hundred nodes, and a total of many ties takes one solve per blend, which the
// lattice enumeration settles at once.
constexpr std::int64_t work_per_solve = 100;

// Half the spacing of floats at y >= 0: the most a rounding to float moves a value of
// magnitude y (2^-150 below the normal range).
double half_float_spacing(double y) {
  if (y < 0x1p-126) {
    return 0x1p-150;
  }
  int exponent = 0;
  std::frexp(y, &exponent);  // y = f 2^exponent, f in [0.5, 1)
  return std::ldexp(1.0, exponent - 1 - 24);
}

// Everything the model needs from the instance, in double.
struct model_data {
  std::int32_t n = 0;  // piles
  std::int32_t m = 0;  // parameters
  bool band = false;
  double lot_mass = 0.0;
  double requested = 0.0;
  double weight = 0.0;
  std::vector<double> capacity;
  std::vector<double> quality;  // pile j, parameter i at j m + i
  std::vector<double> lower;    // band: L; target: R
  std::vector<double> upper;    // band: U; target: R
  // How far the float average of parameter i can lie from the exact one (mip.md, "The
  // averages").
  std::vector<double> average_error;
  std::vector<double> greatest_quality;  // per parameter, max_j |q_ji|
  // The terms' weight in the objective, 1 - kappa, and the absolute slack eta (mip.md, "The
  // float fo and the model").
  double term_weight = 1.0;
  double eta = 0x1p-100;
  std::int32_t total_capacity = 0;

  double q(std::int32_t j, std::int32_t i) const {
    return quality[static_cast<std::size_t>(j) * static_cast<std::size_t>(m) +
                   static_cast<std::size_t>(i)];
  }
};

bool finite_within(double value) {
  return std::isfinite(value) && std::fabs(value) <= largest_value;
}

model_data read_model(const blend_instance& instance) {
  model_data data;
  data.n = instance.pile_count;
  data.m = instance.parameter_count;
  data.band = instance.penalty_model == penalty_model::band;
  if (data.n < 1 || data.m < 0) {
    throw mip_error("instancia sem pilhas");
  }
  if (instance.lot_mass < 1) {
    throw mip_error("massa do lote menor que 1");
  }
  const double weight = static_cast<double>(instance.demand_weight);
  if (!std::isfinite(weight) || weight < 0.0) {
    throw mip_error("peso da demanda negativo ou infinito");
  }
  data.lot_mass = instance.lot_mass;
  data.requested = instance.requested_quantity;
  data.weight = weight;
  const auto n = static_cast<std::size_t>(data.n);
  const auto m = static_cast<std::size_t>(data.m);
  data.capacity.resize(n);
  data.quality.resize(n * m);
  double total = 0.0;
  for (std::int32_t j = 0; j < data.n; ++j) {
    if (instance.capacity[j] < 0) {
      throw mip_error("capacidade negativa");
    }
    data.capacity[static_cast<std::size_t>(j)] = instance.capacity[j];
    total += instance.capacity[j];
    for (std::int32_t i = 0; i < data.m; ++i) {
      const double value = static_cast<double>(instance.quality[j][i]);
      if (!finite_within(value)) {
        throw mip_error("qualidade infinita ou grande demais");
      }
      data.quality[static_cast<std::size_t>(j) * m + static_cast<std::size_t>(i)] = value;
    }
  }
  if (total * data.lot_mass > exact_float_mass) {
    throw mip_error("massa total acima de 2^24");
  }
  data.total_capacity = static_cast<std::int32_t>(total);
  data.lower.resize(m);
  data.upper.resize(m);
  data.average_error.resize(m);
  data.greatest_quality.resize(m);
  for (std::int32_t i = 0; i < data.m; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (data.band) {
      data.lower[k] = static_cast<double>(instance.lower_limit[i]);
      data.upper[k] = static_cast<double>(instance.upper_limit[i]);
    } else {
      data.lower[k] = static_cast<double>(instance.required_quality[i]);
      data.upper[k] = data.lower[k];
    }
    if (!finite_within(data.lower[k]) || !finite_within(data.upper[k])) {
      throw mip_error("referencia infinita ou grande demais");
    }
    double greatest = 0.0;
    for (std::int32_t j = 0; j < data.n; ++j) {
      greatest = std::max(greatest, std::fabs(data.q(j, i)));
    }
    data.greatest_quality[k] = greatest;
    // B = Q (1 + v)^n (1 + u)^(2n + 1) + n 2^-149 <= Q exp(2 (n + 1) v) + n 2^-149, rounded up.
    const double piles = data.n;
    const double bound =
        (greatest * std::exp(2.0 * (piles + 1.0) * unit_float) + piles * 0x1p-149) *
        (1.0 + 0x1p-50);
    // E = k (h(B) + u B) + u B with k = n, every pile holding lots, plus 8 u (Q + |L| + |U|)
    // for the rounding of the model's own coefficients.
    data.average_error[k] =
        (piles * (half_float_spacing(bound) + unit_double * bound) + unit_double * bound +
         8.0 * unit_double * (greatest + std::fabs(data.lower[k]) + std::fabs(data.upper[k]))) *
        (1.0 + 0x1p-40);
  }
  // kappa = m (v + u)(1 + (2m + 1) v) + 8 u, rounded up.
  const double parameters = data.m;
  const double kappa =
      (parameters * (unit_float + unit_double) * (1.0 + (2.0 * parameters + 1.0) * unit_float) +
       8.0 * unit_double) *
          (1.0 + 0x1p-40) +
      0x1p-60;
  data.term_weight = 1.0 - kappa;
  return data;
}

// Half the spacing of floats just above fo >= 0.
double half_step_above(float fo) {
  const float next = std::nextafter(fo, std::numeric_limits<float>::infinity());
  return (static_cast<double>(next) - static_cast<double>(fo)) / 2.0;
}

// The solver's tolerance on a value taken from it.
double solver_allowance(const model_data& data, double value) {
  return solver_slack_relative * std::fabs(value) +
         solver_slack_absolute * (static_cast<double>(data.m) + 2.0);
}

// The error bound of every average over the blends of one total of lots (mip.md, "The
// averages"): the running sum after pile j holds at most min(T, c_1 + ... + c_j) lots, so it
// is at most P_j = Q min(1, C_j / T) exp(2 (n + 1) v) + n 2^-149, and its rounding at most
// h(P_j) + u P_j; summed over the piles, with u B for the shares and 8 u (Q + |L| + |U|) for the
// model's coefficients. A negative total gives the bound over every total.
std::vector<double> average_errors(const model_data& data, std::int32_t total) {
  if (total < 0) {
    return data.average_error;
  }
  std::vector<double> error(static_cast<std::size_t>(data.m), 0.0);
  if (total == 0) {
    return error;  // the blend with no lots has no average
  }
  const double piles = data.n;
  const double growth = std::exp(2.0 * (piles + 1.0) * unit_float);
  for (std::size_t i = 0; i < error.size(); ++i) {
    const double greatest = data.greatest_quality[i];
    const double bound = (greatest * growth + piles * 0x1p-149) * (1.0 + 0x1p-50);
    double sum =
        unit_double * bound +
        8.0 * unit_double * (greatest + std::fabs(data.lower[i]) + std::fabs(data.upper[i]));
    double prefix = 0.0;
    for (std::size_t j = 0; j < data.capacity.size(); ++j) {
      prefix += data.capacity[j];
      const double share = std::min(1.0, prefix / total);
      const double partial = (greatest * share * growth + piles * 0x1p-149) * (1.0 + 0x1p-50);
      sum += half_float_spacing(partial) + unit_double * partial;
    }
    error[i] = std::min(sum * (1.0 + 0x1p-40), data.average_error[i]);
  }
  return error;
}

// The most model value a blend with float fo at most `fo` can have, plus the solver's
// allowance (mip.md, "The window").
double model_cutoff(const model_data& data, float fo) {
  const double value =
      (static_cast<double>(fo) + half_step_above(fo)) / (1.0 - unit_double) * (1.0 + 0x1p-50) +
      data.eta;
  return value + solver_allowance(data, value);
}

// A proven lower bound, as a float rounded down, on the float fo of every blend whose model
// value is at least `bound` (mip.md, "The bound").
float float_bound(const model_data& data, double bound) {
  const double low =
      (bound - solver_allowance(data, bound) - data.eta) * (1.0 - unit_double) * (1.0 - 0x1p-50);
  if (!(low > 0.0)) {
    return 0.0f;
  }
  auto result = static_cast<float>(low);
  if (static_cast<double>(result) > low) {
    result = std::nextafter(result, 0.0f);
  }
  return result;
}

// The least and greatest of sum_j a_j x_j over the box 0 <= x_j <= capacity_j.
struct span_of_form {
  double least = 0.0;
  double greatest = 0.0;
};

span_of_form box_span(const model_data& data, const std::vector<double>& a) {
  span_of_form span;
  for (std::size_t j = 0; j < a.size(); ++j) {
    const double extreme = a[j] * data.capacity[j];
    (extreme < 0.0 ? span.least : span.greatest) += extreme;
  }
  return span;
}

// Big-M constants are taken a little above the box's extreme, so that the solver's rounding
// never makes them bind.
double big_m(double greatest) {
  return std::max(0.0, greatest) * (1.0 + 1e-9) + 1e-9;
}

using mip_solver::linear_model;

// One column index per name; rows are added with their names.
class model_builder {
 public:
  explicit model_builder(linear_model& model) : model_(model) {}

  int column(const std::string& name, double lower, double upper, double cost, bool integer) {
    return model_.add_column(name, lower, upper, cost, integer);
  }

  // sense 'G' (>=), 'L' (<=) or 'E' (=).
  void row(const std::string& name, const std::vector<int>& index, const std::vector<double>& value,
           char sense, double right_side) {
    model_.add_row(name, index, value, sense, right_side);
  }

 private:
  linear_model& model_;
};

std::string numbered(const char* stem, std::int32_t k) {
  return stem + std::to_string(k + 1);
}

// The model of mip.md: columns x_1..x_n, then the mass term, then per parameter its term (and,
// in the band model, its branch binary), then two binaries per pile of every excluded blend.
// `total`, when 0 or more, fixes the total of lots.
//
// The branch rows come in two forms. The certifying form lets a band average within E of its
// lower limit take either branch, as the float average may: its every blend's value is a lower
// bound on its float fo. The guiding form lets it take neither: z = 0 needs S <= (L - E) T and
// z = 1 needs S >= (L + E) T, so the branch of every blend it allows is the float evaluation's,
// and its optimum is a blend whose float fo is close to its value - a good first incumbent,
// where the certifying form's optimum may sit just above a limit in float and pay the jump.
enum class branch_rows { certifying, guiding };

linear_model build_model(const model_data& data,
                         const std::vector<std::vector<std::int32_t>>& excluded, std::int32_t total,
                         branch_rows rows = branch_rows::certifying) {
  const std::vector<double> errors = average_errors(data, total);
  linear_model model;
  model.name = "tolvane";
  model_builder build(model);
  const std::int32_t n = data.n;
  std::vector<int> lots(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) {
    lots[static_cast<std::size_t>(j)] =
        build.column(numbered("x", j), 0.0, data.capacity[static_cast<std::size_t>(j)], 0.0, true);
  }
  const auto with_lots = [&](const std::vector<double>& a, int extra, double extra_value) {
    std::vector<int> index(lots);
    std::vector<double> value(a);
    if (extra >= 0) {
      index.push_back(extra);
      value.push_back(extra_value);
    }
    return std::pair{index, value};
  };

  // Mass: e >= w (R - mu T), e >= w (mu T - R).
  const int mass =
      build.column("massa", 0.0, std::numeric_limits<double>::infinity(), 1.0 - unit_double, false);
  {
    const std::vector<double> up(static_cast<std::size_t>(n), data.weight * data.lot_mass);
    const std::vector<double> down(static_cast<std::size_t>(n), -data.weight * data.lot_mass);
    auto [i1, v1] = with_lots(up, mass, 1.0);
    build.row("massa_abaixo", i1, v1, 'G', data.weight * data.requested);
    auto [i2, v2] = with_lots(down, mass, 1.0);
    build.row("massa_acima", i2, v2, 'G', -data.weight * data.requested);
  }
  if (total >= 0) {
    const std::vector<double> ones(static_cast<std::size_t>(n), 1.0);
    build.row("total", lots, ones, 'E', total);
  }

  const double percent_mass = percent * data.lot_mass;                      // p mu
  const double inside_mass = inside_band_factor * percent * data.lot_mass;  // 100 p mu
  const double above_mass = above_band_factor * percent * data.lot_mass;    // 1000 p mu
  for (std::int32_t i = 0; i < data.m; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double error = errors[k];
    const int term = build.column(numbered("d", i), 0.0, std::numeric_limits<double>::infinity(),
                                  data.term_weight, false);
    // a_ij: coefficient of x_j in the form K sum_j (c - q_ij + s) x_j.
    const auto form = [&](double weight, double reference, double sign, double shift) {
      std::vector<double> a(static_cast<std::size_t>(n));
      for (std::int32_t j = 0; j < n; ++j) {
        a[static_cast<std::size_t>(j)] = weight * (sign * (data.q(j, i) - reference) + shift);
      }
      return a;
    };
    const auto negated = [](std::vector<double> a) {
      for (double& value : a) {
        value = -value;
      }
      return a;
    };
    if (!data.band) {
      // d >= p mu (R T - S - E T), d >= p mu (S - R T - E T).
      const std::vector<double> short_of = form(percent_mass, data.lower[k], -1.0, -error);
      const std::vector<double> beyond = form(percent_mass, data.lower[k], 1.0, -error);
      auto [i1, v1] = with_lots(negated(short_of), term, 1.0);
      build.row(numbered("abaixo_", i), i1, v1, 'G', 0.0);
      auto [i2, v2] = with_lots(negated(beyond), term, 1.0);
      build.row(numbered("acima_", i), i2, v2, 'G', 0.0);
      continue;
    }
    const double low = data.lower[k];
    const double high = data.upper[k];
    const int branch = build.column(numbered("z", i), 0.0, 1.0, 0.0, true);
    // z = 0, at or below L: S <= (L + E) T and d >= p mu (L T - S - E T).
    const double slack = rows == branch_rows::certifying ? error : -error;
    const std::vector<double> below_test = form(1.0, low, 1.0, -slack);  // S - (L + E) T
    const std::vector<double> below = form(percent_mass, low, -1.0, -error);
    // z = 1, above L: S >= (L - E) T, d >= 100 p mu (U T - S - E T), d >= 1000 p mu (S - U T - E
    // T).
    const std::vector<double> above_test = form(1.0, low, 1.0, slack);  // S - (L - E) T
    const std::vector<double> inside = form(inside_mass, high, -1.0, -error);
    const std::vector<double> above = form(above_mass, high, 1.0, -error);
    const double m_below_test = big_m(box_span(data, below_test).greatest);
    const double m_below = big_m(box_span(data, below).greatest);
    const double m_above_test = big_m(-box_span(data, above_test).least);
    const double m_inside = big_m(box_span(data, inside).greatest);
    const double m_above = big_m(box_span(data, above).greatest);
    // S - (L + E) T - Mc z <= 0
    {
      auto [index, value] = with_lots(below_test, branch, -m_below_test);
      build.row(numbered("ramo_abaixo_", i), index, value, 'L', 0.0);
    }
    // d - below(x) + Mb z >= 0
    {
      auto [index, value] = with_lots(negated(below), term, 1.0);
      index.push_back(branch);
      value.push_back(m_below);
      build.row(numbered("abaixo_", i), index, value, 'G', 0.0);
    }
    // S - (L - E) T - Md z >= -Md
    {
      auto [index, value] = with_lots(above_test, branch, -m_above_test);
      build.row(numbered("ramo_acima_", i), index, value, 'G', -m_above_test);
    }
    // d - inside(x) - Mi z >= -Mi, and the same for above.
    {
      auto [index, value] = with_lots(negated(inside), term, 1.0);
      index.push_back(branch);
      value.push_back(-m_inside);
      build.row(numbered("dentro_", i), index, value, 'G', -m_inside);
    }
    {
      auto [index, value] = with_lots(negated(above), term, 1.0);
      index.push_back(branch);
      value.push_back(-m_above);
      build.row(numbered("acima_", i), index, value, 'G', -m_above);
    }
  }

  // Every excluded blend y: some pile below (x_j <= y_j - 1) or above (x_j >= y_j + 1) it.
  for (std::size_t e = 0; e < excluded.size(); ++e) {
    const std::vector<std::int32_t>& y = excluded[e];
    std::vector<int> choices;
    const std::string tag = "fora" + std::to_string(e + 1) + "_";
    for (std::int32_t j = 0; j < n; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      const double lots_y = y[jj];
      const double cap = data.capacity[jj];
      if (lots_y >= 1.0) {
        // x_j + (cap - y_j + 1) b <= cap
        const int b = build.column(tag + numbered("menos", j), 0.0, 1.0, 0.0, true);
        build.row(tag + numbered("menos", j), {lots[jj], b}, {1.0, cap - lots_y + 1.0}, 'L', cap);
        choices.push_back(b);
      }
      if (lots_y < cap) {
        // x_j - (y_j + 1) b >= 0
        const int b = build.column(tag + numbered("mais", j), 0.0, 1.0, 0.0, true);
        build.row(tag + numbered("mais", j), {lots[jj], b}, {1.0, -(lots_y + 1.0)}, 'G', 0.0);
        choices.push_back(b);
      }
    }
    build.row(tag + "algum", choices, std::vector<double>(choices.size(), 1.0), 'G', 1.0);
  }
  return model;
}

// The values the start blend gives the lots and the branch binaries (the solver works out
// the rest).
mip_solver::start_values start_of(const model_data& data, const std::vector<std::int32_t>& start) {
  mip_solver::start_values values;
  std::vector<int>& index = values.index;
  std::vector<double>& value = values.value;
  double total = 0.0;
  for (std::int32_t j = 0; j < data.n; ++j) {
    index.push_back(j);
    value.push_back(start[static_cast<std::size_t>(j)]);
    total += start[static_cast<std::size_t>(j)];
  }
  if (data.band) {
    // Columns: n lots, the mass, then d_i, z_i per parameter.
    for (std::int32_t i = 0; i < data.m; ++i) {
      double sum = 0.0;
      for (std::int32_t j = 0; j < data.n; ++j) {
        sum += start[static_cast<std::size_t>(j)] * data.q(j, i);
      }
      index.push_back(data.n + 1 + 2 * i + 1);
      value.push_back(sum > data.lower[static_cast<std::size_t>(i)] * total ? 1.0 : 0.0);
    }
  }
  return values;
}

// Lexicographic order of blends, pile 1 first, with fo first.
bool better(float fo, const std::vector<std::int32_t>& blend, float best_fo,
            const std::vector<std::int32_t>& best) {
  if (fo != best_fo) {
    return fo < best_fo;
  }
  return best.empty() || blend < best;
}

struct search {
  search(const blend_instance& instance_, const mip_options& options_, mip_solver::solver& solver_)
      : instance(instance_), options(options_), solver(solver_), data(read_model(instance_)) {}

  const blend_instance& instance;
  const mip_options& options;
  mip_solver::solver& solver;
  model_data data;
  clock_type::time_point began = clock_type::now();
  float best_fo = std::numeric_limits<float>::infinity();
  std::vector<std::int32_t> best;
  std::vector<std::vector<std::int32_t>> excluded;
  std::int64_t nodes = 0;
  std::int32_t solves = 0;
  std::int64_t lattice_nodes = 0;
  std::int64_t lattice_visits = 0;
  // Least model value of the blends not yet settled, while the search is cut short.
  double open_bound = 0.0;
  // Least model value of the blends outside the scope being settled and not yet settled (the
  // totals after the current one, one total at a time); infinite when the scope is every blend.
  double rest_bound = std::numeric_limits<double>::infinity();

  double elapsed() const {
    return std::chrono::duration<double>(clock_type::now() - began).count();
  }
  double remaining() const {
    return options.time_limit_s > 0.0 ? options.time_limit_s - elapsed()
                                      : std::numeric_limits<double>::infinity();
  }
  clock_type::time_point deadline() const {
    return options.time_limit_s > 0.0
               ? began + std::chrono::duration_cast<clock_type::duration>(
                             std::chrono::duration<double>(options.time_limit_s))
               : clock_type::time_point::max();
  }

  void offer(const std::vector<std::int32_t>& blend) {
    const float fo = evaluate_blend(instance, blend);
    if (better(fo, blend, best_fo, best)) {
      best_fo = fo;
      best = blend;
    }
  }

  // Reports where the search stands, `bound` being the least model value of the scope's blends
  // not yet settled; the blends outside the scope keep rest_bound.
  void report(double scope_bound) const {
    if (!options.progress) {
      return;
    }
    const double bound = std::min(scope_bound, rest_bound);
    const float low = std::isfinite(bound) ? std::min(best_fo, float_bound(data, bound)) : best_fo;
    options.progress(
        mip_progress{best_fo, low, relative_gap(best_fo, low), nodes, solves, elapsed(), best});
  }

  static double relative_gap(float fo, float bound) {
    if (!(fo > bound)) {
      return 0.0;
    }
    return (static_cast<double>(fo) - static_cast<double>(bound)) / static_cast<double>(fo);
  }

  // One solve of the guiding form (band model): its blend, evaluated, is the first incumbent
  // of the certifying solves. Nothing is excluded and no bound is taken from it.
  void guide() {
    // At most half the time left, so that the certifying solves always get the rest.
    const double time_left = remaining() / 2.0;
    if (time_left <= 0.0) {
      return;
    }
    const linear_model model = build_model(data, excluded, -1, branch_rows::guiding);
    mip_solver::settings with = settings_for(time_left);
    if (std::isfinite(best_fo)) {
      with.cutoff = model_cutoff(data, best_fo);
    }
    if (!options.start.empty()) {
      with.start = start_of(data, options.start);
    }
    const mip_solver::outcome outcome = solver.solve(model, with);
    ++solves;
    nodes += outcome.nodes;
    if (const std::optional<std::vector<std::int32_t>> blend = solution_of(outcome)) {
      offer(*blend);
    }
    report(0.0);
  }

  // The settings of every solve: the time left (none when infinite) and the caller's threads.
  mip_solver::settings settings_for(double time_left) const {
    mip_solver::settings with;
    if (std::isfinite(time_left)) {
      with.seconds = time_left;
    }
    with.threads = options.threads;
    return with;
  }

  // The solver's best blend in whole lots, if it has one. A model the solver gave up on, or a
  // blend outside the capacities (the model bounds every lot so), is the solver's fault, never a
  // blend to report.
  std::optional<std::vector<std::int32_t>> solution_of(const mip_solver::outcome& outcome) const {
    if (outcome.status == mip_solver::status::failed) {
      throw mip_error("o resolvedor abandonou o modelo (dificuldade numerica)");
    }
    if (outcome.solution.empty()) {
      return std::nullopt;
    }
    if (outcome.solution.size() < static_cast<std::size_t>(data.n)) {
      throw mip_error("o resolvedor deu uma mistura fora das capacidades");
    }
    std::vector<std::int32_t> blend(static_cast<std::size_t>(data.n));
    for (std::size_t j = 0; j < blend.size(); ++j) {
      const double lots = std::round(outcome.solution[j]);
      if (!(lots >= 0.0 && lots <= data.capacity[j])) {
        throw mip_error("o resolvedor deu uma mistura fora das capacidades");
      }
      blend[j] = static_cast<std::int32_t>(lots);
    }
    return blend;
  }

  // Settles every blend of the scope (one total of lots, or every total when `total` < 0)
  // whose model value does not exceed the cutoff of the best fo: true when done, false when
  // the time ran out first (open_bound then holds the scope's proven least model value).
  // `work` bounds the solver's nodes plus one per solve, every solve together: counted, so
  // that where it stops is the same on every machine and load (the time limit aside).
  bool settle(std::int32_t total, double trivial_bound,
              std::int64_t work = std::numeric_limits<std::int64_t>::max()) {
    bool first = true;
    // The best proven least model value of the blends not yet excluded: a solve's bound stays
    // true after the blend it returned is excluded (and evaluated).
    double known_bound = trivial_bound;
    for (;;) {
      const double time_left = remaining();
      if (time_left <= 0.0 || work <= 0) {
        open_bound = known_bound;
        return false;
      }
      // One total at a time, a blend of another total is outside the model already: only the
      // exclusions of this total's blends go into it, which keeps its size to the total's own
      // window.
      std::vector<std::vector<std::int32_t>> of_total;
      if (total >= 0) {
        for (const std::vector<std::int32_t>& blend : excluded) {
          if (std::accumulate(blend.begin(), blend.end(), 0) == total) {
            of_total.push_back(blend);
          }
        }
      }
      const linear_model model = build_model(data, total >= 0 ? of_total : excluded, total);
      mip_solver::settings with = settings_for(time_left);
      if (work < std::numeric_limits<std::int64_t>::max()) {
        with.node_limit = work;
      }
      if (std::isfinite(best_fo)) {
        with.cutoff = model_cutoff(data, best_fo);
      }
      if (first && !options.start.empty() &&
          (total < 0 || std::accumulate(options.start.begin(), options.start.end(), 0) == total)) {
        with.start = start_of(data, options.start);
      }
      first = false;
      const mip_solver::outcome outcome = solver.solve(model, with);
      ++solves;
      nodes += outcome.nodes;
      work -= outcome.nodes + work_per_solve;
      const std::optional<std::vector<std::int32_t>> solution = solution_of(outcome);
      const bool settled = outcome.status == mip_solver::status::optimal ||
                           outcome.status == mip_solver::status::infeasible;
      const double bound = outcome.bound;
      if (solution) {
        if (std::find(excluded.begin(), excluded.end(), *solution) != excluded.end()) {
          throw mip_error("o resolvedor repetiu uma mistura excluida");
        }
        offer(*solution);
        excluded.push_back(*solution);
      }
      if (std::isfinite(bound)) {
        known_bound = std::max(known_bound, bound);
      }
      if (!settled) {
        open_bound = known_bound;
        report(open_bound);
        return false;
      }
      if (!solution) {
        report(std::numeric_limits<double>::infinity());
        return true;
      }
      report(known_bound);
    }
  }

  // Settles one total of lots of the target model by the lattice enumeration: every blend of
  // the total whose model value can lie within the cutoff is evaluated. False when the time
  // or the lattice's nodes ran out first, or no blend is known yet to set the radius; then
  // `total_bound` is raised to what the rounds completed prove of the total's blends not
  // visited (mip.md, "Rounds, and a bound from a total cut short").
  bool enumerate_total(std::int32_t total, double least, double& total_bound) {
    if (!std::isfinite(best_fo)) {
      return false;
    }
    improve_by_exchanges(total);
    std::vector<double> weight(static_cast<std::size_t>(data.m), percent * data.lot_mass);
    const std::vector<double> errors = average_errors(data, total);
    double shifts = 0.0;
    for (std::size_t i = 0; i < weight.size(); ++i) {
      shifts += weight[i] * errors[i] * total;
    }
    // Every blend of the total with a model value within the cutoff has
    // sum_i p mu |D_i| <= (cutoff - least) / (1 - kappa) + sum_i p mu E_i T.
    const auto limit = [&] {
      const double room = (model_cutoff(data, best_fo) - least) / data.term_weight;
      return (room + shifts) * (1.0 + 1e-12) + 1e-12;
    };
    // A blend of the total not visited has sum_i p mu |D_i| > covered, so its model value is at
    // least least + (1 - kappa) (covered - sum_i p mu E_i T): every d_i is at least
    // p mu |D_i| - p mu E_i T. The model's rows have their coefficients rounded in double, by
    // at most 3 u p mu (Q_i + |R_i| + E_i) a lot, which the shifts here take off as well.
    // Rounded down, the shifts rounded up.
    double bound_shifts = 0.0;
    for (std::size_t i = 0; i < weight.size(); ++i) {
      const double rounding = 4.0 * unit_double *
                              (data.greatest_quality[i] + std::fabs(data.lower[i]) +
                               std::fabs(data.upper[i]) + errors[i]);
      bound_shifts += weight[i] * (errors[i] + rounding) * total;
    }
    const auto bound_from = [&](double covered) {
      const double quality = (covered - bound_shifts * (1.0 + 1e-12) - 1e-12) * (1.0 - 1e-12);
      return quality > 0.0 ? least + data.term_weight * quality * (1.0 - 1e-12) : least;
    };
    std::vector<std::int32_t> capacity(static_cast<std::size_t>(data.n));
    for (std::int32_t j = 0; j < data.n; ++j) {
      capacity[static_cast<std::size_t>(j)] = instance.capacity[j];
    }
    lattice_problem problem{data.n, data.m, capacity, data.quality, data.lower, weight, total};
    lattice_stop stop;
    stop.deadline = deadline();
    if (options.lattice_node_limit > 0) {
      stop.node_limit = options.lattice_node_limit;
    }
    const lattice_rounds run = enumerate_in_rounds(
        problem, limit(),
        [&](std::span<const std::int32_t> blend) {
          ++lattice_visits;
          offer(std::vector<std::int32_t>(blend.begin(), blend.end()));
          return limit();
        },
        stop, lattice_nodes,
        [&](double covered) {
          total_bound = std::max(total_bound, bound_from(covered));
          report(total_bound);
        });
    if (run.outcome != lattice_outcome::settled) {
      report(total_bound);
    }
    return run.outcome == lattice_outcome::settled;
  }

  // Moves one lot from one pile to another while that lowers the best fo, from the best blend
  // if it has `total` lots: the enumeration's radius follows the best fo, and its cost grows
  // steeply with the radius, so a better first blend is worth a few thousand evaluations.
  void improve_by_exchanges(std::int32_t total) {
    if (best.empty() || std::accumulate(best.begin(), best.end(), 0) != total) {
      return;
    }
    std::vector<std::int32_t> blend = best;
    bool moved = true;
    while (moved) {
      moved = false;
      for (std::size_t from = 0; from < blend.size(); ++from) {
        for (std::size_t to = 0; to < blend.size(); ++to) {
          if (from == to || blend[from] == 0 ||
              blend[to] == instance.capacity[static_cast<std::int32_t>(to)]) {
            continue;
          }
          --blend[from];
          ++blend[to];
          const float before = best_fo;
          offer(blend);
          if (best_fo < before) {
            moved = true;
          } else {
            ++blend[from];
            --blend[to];
          }
        }
      }
    }
  }

  double mass_term(std::int32_t total) const {
    return quantity_term(data.requested, static_cast<double>(total) * data.lot_mass, data.weight);
  }
};

}  // namespace

mip_result mip_optimum(const blend_instance& instance, const mip_options& options) {
  const std::unique_ptr<mip_solver::solver> solver = mip_solver::cbc_solver();
  return mip_optimum(instance, options, *solver);
}

mip_result mip_optimum(const blend_instance& instance, const mip_options& options,
                       mip_solver::solver& solver) {
  search state(instance, options, solver);
  if (!options.start.empty()) {
    if (options.start.size() != static_cast<std::size_t>(instance.pile_count)) {
      throw mip_error("mistura inicial com numero errado de pilhas");
    }
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      const std::int32_t lots = options.start[static_cast<std::size_t>(j)];
      if (lots < 0 || lots > instance.capacity[j]) {
        throw mip_error("mistura inicial fora das capacidades");
      }
    }
    state.offer(options.start);
  }

  bool proven = true;
  double open_bound = std::numeric_limits<double>::infinity();
  if (options.per_total && !state.data.band) {
    std::vector<std::int32_t> totals(static_cast<std::size_t>(state.data.total_capacity) + 1);
    std::iota(totals.begin(), totals.end(), 0);
    std::stable_sort(totals.begin(), totals.end(), [&](std::int32_t a, std::int32_t b) {
      return state.mass_term(a) < state.mass_term(b);
    });
    // The least model value of a total: its mass term (every term is at least 0), less the
    // rounding of the double that holds it.
    const auto least_of = [&](std::int32_t total) {
      return state.mass_term(total) * (1.0 - 0x1p-51);
    };
    for (std::size_t k = 0; k < totals.size(); ++k) {
      const std::int32_t total = totals[k];
      const double least = least_of(total);
      state.rest_bound =
          k + 1 < totals.size() ? least_of(totals[k + 1]) : std::numeric_limits<double>::infinity();
      if (std::isfinite(state.best_fo) && least > model_cutoff(state.data, state.best_fo)) {
        break;  // this total and every later one lie beyond the cutoff
      }
      // The solver first, for a counted while: it settles a total at once when the targets lie
      // beyond what the piles reach; where it cannot, the lattice enumeration settles it.
      const std::int64_t work = options.solver_work_per_total < 0 ? default_solver_work_per_total
                                                                  : options.solver_work_per_total;
      // What this total's blends are known to be worth when it stays open: the bound of the
      // solver's probe, or its mass term alone when no probe ran; raised by the lattice's
      // rounds completed.
      double total_bound = least;
      if (work > 0) {
        if (state.settle(total, least, work)) {
          continue;
        }
        total_bound = state.open_bound;
      }
      if (!state.enumerate_total(total, least, total_bound)) {
        proven = false;
        // The open total's bound holds for its own blends only: every total not reached is
        // bounded by its mass term alone, and the next in the order has the least of them.
        open_bound = std::min(total_bound, state.rest_bound);
        break;
      }
    }
  } else {
    if (state.data.band) {
      state.guide();
    }
    if (!state.settle(-1, 0.0)) {
      proven = false;
      open_bound = state.open_bound;
    }
  }

  mip_result result;
  result.blend = state.best;
  result.fo = state.best_fo;
  result.nodes = state.nodes + state.lattice_nodes;
  result.solves = state.solves;
  result.candidates = static_cast<std::int32_t>(state.excluded.size() +
                                                static_cast<std::size_t>(state.lattice_visits));
  if (proven) {
    result.status = mip_status::proven;
    result.bound = state.best_fo;
    result.gap = 0.0;
  } else {
    result.status = mip_status::limit;
    result.bound = std::min(state.best_fo, float_bound(state.data, open_bound));
    result.gap = search::relative_gap(state.best_fo, result.bound);
  }
  if (result.blend.empty()) {
    // The time ran out before any blend was found: the blend with no lots is the only one known.
    result.blend.assign(static_cast<std::size_t>(instance.pile_count), 0);
    result.fo = evaluate_blend(instance, result.blend);
    result.bound = std::min(result.fo, result.bound);
    result.gap = search::relative_gap(result.fo, result.bound);
  }
  result.time_s = state.elapsed();
  return result;
}

void write_lp(const blend_instance& instance, const std::filesystem::path& file) {
  const model_data data = read_model(instance);
  const linear_model model = build_model(data, {}, -1);
  // CBC ends the whole program when it cannot open the file, so the file is opened here
  // first (never through a link), and a refusal told with its reason.
  const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (created < 0) {
    throw lp_file_error(errno, "nao foi possivel criar o arquivo do modelo");
  }
  ::close(created);
  mip_solver::cbc_solver()->write_lp(model, file);
  // CBC checks none of its writes: a full disk or a file-size limit leaves the file
  // cut short without a word. A model in the LP format ends with its "End" line, so a file
  // without it is cut short; a write at its end then says why.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    throw lp_file_error(errno, "o resolvedor nao gravou o arquivo do modelo");
  }
  std::ifstream written(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = written.tellg();
  std::string tail(4, '\0');
  if (size >= 4) {
    written.seekg(size - 4);
    written.read(tail.data(), 4);
  }
  if (written && tail == "End\n") {
    ::close(descriptor);
    return;
  }
  const std::string probe(1 << 16, ' ');
  const ssize_t put = ::write(descriptor, probe.data(), probe.size());
  const int error = put < 0 ? errno : 0;
  ::close(descriptor);
  throw lp_file_error(error, "o arquivo do modelo ficou incompleto");
}

}  // namespace tolvane
