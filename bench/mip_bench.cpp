// The MIP optimum on the made-up families, one instance per call (docs/performance.md):
//   tolvane-mip-bench FAMILY PILES PARAMETERS [VARIANT] [--time-limit S] [--threads J]
//                     [--one-model] [--write-lp FILE] [--start-annealing] [--progress]
//                     [--solver-work N] [--lattice-nodes N]
// --solver-work and --lattice-nodes set mip_options::solver_work_per_total and
// lattice_node_limit (counted work: the same path on every machine).
// FAMILY is band, target (the made-up instances of testkit/) or reachable (the target
// model with targets a fractional blend meets); PILES 0 takes the edition's built-in problem.
// One line: status, fo, bound, gap, nodes,
// solves, candidates and the time of the search, in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/made_up_families.hpp"
#include "cli/model_file.hpp"
#include "cli/whole_file.hpp"
#include "model/instance.hpp"
#include "optimum/mip.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"
#include "testkit/synthetic_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "uso: tolvane-mip-bench band|target|reachable PILHAS PARAMETROS [VARIANTE] "
                 "[--time-limit S] [--threads J] [--one-model] [--write-lp ARQUIVO] "
                 "[--start-annealing] [--progress] [--solver-work N] [--lattice-nodes N]\n");
    return 2;
  }
  const std::string family = argv[1];
  const std::int32_t piles = std::atoi(argv[2]);
  const std::int32_t parameters = std::atoi(argv[3]);
  std::uint32_t variant = 0;
  tolvane::mip_options options;
  std::string lp_file;
  bool start_annealing = false;
  for (int k = 4; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--time-limit" && k + 1 < argc) {
      options.time_limit_s = std::atof(argv[++k]);
    } else if (arg == "--threads" && k + 1 < argc) {
      options.threads = std::atoi(argv[++k]);
    } else if (arg == "--solver-work" && k + 1 < argc) {
      options.solver_work_per_total = std::atoll(argv[++k]);
    } else if (arg == "--lattice-nodes" && k + 1 < argc) {
      options.lattice_node_limit = std::atoll(argv[++k]);
    } else if (arg == "--one-model") {
      options.per_total = false;
    } else if (arg == "--write-lp" && k + 1 < argc) {
      lp_file = argv[++k];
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
      piles == 0 ? tolvane::build_instance(objective)
      : family == "reachable"
          ? tolvane::reachable_target_instance(piles, parameters, variant)
          : tolvane::synthetic_instance(piles, parameters, objective.penalty_model,
                                        objective.demand_weight);
  if (start_annealing) {
    // The best blend of the annealing run from seed 1.
    options.start = tolvane::run_seeded(instance, settings, 1).best;
  }
  if (!lp_file.empty()) {
    // The model in real arithmetic, as `tolvane optimum --write-lp` writes it (cli/model_file.hpp).
    try {
      for (const std::string& warning :
           tolvane::write_whole(lp_file, tolvane::real_lp_text(instance))) {
        std::fprintf(stderr, "tolvane-mip-bench: aviso: %s\n", warning.c_str());
      }
    } catch (const tolvane::output_file_error& failure) {
      std::fprintf(stderr, "tolvane-mip-bench: %s: %s\n", lp_file.c_str(), failure.what());
      return 1;
    }
  }
  const tolvane::mip_result result = tolvane::mip_optimum(instance, options);
  std::printf(
      "%s %dx%d #%u: %s fo %f bound %f gap %.3g nodes %lld solves %d candidates %d time %.2f s\n",
      family.c_str(), piles, parameters, variant,
      result.status == tolvane::mip_status::proven ? "proven" : "limit",
      static_cast<double>(result.fo), static_cast<double>(result.bound), result.gap,
      static_cast<long long>(result.nodes), result.solves, result.candidates, result.time_s);
  tolvane::free_instance(instance);
  return 0;
}
