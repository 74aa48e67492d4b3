// The MIP optimum against the exact enumeration on many drawn small instances:
//   tolvane-mip-stress [INSTANCES [SEED [LIMIT_EVERY [SECONDS [FIRST]]]]]
// Each instance (band or target; 3 - 9 piles, 1 - 4 parameters, capacities 0 - 12, qualities
// and limits close together so that averages fall on and near the limits and targets; some are
// the built-in problems cut down) is solved by find_optimum on one thread and by mip_optimum
// from no start, the exact answer, a drawn blend and the worst blend found, on 1 and 4 threads,
// one model and (target) one total at a time. Every LIMIT_EVERY-th instance (default 4) is also
// solved under short time limits, where a proven answer must still be the exact one and a cut
// search must keep its bound at or below the optimum. Prints one line per mismatch with the
// instance written out to the last bit, and the counts at the end; SECONDS, when given, ends
// the run after the instance under way at that time; FIRST skips the instances before it (drawn,
// not solved), so that one of a long run is solved again alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "optimum/enumeration.hpp"
#include "optimum/mip.hpp"

namespace {

using tolvane::blend_instance;
using tolvane::penalty_model;

// Holds one allocation for a scope and gives it back to free_instance at the end, on a `continue`
// or an exception too. Copying is deleted because two owners of one instance would free it twice;
// pass a reference to `instance` instead.
struct owned_instance {
  blend_instance instance;
  explicit owned_instance(blend_instance made) : instance(std::move(made)) {}
  owned_instance(const owned_instance&) = delete;
  owned_instance& operator=(const owned_instance&) = delete;
  ~owned_instance() { tolvane::free_instance(instance); }
};

// The step k is uniform over -steps to steps: with steps 4, draws() % 9 gives 0 to 8, so k runs
// from -4 to 4, and centre 50 with spread 0.25 gives 49 to 51. The cast to int comes before the
// subtraction, which in unsigned arithmetic would wrap. So few distinct values make equal
// qualities and references common.
float near(std::mt19937& draws, float centre, float spread, int steps) {
  const int k = static_cast<int>(draws() % static_cast<std::uint32_t>(2 * steps + 1)) - steps;
  return centre + spread * static_cast<float>(k);
}

// A small instance with qualities and references on a coarse grid about one centre per
// parameter, so that averages fall on and about the limits and targets.
blend_instance drawn_instance(std::mt19937& draws, bool band) {
  // A copy, so that the drawn weight below leaves the shared objective as it is.
  tolvane::blend_objective objective = band ? tolvane::band_objective : tolvane::target_objective;
  const std::uint32_t weight_kind = draws() % 4;
  // One of four ranges: exactly 0, a whole number 0 to 3, a whole number 0 to 100, or 0.01 to 1.00
  // in hundredths.
  objective.demand_weight = weight_kind == 0   ? 0.0f
                            : weight_kind == 1 ? static_cast<float>(draws() % 4)
                            : weight_kind == 2 ? static_cast<float>(draws() % 101)
                                               : 0.01f * static_cast<float>(1 + draws() % 100);
  const std::int32_t piles = 3 + static_cast<std::int32_t>(draws() % 7);
  const std::int32_t parameters = 1 + static_cast<std::int32_t>(draws() % 4);
  blend_instance instance = tolvane::allocate_instance(piles, parameters, objective);
  // Fine grids (exact in float) or decimal ones (rounded, where float and real part ways).
  const bool decimal = draws() % 2 == 0;
  const float step = decimal ? 0.1f * static_cast<float>(1 + draws() % 3)
                             : 0.25f * static_cast<float>(1 + draws() % 2);
  // One ceiling for all piles of the instance. A drawn 0 is raised to 1, so the modulus is at
  // least 2 and capacities are then 0 or 1; with 12 they are 0 to 12. Single piles may be empty,
  // and so may all of them.
  const std::int32_t biggest = static_cast<std::int32_t>(draws() % 13);
  for (std::int32_t j = 0; j < piles; ++j) {
    instance.capacity[j] =
        static_cast<std::int32_t>(draws() % static_cast<std::uint32_t>(std::max(biggest, 1) + 1));
  }
  for (std::int32_t i = 0; i < parameters; ++i) {
    // Centres are multiples of 0.5 from 5 to 104.5, so with a step of 0.25 or 0.5 every quality
    // and limit is exact in float.
    const float centre = 5.0f + static_cast<float>(draws() % 200) * 0.5f;
    for (std::int32_t j = 0; j < piles; ++j) {
      instance.quality[j][i] = near(draws, centre, step, 4);
    }
    instance.required_quality[i] = near(draws, centre, step, 3);
    if (band) {
      instance.lower_limit[i] = near(draws, centre, step, 2);
      // The upper limit lies 0, 1 or 2 steps above the lower one, so the band is never inverted
      // but may be a single point.
      instance.upper_limit[i] = instance.lower_limit[i] + step * static_cast<float>(draws() % 3);
    }
  }
  instance.lot_mass = draws() % 3 == 0 ? 50 : 1 + static_cast<std::int32_t>(draws() % 60);
  std::int32_t total = 0;
  for (std::int32_t j = 0; j < piles; ++j) {
    total += instance.capacity[j];
  }
  // Between 0 and total + 2 lots: with 20 lots in the piles, draws() % 23 asks for 0 to 22, so
  // some requests are for nothing and some for more than the piles hold.
  instance.requested_quantity =
      instance.lot_mass *
      static_cast<std::int32_t>(draws() % static_cast<std::uint32_t>(total + 3));
  // The addition is 0 to lot_mass - 1, so even here the request can stay a whole number of lots.
  // lot_mass is at least 1, which keeps the modulus from being zero.
  if (draws() % 5 == 0) {
    instance.requested_quantity += static_cast<std::int32_t>(
        draws() % static_cast<std::uint32_t>(instance.lot_mass));  // not a whole lot
  }
  return instance;
}

// A built-in problem cut down: some of its piles and parameters, capacities scaled down.
blend_instance cut_built_in(std::mt19937& draws, bool band) {
  // The full problem is freed on return; the smaller instance built below holds its own arrays and
  // belongs to the caller.
  owned_instance full(
      tolvane::build_instance(band ? tolvane::band_objective : tolvane::target_objective));
  const std::int32_t piles = 3 + static_cast<std::int32_t>(draws() % 4);  // of 6
  const std::int32_t parameters = 1 + static_cast<std::int32_t>(draws() % 4);
  // The sizes 6 and 7 are written in by hand, and their entries index the built-in instance below,
  // so they must not exceed its piles and parameters.
  std::vector<std::int32_t> pile_of(6), parameter_of(7);
  for (std::int32_t k = 0; k < 6; ++k)
    pile_of[static_cast<std::size_t>(k)] = k;
  for (std::int32_t k = 0; k < 7; ++k)
    parameter_of[static_cast<std::size_t>(k)] = k;
  // Shuffling everything and sorting only the front picks a random subset in its original order:
  // 4,1,5,0,2,3 with three piles becomes 1,4,5. std::shuffle may differ between standard
  // libraries, so one seed repeats a run only with the same library.
  std::shuffle(pile_of.begin(), pile_of.end(), draws);
  std::shuffle(parameter_of.begin(), parameter_of.end(), draws);
  std::sort(pile_of.begin(), pile_of.begin() + piles);
  std::sort(parameter_of.begin(), parameter_of.begin() + parameters);
  tolvane::blend_objective objective = tolvane::objective_of(full.instance);
  // From 4 to 15. Capacities and request are divided by the same number, rounding down: 45 lots at
  // scale 10 become 4, and a pile smaller than the scale becomes empty.
  const std::int32_t scale = 4 + static_cast<std::int32_t>(draws() % 12);
  std::int32_t total = 0;
  blend_instance instance = tolvane::allocate_instance(piles, parameters, objective);
  for (std::int32_t j = 0; j < piles; ++j) {
    const std::int32_t from = pile_of[static_cast<std::size_t>(j)];
    instance.capacity[j] = std::min(12, full.instance.capacity[from] / scale);
    total += instance.capacity[j];
    for (std::int32_t i = 0; i < parameters; ++i) {
      instance.quality[j][i] =
          full.instance.quality[from][parameter_of[static_cast<std::size_t>(i)]];
    }
  }
  for (std::int32_t i = 0; i < parameters; ++i) {
    const std::int32_t from = parameter_of[static_cast<std::size_t>(i)];
    instance.required_quality[i] = full.instance.required_quality[from];
    if (band) {
      instance.lower_limit[i] = full.instance.lower_limit[from];
      instance.upper_limit[i] = full.instance.upper_limit[from];
    }
  }
  instance.lot_mass = full.instance.lot_mass;
  // Capped at the mass of all the chosen piles together, since dropping piles and the limit of 12
  // can shrink the stock more than the scale does. The division need not leave a whole number of
  // lots.
  instance.requested_quantity =
      std::min(full.instance.requested_quantity / scale, instance.lot_mass * total);
  if (draws() % 3 == 0) {
    instance.demand_weight = static_cast<float>(draws() % 101);
  }
  return instance;
}

// Nine significant digits are enough to read a float back unchanged, so a printed instance can be
// rebuilt exactly. Limits are touched only in the band model, the one for which the drawing
// functions set them.
void print_instance(const blend_instance& instance) {
  const bool band = instance.penalty_model == penalty_model::band;
  std::printf("  model %s piles %d parameters %d lot_mass %d requested %d weight %.9g\n",
              band ? "band" : "target", instance.pile_count, instance.parameter_count,
              instance.lot_mass, instance.requested_quantity,
              static_cast<double>(instance.demand_weight));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    std::printf("  pile %d capacity %d quality", j + 1, instance.capacity[j]);
    for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
      std::printf(" %.9g", static_cast<double>(instance.quality[j][i]));
    }
    std::printf("\n");
  }
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    std::printf("  parameter %d required %.9g", i + 1,
                static_cast<double>(instance.required_quality[i]));
    if (band) {
      std::printf(" lower %.9g upper %.9g", static_cast<double>(instance.lower_limit[i]),
                  static_cast<double>(instance.upper_limit[i]));
    }
    std::printf("\n");
  }
}

