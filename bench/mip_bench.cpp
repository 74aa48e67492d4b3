// The MIP optimum on the made-up families, one instance per call (docs/performance.md):
//   tolvane-mip-bench FAMILY PILES PARAMETERS [VARIANT] [--time-limit S] [--threads J]
//                     [--one-model] [--write-lp FILE] [--write-real-lp FILE]
//                     [--start-annealing] [--progress] [--errors]
// FAMILY is band, target (the made-up instances of testkit/ and their variants,
// bench/made_up_families.hpp) or reachable (the target model with targets a fractional blend
// meets); PILES 0 takes the edition's built-in problem. --write-real-lp writes the model in
// real arithmetic (no float allowance), for the cbc program beside the search; --errors prints
// how far the float averages of the answer lie from the exact ones, beside the bound the model
// allows for them. One line: status, fo, bound, gap, nodes, solves, candidates and the time of
// the search, in seconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/made_up_families.hpp"
#include "cli/model_file.hpp"
#include "cli/whole_file.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "optimum/mip.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

// The model of optimum/mip.md in real arithmetic: the same columns and rows with every float
// allowance at 0 and every weight exact, so its optimum is the best blend in real arithmetic.
std::string real_lp_text(const tolvane::blend_instance& instance) {
  const std::int32_t n = instance.pile_count;
  const std::int32_t m = instance.parameter_count;
  const bool band = instance.penalty_model == tolvane::penalty_model::band;
  const double mu = instance.lot_mass;
  const double w = instance.demand_weight;
  const double requested = instance.requested_quantity;
  std::string text = "\\Problem name: tolvane_real\n\nMinimize\nobj: massa";
  const auto number = [](double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%+.17g", value);
    return std::string(buffer);
  };
  for (std::int32_t i = 0; i < m; ++i) {
    text += " + d" + std::to_string(i + 1);
  }
  text += "\nSubject To\n";
  // sum_j a_j x_j [+ extra] sense right
  const auto row = [&](const std::string& name, const std::vector<double>& a,
                       const std::string& extra, const char* sense, double right) {
    text.append(name).append(":");
    for (std::int32_t j = 0; j < n; ++j) {
      text.append(" ").append(number(a[static_cast<std::size_t>(j)]));
      text.append(" x").append(std::to_string(j + 1));
    }
    text.append(extra).append(" ").append(sense).append(" ").append(number(right)).append("\n");
  };
  row("massa_abaixo", std::vector<double>(static_cast<std::size_t>(n), w * mu), " + massa",
      ">=", w * requested);
  row("massa_acima", std::vector<double>(static_cast<std::size_t>(n), -w * mu), " + massa",
      ">=", -w * requested);
  const auto form = [&](std::int32_t i, double weight, double reference, double sign) {
    std::vector<double> a(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
      a[static_cast<std::size_t>(j)] =
          weight * sign * (static_cast<double>(instance.quality[j][i]) - reference);
    }
    return a;
  };
  const auto greatest = [&](const std::vector<double>& a) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
      sum += std::max(0.0, a[static_cast<std::size_t>(j)]) * instance.capacity[j];
    }
    return sum * (1.0 + 1e-9) + 1e-9;
  };
  const auto negated = [](std::vector<double> a) {
    for (double& value : a) {
      value = -value;
    }
    return a;
  };
  const double p = tolvane::percent * mu;
  for (std::int32_t i = 0; i < m; ++i) {
    const std::string k = std::to_string(i + 1);
    const std::string d = " + d" + k;
    if (!band) {
      const double target = instance.required_quality[i];
      row("abaixo_" + k, negated(form(i, p, target, -1.0)), d, ">=", 0.0);
      row("acima_" + k, negated(form(i, p, target, 1.0)), d, ">=", 0.0);
      continue;
    }
    const double low = instance.lower_limit[i];
    const double high = instance.upper_limit[i];
    const std::string z = "z" + k;
    // z = 0: S - L T <= Mc z, d >= p mu (L T - S) - Mb z.
    const std::vector<double> below_test = form(i, 1.0, low, 1.0);
    const std::vector<double> below = form(i, p, low, -1.0);
    // z = 1: S - L T >= -Md (1 - z), d >= 100 p mu (U T - S) - Mi (1 - z), and 1000 above.
    const std::vector<double> above_test = below_test;
    const std::vector<double> inside = form(i, tolvane::inside_band_factor * p, high, -1.0);
    const std::vector<double> above = form(i, tolvane::above_band_factor * p, high, 1.0);
    const double mc = greatest(below_test);
    const double mb = greatest(below);
    const double md = greatest(negated(above_test));
    const double mi = greatest(inside);
    const double ma = greatest(above);
    row("ramo_abaixo_" + k, below_test, " " + number(-mc) + " " + z, "<=", 0.0);
    row("abaixo_" + k, negated(below), d + " " + number(mb) + " " + z, ">=", 0.0);
    row("ramo_acima_" + k, above_test, " " + number(-md) + " " + z, ">=", -md);
    row("dentro_" + k, negated(inside), d + " " + number(-mi) + " " + z, ">=", -mi);
    row("acima_" + k, negated(above), d + " " + number(-ma) + " " + z, ">=", -ma);
  }
  text += "Bounds\n";
  for (std::int32_t j = 0; j < n; ++j) {
    text +=
        " 0 <= x" + std::to_string(j + 1) + " <= " + std::to_string(instance.capacity[j]) + "\n";
  }
  if (band) {
    for (std::int32_t i = 0; i < m; ++i) {
      text += " 0 <= z" + std::to_string(i + 1) + " <= 1\n";
    }
  }
  text += "Generals\n";
  for (std::int32_t j = 0; j < n; ++j) {
    text += " x" + std::to_string(j + 1) + "\n";
  }
  if (band) {
    for (std::int32_t i = 0; i < m; ++i) {
      text += " z" + std::to_string(i + 1) + "\n";
    }
  }
  text += "End\n";
  return text;
}

