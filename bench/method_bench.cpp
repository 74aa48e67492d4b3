// The exact methods side by side on one instance (docs/performance.md):
//   tolvane-method-bench FILE.toml|dense [--method enumeration|lattice|mip] [--time-limit S]
//                        [--threads J] [--start-annealing] [--repeat K] [--progress] [--probe]
// --probe runs the enumeration of auto mode alone (one thread, its budget of work).
// `dense` is the made-up target instance of 30 piles and 12 parameters whose requested mass
// lies 16 t past a whole number of lots, a mass term of 160,000 at a demand weight of 10,000.
// One line per repeat: the method, status, fo, blend, nodes and the time of the search, in
// seconds; then the estimate behind the automatic choice.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/made_up_families.hpp"
#include "loader/instance_file.hpp"
#include "model/instance.hpp"
#include "optimum/enumeration.hpp"
#include "optimum/method.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

// The made-up target instance of 30 x 12 with a mass term of 160,000; or with the demand
// weight and the requested mass given.
tolvane::blend_instance dense_ties_instance(float weight, std::int32_t requested) {
  tolvane::blend_instance instance =
      tolvane::synthetic_instance(30, 12, tolvane::penalty_model::target, weight);
  instance.requested_quantity = requested > 0 ? requested : instance.requested_quantity + 16;
  return instance;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "uso: tolvane-method-bench ARQUIVO.toml|dense [--method enumeration|lattice|mip] "
        "[--time-limit S] [--threads J] [--start-annealing] [--repeat K] [--progress] [--probe]\n");
    return 2;
  }
  const std::string source = argv[1];
  tolvane::method_options options;
  bool start_annealing = false;
  bool probe = false;
  int repeat = 1;
  for (int k = 2; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--method" && k + 1 < argc) {
      options.method = tolvane::method_named(argv[++k]);
      if (!options.method) {
        std::fprintf(stderr, "tolvane-method-bench: metodo desconhecido: %s\n", argv[k]);
        return 2;
      }
    } else if (arg == "--time-limit" && k + 1 < argc) {
      options.time_limit_s = std::atof(argv[++k]);
    } else if (arg == "--threads" && k + 1 < argc) {
      options.threads = std::atoi(argv[++k]);
    } else if (arg == "--repeat" && k + 1 < argc) {
      repeat = std::atoi(argv[++k]);
    } else if (arg == "--progress") {
      options.progress = [](const tolvane::mip_progress& progress) {
        std::fprintf(stderr, "  incumbent %f bound %f nodes %lld solves %d at %.2f s\n",
                     static_cast<double>(progress.incumbent), static_cast<double>(progress.bound),
                     static_cast<long long>(progress.nodes), progress.solves, progress.seconds);
      };
    } else if (arg == "--probe") {
      probe = true;
    } else if (arg == "--start-annealing") {
      start_annealing = true;
    } else {
      std::fprintf(stderr, "tolvane-method-bench: argumento desconhecido: %s\n", arg.c_str());
      return 2;
    }
  }
  std::optional<tolvane::loaded_instance> loaded;
  tolvane::blend_instance made;
  const tolvane::blend_instance* instance = nullptr;
  if (source == "reachable") {
    // Targets a fractional blend meets, the same mass term.
    made = tolvane::reachable_target_instance(30, 12, 0);
    made.requested_quantity += 16;
    instance = &made;
  } else if (source.starts_with("dense")) {
    float weight = 10000.0f;
    std::int32_t requested = 0;
    std::sscanf(source.c_str(), "dense:%f:%d", &weight, &requested);
    made = dense_ties_instance(weight, requested);
    instance = &made;
  } else {
    loaded.emplace(tolvane::load_instance(source));
    instance = &loaded->instance;
  }
  const tolvane::search_settings& settings = instance->penalty_model == tolvane::penalty_model::band
                                                 ? tolvane::band_search
                                                 : tolvane::target_search;
  if (start_annealing) {
    // The best blend of the annealing run from seed 1, as the command starts the MIP.
    options.start = [&] { return tolvane::run_seeded(*instance, settings, 1).best; };
  }
  if (probe) {
    // The enumeration of auto mode alone: one thread, the budget of work.
    tolvane::optimum_options budget;
    budget.thread_count = 1;
    budget.work_limit = tolvane::enumeration_work_budget;
    for (int r = 0; r < repeat; ++r) {
      const auto began = std::chrono::steady_clock::now();
      const tolvane::optimum_result found = tolvane::find_optimum(*instance, budget);
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
      std::printf("probe: %s fo %f work %llu evaluated %llu time %.4f s\n",
                  found.settled ? "settled" : "unsettled", static_cast<double>(found.fo),
                  static_cast<unsigned long long>(found.work),
                  static_cast<unsigned long long>(found.evaluated), spent.count());
    }
    return 0;
  }
  for (int r = 0; r < repeat; ++r) {
    const auto began = std::chrono::steady_clock::now();
    const tolvane::method_result result = tolvane::settle_optimum(*instance, options);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    std::printf("%s: %s fo %f bound %f nodes %lld solves %d blend",
                std::string(tolvane::method_name(result.method)).c_str(),
                result.optimum.status == tolvane::mip_status::proven ? "proven" : "limit",
                static_cast<double>(result.optimum.fo), static_cast<double>(result.optimum.bound),
                static_cast<long long>(result.optimum.nodes), result.optimum.solves);
    for (const std::int32_t lots : result.optimum.blend) {
      std::printf(" %d", lots);
    }
    std::printf(" time %.4f s (search %.4f s)\n", spent.count(), result.optimum.time_s);
  }
  const tolvane::method_estimate estimate = tolvane::estimate_method(*instance);
  std::printf("estimate: blends %llu, table cells %llu, least mass term %f, its float spacing %g\n",
              static_cast<unsigned long long>(estimate.blend_count),
              static_cast<unsigned long long>(estimate.table_cells), estimate.least_mass_term,
              estimate.tie_spacing);
  if (instance == &made) {
    tolvane::free_instance(made);
  }
  return 0;
}