// Lots joined by commas, as in (3,0,5); an empty blend gives ().
std::string text_of(const std::vector<std::int32_t>& blend) {
  std::string text;
  for (const std::int32_t lots : blend) {
    if (!text.empty()) {
      text += ',';
    }
    text += std::to_string(lots);
  }
  return "(" + text + ")";
}

// The worst blend: by enumeration over a small space, else the worst of some drawn blends.
std::vector<std::int32_t> worst_blend(const blend_instance& instance, std::mt19937& draws) {
  const std::size_t n = static_cast<std::size_t>(instance.pile_count);
  std::vector<std::int32_t> blend(n, 0), worst(n, 0);
  // The blend of no lots is the first candidate, so the result always has one entry per pile and
  // lies within the capacities.
  float worst_fo = tolvane::evaluate_blend(instance, blend);
  if (tolvane::blend_space_size(instance) <= 20000) {
    for (;;) {
      // Counts like an odometer with pile 0 turning fastest: piles at capacity go back to 0 and
      // the next one gains a lot. Capacities 1 and 2 give (1,0), (0,1), (1,1), (0,2), (1,2). When
      // every pile is full, j reaches n and the walk ends.
      std::size_t j = 0;
      while (j < n && blend[j] == instance.capacity[static_cast<std::int32_t>(j)]) {
        blend[j++] = 0;
      }
      if (j == n)
        break;
      ++blend[j];
      const float fo = tolvane::evaluate_blend(instance, blend);
      if (fo > worst_fo) {
        worst_fo = fo;
        worst = blend;
      }
    }
    return worst;
  }
  // Uses up random numbers, unlike the enumeration above, so how far the generator moves depends
  // on the instance.
  for (int k = 0; k < 2000; ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      blend[j] = static_cast<std::int32_t>(
          draws() %
          static_cast<std::uint32_t>(instance.capacity[static_cast<std::int32_t>(j)] + 1));
    }
    const float fo = tolvane::evaluate_blend(instance, blend);
    if (fo > worst_fo) {
      worst_fo = fo;
      worst = blend;
    }
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  const long instances = argc > 1 ? std::atol(argv[1]) : 1000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
  // At least 1, because it is the divisor of the test that picks instances for the short time
  // limits.
  const long limit_every = argc > 3 ? std::max(1L, std::atol(argv[3])) : 4;
  const double budget_s = argc > 4 ? std::atof(argv[4]) : 0.0;
  const long first = argc > 5 ? std::atol(argv[5]) : 0;
  const auto run_began = std::chrono::steady_clock::now();
  const double slow_seconds = 1.0;
  // One generator feeds every instance in turn, so an instance depends on the seed and on all
  // draws before it. Adding, removing or reordering a draw changes all later instances.
  std::mt19937 draws(seed);
  std::map<std::string, long> counts;
  long solves = 0;
  long number = 0;
  for (; number < instances; ++number) {
    if (budget_s > 0.0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_began).count() >
            budget_s) {
      break;
    }
    const bool band = draws() % 2 == 0;
    owned_instance made(draws() % 6 == 0 ? cut_built_in(draws, band) : drawn_instance(draws, band));
    const blend_instance& instance = made.instance;
    const std::size_t n = static_cast<std::size_t>(instance.pile_count);
    std::vector<std::int32_t> drawn(n);
    for (std::size_t j = 0; j < n; ++j) {
      drawn[j] = static_cast<std::int32_t>(
          draws() %
          static_cast<std::uint32_t>(instance.capacity[static_cast<std::int32_t>(j)] + 1));
    }
    // Must stay ahead of the skip below: it may draw, and leaving it out would shift the instances
    // that follow.
    std::vector<std::int32_t> worst = worst_blend(instance, draws);
    if (number < first) {
      continue;  // drawn as in a whole run, not solved
    }
    tolvane::optimum_options exact_options;
    exact_options.thread_count = 1;
    const tolvane::optimum_result exact = tolvane::find_optimum(instance, exact_options);
    // Same order as start_names; the empty vector stands for no start, and the time-limited solves
    // take the drawn blend by its index 2.
    const std::vector<std::vector<std::int32_t>> starts = {{}, exact.blend, drawn, worst};
    const char* start_names[] = {"none", "exact", "drawn", "worst"};
    bool printed = false;
    const auto report = [&](const std::string& kind, const std::string& how,
                            const tolvane::mip_result& got) {
      ++counts[kind];
      std::printf(
          "MISMATCH %s instance %ld seed %u [%s]: mip %s fo %.9g bound %.9g status %s; "
          "exact %s fo %.9g\n",
          kind.c_str(), number, seed, how.c_str(), text_of(got.blend).c_str(),
          static_cast<double>(got.fo), static_cast<double>(got.bound),
          got.status == tolvane::mip_status::proven ? "proven" : "limit",
          text_of(exact.blend).c_str(), static_cast<double>(exact.fo));
      // The instance is written out once, with its first mismatch, however many of its solves
      // fail.
      if (!printed) {
        print_instance(instance);
        printed = true;
      }
      // Flushed at once, so that the mismatch is not lost if a later solve ends the process.
      std::fflush(stdout);
    };
    const auto check = [&](const tolvane::mip_options& options, const std::string& how) {
      ++solves;
      tolvane::mip_result got;
      try {
        const auto began = std::chrono::steady_clock::now();
        got = tolvane::mip_optimum(instance, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (seconds > slow_seconds) {
          ++counts["slow-solve"];
          std::printf("SLOW instance %ld [%s]: %.2f s, %lld nodes, %d solves, %d piles\n", number,
                      how.c_str(), seconds, static_cast<long long>(got.nodes), got.solves,
                      instance.pile_count);
        }
      } catch (const tolvane::mip_error& error) {
        // A refusal is counted and printed but is not a mismatch; any other exception ends the
        // run.
        ++counts["refused"];
        std::printf("REFUSED instance %ld [%s]: %s\n", number, how.c_str(), error.what());
        return;
      }
      // The size is compared first, so a blend of the wrong length is reported without being
      // evaluated. fo must equal the evaluation to the last bit, with no tolerance.
      if (got.blend.size() != n || tolvane::evaluate_blend(instance, got.blend) != got.fo) {
        report("fo-not-of-blend", how, got);
      }
      if (got.status == tolvane::mip_status::proven) {
        if (got.fo != exact.fo) {
          // Blends are compared only when fo agrees, so among blends of equal fo both methods must
          // settle on the same one.
          report("fo", how, got);
        } else if (got.blend != exact.blend) {
          report("blend", how, got);
        }
        if (got.bound != got.fo)
          report("proven-bound", how, got);
      } else {
        // A limit of 0 counts as none here, so such a search has to end proven.
        if (options.time_limit_s == 0.0)
          report("status", how, got);
        // fo is minimised: with an exact fo of 12.5, a bound of 12 is sound, while a bound of 12.6
        // or a blend of fo 12.4 is a mismatch.
        if (got.bound > exact.fo)
          report("bound-above-optimum", how, got);
        if (!got.blend.empty() && got.fo < exact.fo)
          report("fo-below-optimum", how, got);
        ++counts["cut-short"];
      }
    };
    for (std::size_t s = 0; s < starts.size(); ++s) {
      // The band model is solved only with per_total off. That makes 8 solves per band instance (4
      // starts, 2 thread counts) and 16 per target instance.
      for (const bool per_total :
           band ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
        for (const std::int32_t threads : {1, 4}) {
          tolvane::mip_options options;
          options.start = starts[s];
          options.per_total = per_total;
          options.threads = threads;
          check(options, std::string("start ") + start_names[s] + ", per_total " +
                             (per_total ? "on" : "off") + ", threads " + std::to_string(threads));
        }
      }
    }
    // Counted from 0, so the default 4 takes instances 0, 4, 8 and so on, adding 3 solves for band
    // and 6 for target.
    if (number % limit_every == 0) {
      for (const double limit : {0.001, 0.01, 0.05}) {
        for (const bool per_total :
             band ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
          tolvane::mip_options options;
          options.time_limit_s = limit;
          options.per_total = per_total;
          options.start = starts[2];
          check(options, "limit " + std::to_string(limit) + ", start drawn, per_total " +
                             (per_total ? "on" : "off"));
        }
      }
    }
    ++counts[band ? "instances-band" : "instances-target"];
  }
  // `number` includes the instances skipped by FIRST, whereas the instances-band and
  // instances-target counts hold only those solved.
  std::printf("instances %ld seed %u solves %ld\n", number, seed, solves);
  for (const auto& [kind, count] : counts) {
    std::printf("  %s %ld\n", kind.c_str(), count);
  }
  long mismatches = 0;
  for (const auto& [kind, count] : counts) {
    // Every kind not named here adds to the mismatches, so a new purely informative count must be
    // added to this test or it will fail the run. With blend 2, cut-short 40 and instances-band
    // 500, the sum is 2.
    if (kind.rfind("instances", 0) != 0 && kind != "cut-short" && kind != "refused" &&
        kind != "slow-solve") {
      mismatches += count;
    }
  }
  std::printf("mismatches %ld\n", mismatches);
  return mismatches == 0 ? 0 : 1;
}
