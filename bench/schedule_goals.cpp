// The schedule's goals on made-up families of weekly trains: one default annealing run over
// the whole schedule against the MIP over all periods (started from it) and against the plan
// of one period at a time; then the annealing alone on the largest schedules, with its time and
// the process's peak memory. Each family draws its piles around iron-ore grades, a few scarce
// low-P piles that are also the cheapest (what a planner of one week at a time spends first),
// additions to three piles and one later week with a tighter P limit. A table on standard
// output; figures vary with the machine.
//
//   tolvane-schedule-goals [SECONDS [SEEDS [THREADS [MODELS]]]]   the MIP's time limit
//                                              (default 60), families per size (default 3), the
//                                              MIP's threads (default 1), and a path to which each
//                                              MIP model is written as MPS (MODELS-no-3-0.mps.gz
//                                              for family 3 without additions, its first solve),
//                                              to be tried with CBC's own command
//   tolvane-schedule-goals large PERIODS       the annealing alone on 100 piles, one process
//                                              per size so that each peak of memory is its own
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/schedule.hpp"
#include "optimum/schedule_mip.hpp"
#include "search/schedule_search.hpp"

namespace {

using namespace tolvane;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point began) {
  return std::chrono::duration<double>(clock_type::now() - began).count();
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Fe, SiO2, Al2O3, P, H2O (the moisture) over `periods` weeks of 30 kt in lots of 500 t.
schedule_instance make_family(std::int32_t piles, std::int32_t periods, std::uint32_t seed,
                              bool additions = true) {
  std::mt19937_64 random(seed);
  const auto draw = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  schedule_instance s;
  limits_instance& p = s.piles;
  p.pile_count = piles;
  p.parameter_count = 5;
  p.lot_mass = 500;
  p.requested_quantity = 30000;
  p.min_quantity = 28000;
  p.max_quantity = 32000;
  p.demand_weight = 5.0;
  p.moisture = 4;
  const double lots_needed = 60.0 * periods;
  const std::int32_t scarce = std::max(2, piles / 10);
  for (std::int32_t j = 0; j < piles; ++j) {
    const bool low_p = j % (piles / scarce) == 4 % (piles / scarce);
    if (low_p) {
      p.quality.insert(p.quality.end(), {draw(59.6, 60.4), draw(4.2, 4.7), draw(2.0, 2.3),
                                         draw(0.052, 0.058), draw(7.4, 8.1)});
      p.capacity.push_back(static_cast<std::int64_t>(lots_needed * 0.105 * 10.0 / piles * 2.0));
      p.cost.push_back(draw(1.2, 1.4));
    } else {
      p.quality.insert(p.quality.end(), {draw(56.5, 62.0), draw(4.0, 7.5), draw(1.8, 3.1),
                                         draw(0.076, 0.098), draw(6.0, 10.5)});
      p.capacity.push_back(static_cast<std::int64_t>(lots_needed * 1.1 / piles * draw(0.6, 1.2)));
      p.cost.push_back(draw(1.8, 3.0));
    }
    p.min_take.push_back(0);
    p.max_take.push_back(no_rate_limit);
  }
  p.parameters = {{58.0, std::nullopt, 59.0, 10.0},
                  {std::nullopt, 6.5, std::nullopt, 1.0},
                  {std::nullopt, 2.9, std::nullopt, 1.0},
                  {std::nullopt, 0.080, std::nullopt, 1.0},
                  {std::nullopt, 10.0, std::nullopt, 1.0}};
  for (std::int32_t t = 0; t < periods; ++t) {
    s.periods.push_back({30000, 28000, 32000, p.parameters});
  }
  s.periods[static_cast<std::size_t>(periods - 2)].parameters[3].max = 0.072;
  s.max_per_period.assign(static_cast<std::size_t>(piles), no_rate_limit);
  s.max_per_period[7] = 20;
  s.consistency_weight.assign(5, 0.0);
  if (additions) {
    for (const std::int32_t k : {1, 2, 3}) {
      const std::int32_t pile = (k * 5 + 1) % piles;
      s.additions.push_back(
          {periods * k / 4,
           pile,
           static_cast<std::int64_t>(draw(20, 31)),
           {draw(58.8, 60.4), draw(4.9, 5.9), draw(2.3, 2.6), draw(0.066, 0.078), draw(7.9, 8.8)}});
    }
    std::sort(s.additions.begin(), s.additions.end(), [](const auto& a, const auto& b) {
      return a.period != b.period ? a.period < b.period : a.pile < b.pile;
    });
  }
  return s;
}

int missing_periods(const schedule_instance& s, const schedule_plan& plan) {
  int missing = 0;
  for (const limits_evaluation& period : evaluate_schedule(s, plan).periods) {
    missing += period.score.violation > 0.0 ? 1 : 0;
  }
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "large") {
    const std::int32_t periods = std::atoi(argv[2]);
    const long before = peak_kib();
    const schedule_instance s = make_family(100, periods, 1);
    const auto began = clock_type::now();
    const schedule_run run = run_schedule_seeded(s, {}, 1);
    std::printf("| %d | %.2f | %.1f | %d | %lld | %.1f | %.1f |\n", periods, seconds_since(began),
                run.best_score.objective, missing_periods(s, run.best),
                static_cast<long long>(run.trials), static_cast<double>(before) / 1024.0,
                static_cast<double>(peak_kib()) / 1024.0);
    return 0;
  }
  const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::uint32_t seeds = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 3;
  const std::int32_t threads = argc > 3 ? std::atoi(argv[3]) : 1;
  const std::string models = argc > 4 ? argv[4] : "";

  std::printf("## 12 periods x 20 piles x 5 parameters\n\n");
  std::printf(
      "| family | additions mix | anneal s | anneal objective | anneal missing | MIP | MIP s | "
      "MIP objective | MIP violation | bound | anneal vs best | anneal vs bound | greedy missing "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const bool additions : {false, true}) {
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
      const schedule_instance s = make_family(20, 12, seed, additions);
      auto began = clock_type::now();
      const schedule_run run = run_schedule_seeded(s, {}, 1);
      const double anneal_s = seconds_since(began);
      schedule_mip_options options;
      options.time_limit_s = limit;
      options.threads = threads;
      options.start = run.best;
      if (!models.empty()) {
        options.model_file = models + (additions ? "-yes-" : "-no-") + std::to_string(seed) + "-";
      }
      began = clock_type::now();
      const schedule_mip_result mip = schedule_optimum(s, options);
      const double mip_s = seconds_since(began);
      int greedy_missing = -1;
      try {
        greedy_missing = missing_periods(s, greedy_schedule(s).plan);
      } catch (const schedule_mip_error&) {
      }
      const double best = mip.score.objective;
      // Objectives compare only between plans of the same violation (the order of plans).
      char versus_best[32] = "-";
      if (mip.score.violation == run.best_score.violation) {
        std::snprintf(versus_best, sizeof versus_best, "%.3f %%",
                      100.0 * (run.best_score.objective - best) / best);
      }
      char versus_bound[32] = "-";
      char bound[32] = "-";
      if (std::isfinite(mip.bound) && mip.bound != 0.0) {
        std::snprintf(versus_bound, sizeof versus_bound, "%.3f %%",
                      100.0 * (run.best_score.objective - mip.bound) / std::fabs(mip.bound));
        std::snprintf(bound, sizeof bound, "%.1f", mip.bound);
      }
      std::printf("| %u | %s | %.2f | %.1f | %d | %s | %.1f | %.1f | %.4g | %s | %s | %s | %d |\n",
                  seed, additions_mix(s) ? "yes" : "no", anneal_s, run.best_score.objective,
                  missing_periods(s, run.best),
                  mip.proven ? (mip.answer == schedule_answer::compliant ? "proven" : "proven none")
                             : (mip.linear ? "limit" : "not linear"),
                  mip_s, best, mip.score.violation, bound, versus_best, versus_bound,
                  greedy_missing);
      std::fflush(stdout);
    }
  }

  return 0;
}
