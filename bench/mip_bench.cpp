// The MIP optimum on the made-up families, one instance per call, for the README's figures:
//   tolvane-mip-bench FAMILY PILES PARAMETERS [VARIANT] [--time-limit S] [--threads J]
//                     [--one-model] [--write-lp FILE] [--start-annealing] [--progress]
// FAMILY is band, target (the made-up instances of search/reference) or reachable (the target
// model with targets a fractional blend meets); PILES 0 takes the edition's built-in problem.
// One line: status, fo, bound, gap, nodes,
// solves, candidates and the time of the search, in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "bench/made_up_families.hpp"
#include "model/evaluation.hpp"
#include "optimum/mip.hpp"
#include "search/anneal.hpp"
#include "search/random.hpp"
#include "search/temperature.hpp"

namespace {

std::vector<std::int32_t> annealing_best(const tolvane::blend_instance& instance,
                                         const tolvane::edition_profile& profile) {
  tolvane::seed_generator(1);
  tolvane::int_vector solution = tolvane::alloc_int_vector(instance.pile_count);
  tolvane::random_solution(instance.capacity, instance.pile_count, solution);
  const float temperature = tolvane::estimate_initial_temperature(
      instance, solution, profile.heating_factor, profile.acceptance_ratio, profile.probe_trials,
      profile);
  tolvane::anneal(instance, solution, profile.trials_per_temperature, profile.final_temperature,
                  temperature, profile.cooling_factor, profile);
  const std::span<const std::int32_t> lots = solution.view();
  std::vector<std::int32_t> best(lots.begin(), lots.end());
  tolvane::free_vector(solution);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "uso: tolvane-mip-bench band|target|reachable PILHAS PARAMETROS [VARIANTE] "
                 "[--time-limit S] [--threads J] [--one-model] [--write-lp ARQUIVO] "
                 "[--start-annealing] [--progress]\n");
    return 2;
  }
  const std::string family = argv[1];
  const std::int32_t piles = std::atoi(argv[2]);
  const std::int32_t parameters = std::atoi(argv[3]);
  std::uint32_t variant = 0;
  tolvane::mip_options options;
  bool start_annealing = false;
  for (int k = 4; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--time-limit" && k + 1 < argc) {
      options.time_limit_s = std::atof(argv[++k]);
    } else if (arg == "--threads" && k + 1 < argc) {
      options.threads = std::atoi(argv[++k]);
    } else if (arg == "--one-model") {
      options.per_total = false;
    } else if (arg == "--write-lp" && k + 1 < argc) {
      options.lp_file = argv[++k];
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
  tolvane::edition_profile profile =
      family == "band" ? tolvane::second_edition : tolvane::first_edition;
  // PILES 0: the edition's built-in problem.
  tolvane::blend_instance instance =
      piles == 0              ? tolvane::build_instance(profile)
      : family == "reachable" ? tolvane::reachable_target_instance(piles, parameters, variant)
                              : tolvane::synthetic_instance(piles, parameters, profile);
  profile.requested_quantity = instance.requested_quantity;
  if (start_annealing) {
    options.start = annealing_best(instance, profile);
  }
  const tolvane::mip_result result = tolvane::mip_optimum(instance, profile, options);
  std::printf(
      "%s %dx%d #%u: %s fo %f bound %f gap %.3g nodes %lld solves %d candidates %d time %.2f s\n",
      family.c_str(), piles, parameters, variant,
      result.status == tolvane::mip_status::proven ? "proven" : "limit",
      static_cast<double>(result.fo), static_cast<double>(result.bound), result.gap,
      static_cast<long long>(result.nodes), result.solves, result.candidates, result.time_s);
  tolvane::free_instance(instance);
  return 0;
}
