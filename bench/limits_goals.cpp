// The limits model's goals on made-up families: one annealing run with the default settings
// (what `tolvane anneal` does with a file that sets none) against the MIP optimum, per
// instance: whether the run's best is compliant, and its objective's distance from the optimum's;
// and, on families where no blend can meet the limits, whether the optimum proves it and how
// long it takes. Each family twice: with its own small costs (objectives of 0.01 - 1.5, where
// 1 % is a hair) and with haulage costs on every pile and a demand weight of 5 per t
// (limits_family::haulage_costs), objectives of a mine's size. A table on standard output;
// figures vary with the machine.
//
//   tolvane-limits-goals [SECONDS]   the optimum's time limit per instance (default 60)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/limits.hpp"
#include "optimum/limits_mip.hpp"
#include "search/limits_search.hpp"
#include "testkit/limits_families.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point began) {
  return std::chrono::duration<double>(clock_type::now() - began).count();
}

struct size {
  std::int32_t piles;
  std::int32_t parameters;
};

}  // namespace

int main(int argc, char** argv) {
  const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::vector<size> sizes = {{15, 8}, {30, 12}, {50, 20}, {100, 30}};
  constexpr std::uint32_t instances_per_size = 5;
  constexpr std::uint32_t run_seed = 1;

  std::printf(
      "| family | costs | seed | run compliant | run objective | optimum | proven | gap of run | "
      "run s | optimum s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  // Per kind of costs: 0 the families' own, 1 the haulage costs.
  int in_spec_runs[2] = {0, 0};
  int within_one_percent[2] = {0, 0};
  int compared[2] = {0, 0};
  for (const int kind : {0, 1}) {
    const bool haulage = kind == 1;
    for (const size& s : sizes) {
      for (std::uint32_t seed = 1; seed <= instances_per_size; ++seed) {
        tolvane::limits_family family;
        family.haulage_costs = haulage;
        family.pile_count = s.piles;
        family.parameter_count = s.parameters;
        family.seed = seed;
        family.moisture = seed % 2 == 0;
        const tolvane::limits_instance instance = tolvane::make_limits_family(family);

        const auto run_began = clock_type::now();
        const tolvane::limits_run run = tolvane::run_limits_seeded(
            instance, tolvane::limits_default_search(instance), run_seed);
        const double run_s = seconds_since(run_began);

        tolvane::limits_mip_options options;
        options.time_limit_s = limit;
        options.start = run.best;
        const auto optimum_began = clock_type::now();
        const tolvane::limits_mip_result optimum = tolvane::limits_optimum(instance, options);
        const double optimum_s = seconds_since(optimum_began);

        const bool run_in_spec = run.best_score.violation == 0.0;
        in_spec_runs[kind] += run_in_spec ? 1 : 0;
        const double best = optimum.score.objective;
        const double gap = best != 0.0 ? (run.best_score.objective - best) / std::abs(best)
                                       : run.best_score.objective - best;
        if (optimum.score.violation == 0.0) {
          ++compared[kind];
          within_one_percent[kind] += run_in_spec && gap <= 0.01 ? 1 : 0;
        }
        std::printf("| %d x %d%s | %s | %u | %s | %.6f | %.6f | %s | %.4f %% | %.2f | %.2f |\n",
                    s.piles, s.parameters, family.moisture ? " dry" : "",
                    haulage ? "haulage" : "small", seed, run_in_spec ? "yes" : "NO",
                    run.best_score.objective, best, optimum.proven ? "yes" : "no", 100.0 * gap,
                    run_s, optimum_s);
        std::fflush(stdout);
      }
    }
  }
  for (const int kind : {0, 1}) {
    std::printf("\n%s costs: runs compliant: %d of %d; within 1 %% of the optimum: %d of %d",
                kind == 1 ? "haulage" : "small", in_spec_runs[kind],
                static_cast<int>(sizes.size() * instances_per_size), within_one_percent[kind],
                compared[kind]);
  }
  std::printf("\n\n");

  std::printf(
      "| family with no compliant blend | seed | answer proven | least violation found | optimum s "
      "|\n");
  std::printf("|---|---|---|---|---|\n");
  for (const size& s : {size{15, 8}, size{30, 12}, size{50, 20}}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      tolvane::limits_family family;
      family.pile_count = s.piles;
      family.parameter_count = s.parameters;
      family.seed = seed;
      family.in_spec_possible = false;
      const tolvane::limits_instance instance = tolvane::make_limits_family(family);
      tolvane::limits_mip_options options;
      options.time_limit_s = limit;
      const auto began = clock_type::now();
      const tolvane::limits_mip_result optimum = tolvane::limits_optimum(instance, options);
      const double took = seconds_since(began);
      const bool proven_none =
          optimum.proven && optimum.answer == tolvane::limits_answer::no_blend_in_specification;
      std::printf("| %d x %d | %u | %s | %.6g | %.2f |\n", s.piles, s.parameters, seed,
                  proven_none ? "none compliant, proven" : "NOT PROVEN", optimum.score.violation,
                  took);
      std::fflush(stdout);
    }
  }
  return 0;
}
