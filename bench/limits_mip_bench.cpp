// The limits model's MIP optimum alone on the made-up families, with no start: per instance
// its answer, whether it is proven, the objective, the bound and the gap, the solver's nodes
// and solves, and the seconds; then, on families where no blend can meet the limits, whether
// the optimum proves it and how long it takes. A table on standard output; figures vary with
// the machine.
//
//   tolvane-limits-mip-bench [SECONDS [MOST_PILES [TABLE [THREADS]]]]
//     SECONDS     the optimum's time limit per instance (default 60)
//     MOST_PILES  leave out the families of more piles (default: every family)
//     TABLE       "in" or "none": only the families with compliant blends, or only those without;
//                 anything else: both
//     THREADS     the solver's threads (default 1)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/limits.hpp"
#include "optimum/limits_mip.hpp"
#include "testkit/limits_families.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

struct size {
  std::int32_t piles;
  std::int32_t parameters;
};

const char* answer_name(tolvane::limits_answer answer) {
  switch (answer) {
    case tolvane::limits_answer::in_specification:
      return "compliant";
    case tolvane::limits_answer::no_blend_in_specification:
      return "none compliant";
    case tolvane::limits_answer::limit:
      return "limit";
  }
  return "?";
}

struct timed {
  tolvane::limits_mip_result result;
  double seconds = 0.0;
};

timed run(const tolvane::limits_family& family, double limit, std::int32_t threads) {
  const tolvane::limits_instance instance = tolvane::make_limits_family(family);
  tolvane::limits_mip_options options;
  options.time_limit_s = limit;
  options.threads = threads;
  const auto began = clock_type::now();
  timed out;
  out.result = tolvane::limits_optimum(instance, options);
  out.seconds = std::chrono::duration<double>(clock_type::now() - began).count();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::int32_t most_piles = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const std::string table = argc > 3 ? argv[3] : "";
  const std::int32_t threads = argc > 4 ? std::max(std::atoi(argv[4]), 1) : 1;
  constexpr std::uint32_t instances_per_size = 5;

  std::printf(
      "| family | seed | answer | proven | objective | bound | gap | nodes | solves | s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const size& s : {size{15, 8}, size{30, 12}, size{50, 20}, size{100, 30}}) {
    if (s.piles > most_piles || table == "none") {
      continue;
    }
    for (std::uint32_t seed = 1; seed <= instances_per_size; ++seed) {
      tolvane::limits_family family;
      family.pile_count = s.piles;
      family.parameter_count = s.parameters;
      family.seed = seed;
      family.moisture = seed % 2 == 0;
      const timed t = run(family, limit, threads);
      std::printf("| %d x %d%s | %u | %s | %s | %.6f | %.6f | %.2e | %lld | %d | %.2f |\n", s.piles,
                  s.parameters, family.moisture ? " dry" : "", seed, answer_name(t.result.answer),
                  t.result.proven ? "yes" : "no", t.result.score.objective, t.result.bound,
                  t.result.gap, static_cast<long long>(t.result.nodes), t.result.solves, t.seconds);
      std::fflush(stdout);
    }
  }

  std::printf("\n| family with no compliant blend | seed | answer | proven | violation | s |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const size& s : {size{15, 8}, size{30, 12}, size{50, 20}}) {
    if (s.piles > most_piles || table == "in") {
      continue;
    }
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      tolvane::limits_family family;
      family.pile_count = s.piles;
      family.parameter_count = s.parameters;
      family.seed = seed;
      family.in_spec_possible = false;
      const timed t = run(family, limit, threads);
      std::printf("| %d x %d | %u | %s | %s | %.6g | %.2f |\n", s.piles, s.parameters, seed,
                  answer_name(t.result.answer), t.result.proven ? "yes" : "no",
                  t.result.score.violation, t.seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