// Per parameter, the greatest distance between the float average of `blend` and the exact one
// (in long double, from the float qualities), for the results file.
void print_average_errors(const tolvane::blend_instance& instance,
                          const std::vector<std::int32_t>& blend) {
  std::int32_t total = 0;
  std::int32_t used = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    total += blend[static_cast<std::size_t>(j)];
    used += blend[static_cast<std::size_t>(j)] > 0 ? 1 : 0;
  }
  if (total == 0) {
    return;
  }
  std::vector<float> averages(static_cast<std::size_t>(instance.parameter_count));
  tolvane::blend_quality(instance, blend, averages);
  double worst = 0.0;
  std::int32_t worst_parameter = 0;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    long double sum = 0.0L;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      sum += static_cast<long double>(blend[static_cast<std::size_t>(j)]) *
             static_cast<long double>(instance.quality[j][i]);
    }
    const long double exact = sum / static_cast<long double>(total);
    const auto error = static_cast<double>(
        std::fabs(static_cast<long double>(averages[static_cast<std::size_t>(i)]) - exact));
    if (error > worst) {
      worst = error;
      worst_parameter = i;
    }
  }
  std::printf("  total %d lots, %d piles used; largest float-average error %.3g (parameter %d)\n",
              total, used, worst, worst_parameter + 1);
  // The bound on parameter 1 (the largest qualities of the made-up families), as optimum/mip.md
  // derives it: k (h(B) + u B) + u B, with k the piles used and with k every pile (the model's).
  if (instance.parameter_count > 0) {
    double greatest = 0.0;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      greatest = std::max(greatest, std::fabs(static_cast<double>(instance.quality[j][0])));
    }
    const double piles = instance.pile_count;
    const double bound = greatest * std::exp(2.0 * (piles + 1.0) * 0x1p-24) + piles * 0x1p-149;
    int exponent = 0;
    std::frexp(bound, &exponent);
    const double per_pile = std::ldexp(1.0, exponent - 25) + 0x1p-53 * bound;
    long double sum = 0.0L;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      sum += static_cast<long double>(blend[static_cast<std::size_t>(j)]) *
             static_cast<long double>(instance.quality[j][0]);
    }
    const auto error = static_cast<double>(
        std::fabs(static_cast<long double>(averages[0]) - sum / static_cast<long double>(total)));
    std::printf("  parameter 1: error %.3g, bound %.3g with the %d piles used, %.3g with all %d\n",
                error, used * per_pile + 0x1p-53 * bound, used, piles * per_pile + 0x1p-53 * bound,
                instance.pile_count);
  }
  std::printf("  blend");
  for (const std::int32_t lots : blend) {
    std::printf(" %d", lots);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "uso: tolvane-mip-bench band|target|reachable PILHAS PARAMETROS [VARIANTE] "
                 "[--time-limit S] [--threads J] [--one-model] [--write-lp ARQUIVO] "
                 "[--write-real-lp ARQUIVO] [--start-annealing] [--progress] [--errors]\n");
    return 2;
  }
  const std::string family = argv[1];
  const std::int32_t piles = std::atoi(argv[2]);
  const std::int32_t parameters = std::atoi(argv[3]);
  std::uint32_t variant = 0;
  tolvane::mip_options options;
  std::string lp_file;
  std::string real_lp_file;
  bool start_annealing = false;
  bool errors = false;
  for (int k = 4; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--time-limit" && k + 1 < argc) {
      options.time_limit_s = std::atof(argv[++k]);
    } else if (arg == "--threads" && k + 1 < argc) {
      options.threads = std::atoi(argv[++k]);
    } else if (arg == "--one-model") {
      options.per_total = false;
    } else if (arg == "--write-lp" && k + 1 < argc) {
      lp_file = argv[++k];
    } else if (arg == "--write-real-lp" && k + 1 < argc) {
      real_lp_file = argv[++k];
    } else if (arg == "--errors") {
      errors = true;
    } else if (arg == "--progress") {
      options.progress = [](const tolvane::mip_progress& progress) {
        std::fprintf(stderr, "  incumbent %f bound %f gap %.3g nodes %lld solves %d at %.2f s\n",
                     static_cast<double>(progress.incumbent), static_cast<double>(progress.bound),
                     progress.gap, static_cast<long long>(progress.nodes), progress.solves,
                     progress.seconds);
      };
    } else if (arg == "--start-annealing") {
      start_annealing = true;
    } else {
      variant = static_cast<std::uint32_t>(std::atoi(argv[k]));
    }
  }
  const tolvane::blend_objective& objective =
      family == "band" ? tolvane::band_objective : tolvane::target_objective;
  const tolvane::search_settings& settings =
      family == "band" ? tolvane::band_search : tolvane::target_search;
  // PILES 0: the edition's built-in problem.
  tolvane::blend_instance instance =
      piles == 0              ? tolvane::build_instance(objective)
      : family == "reachable" ? tolvane::reachable_target_instance(piles, parameters, variant)
                              : tolvane::made_up_variant(piles, parameters, objective.penalty_model,
                                                         objective.demand_weight, variant);
  if (start_annealing) {
    // The best blend of the annealing run from seed 1.
    options.start = tolvane::run_seeded(instance, settings, 1).best;
  }
  if (!lp_file.empty()) {
    // The model, written as the tolvane command writes it (cli/model_file.hpp).
    try {
      for (const std::string& warning :
           tolvane::write_whole(lp_file, tolvane::lp_model_text(instance))) {
        std::fprintf(stderr, "tolvane-mip-bench: aviso: %s\n", warning.c_str());
      }
    } catch (const tolvane::output_file_error& failure) {
      std::fprintf(stderr, "tolvane-mip-bench: %s: %s\n", lp_file.c_str(), failure.what());
      return 1;
    }
  }
  if (!real_lp_file.empty()) {
    std::ofstream(real_lp_file, std::ios::binary) << real_lp_text(instance);
  }
  const tolvane::mip_result result = tolvane::mip_optimum(instance, options);
  std::printf(
      "%s %dx%d #%u: %s fo %f bound %f gap %.3g nodes %lld solves %d candidates %d time %.2f s\n",
      family.c_str(), piles, parameters, variant,
      result.status == tolvane::mip_status::proven ? "proven" : "limit",
      static_cast<double>(result.fo), static_cast<double>(result.bound), result.gap,
      static_cast<long long>(result.nodes), result.solves, result.candidates, result.time_s);
  if (errors) {
    print_average_errors(instance, result.blend);
  }
  tolvane::free_instance(instance);
  return 0;
}
