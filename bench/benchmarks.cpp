// The cost of the evaluation, and of one trial, of the temperature estimate, of a whole
// annealing run and of its hot and cold levels apart, each measured for the programs' search
// (the one loop over the certified kernel, "search") and for the same loop over the exact
// kernel ("exact") side by side; the run ends with the ratio of every such pair. The whole
// runs, the estimate and the whole sessions are also measured on the plain form of the search
// ("plain": the literal form of the tests, which evaluates the blend before the move afresh at
// every draw, into a heap scratch vector, and computes every exponential), the yardstick the
// search's speed was first set against, and the ratio search / plain closes the run beside.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/edition_profile.hpp"
#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/algorithm.hpp"
#include "search/anneal.hpp"
#include "search/certified_kernel.hpp"
#include "search/exact_kernel.hpp"
#include "search/moves.hpp"
#include "search/random.hpp"
#include "search/seeded_run.hpp"
#include "search/settings.hpp"
#include "search/temperature.hpp"
#include "testkit/literal_search.hpp"
#include "testkit/synthetic_instance.hpp"

namespace {

using namespace tolvane;

constexpr std::uint32_t start_seed = 20240611;
constexpr std::uint32_t search_seed = 7;
constexpr std::int32_t blends_per_sweep = 64;
constexpr std::int32_t trials_per_sample = 10000;
constexpr float cold_temperature = 0.01f;
constexpr int whole_run_repetitions = 5;

enum class form { search, exact, plain };

const char* form_name(form f) {
  switch (f) {
    case form::search:
      return "search";
    case form::exact:
      return "exact";
    case form::plain:
      break;
  }
  return "plain";
}

// The forms a benchmark is registered for: the pair, or the pair and the plain form.
constexpr form paired[] = {form::search, form::exact};
constexpr form with_plain[] = {form::search, form::exact, form::plain};

// An instance, the search settings and print switches of an edition, a start blend drawn from
// a fixed seed, and the temperature the estimate gives that blend.
struct fixed_start {
  search_settings settings;
  print_switches print;
  blend_instance instance;
  int_vector blend;
  float temperature;
};

fixed_start make_start(const edition_profile& edition, blend_instance instance) {
  fixed_start start{edition.search, edition.print, std::move(instance), {}, 0.0f};
  start.blend = alloc_int_vector(start.instance.pile_count);
  random_start(start.instance, start_seed, start.blend);
  start.temperature = estimate_initial_temperature(start.instance, start.blend, start.settings);
  return start;
}

fixed_start builtin_start(const edition_profile& edition) {
  return make_start(edition, build_instance(edition.objective));
}

void report_tally(benchmark::State& state, const search_tally& tally) {
  state.counters["trials"] = static_cast<double>(tally.trials);
  state.counters["evaluations"] = static_cast<double>(tally.evaluations);
}

// The hooks the edition's dialogue sets (in the first edition, a line at every new best and the
// best blend's lines at the end; none in the second), doing the least work that still calls
// them.
anneal_hooks counting_hooks(const print_switches& print, std::int64_t& lines) {
  anneal_hooks hooks;
  if (print.report_progress) {
    hooks.new_best = [&lines](float) { ++lines; };
  }
  if (print.report_inside_search) {
    hooks.best_found = [&lines](std::span<const std::int32_t>) { ++lines; };
  }
  return hooks;
}

float run_anneal(form f, const blend_instance& instance, std::span<std::int32_t> solution,
                 float initial_temperature, const search_settings& settings,
                 const anneal_hooks& hooks, search_tally& tally) {
  if (f == form::search) {
    return anneal_with<certified_kernel>(instance, solution, initial_temperature, settings, hooks,
                                         &tally);
  }
  if (f == form::plain) {
    return literal::anneal(instance, solution, initial_temperature, settings, hooks, &tally);
  }
  return anneal_with<exact_kernel>(instance, solution, initial_temperature, settings, hooks,
                                   &tally);
}

// Blends within the capacities, drawn from a generator of the benchmark's own.
std::vector<std::int32_t> sample_blends(const blend_instance& instance) {
  std::minstd_rand draws(start_seed);
  std::vector<std::int32_t> blends;
  for (std::int32_t b = 0; b < blends_per_sweep; ++b) {
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      const auto room = static_cast<std::uint32_t>(instance.capacity[j] + 1);
      blends.push_back(static_cast<std::int32_t>(draws() % room));
    }
  }
  return blends;
}

void evaluation(benchmark::State& state, const blend_instance& instance) {
  const std::vector<std::int32_t> blends = sample_blends(instance);
  const auto width = static_cast<std::size_t>(instance.pile_count);
  std::size_t next = 0;
  for (auto _ : state) {
    const std::span<const std::int32_t> blend(blends.data() + next * width, width);
    const float fo = evaluate_blend(instance, blend);
    benchmark::DoNotOptimize(fo);
    next = (next + 1) % static_cast<std::size_t>(blends_per_sweep);
  }
}

// Annealing searches from `from` (a blend of the start's instance), the same seed every time,
// as the benchmark's loop asks for them: the edition's settings with these trials per level,
// final temperature and cooling factor. Returns the work of the last one.
search_tally timed_anneals(benchmark::State& state, form f, const fixed_start& start,
                           std::span<const std::int32_t> from, std::int32_t trials,
                           float final_temperature, float initial_temperature,
                           float cooling_factor) {
  search_settings settings = start.settings;
  settings.trials_per_temperature = trials;
  settings.final_temperature = final_temperature;
  settings.cooling_factor = cooling_factor;
  int_vector solution = alloc_int_vector(start.instance.pile_count);
  std::int64_t lines = 0;
  const anneal_hooks hooks = counting_hooks(start.print, lines);
  search_tally tally;
  for (auto _ : state) {
    copy_solution(solution, from, start.instance.pile_count);
    seed_generator(search_seed);
    tally = {};
    const float fo_star =
        run_anneal(f, start.instance, solution, initial_temperature, settings, hooks, tally);
    benchmark::DoNotOptimize(fo_star);
  }
  return tally;
}

// One level of trials at a fixed temperature from the fixed start; reports the time per trial.
void trials_at(benchmark::State& state, form f, const fixed_start& start, float temperature) {
  const search_tally tally = timed_anneals(state, f, start, start.blend, trials_per_sample,
                                           temperature * 0.75f, temperature, 0.5f);
  state.counters["per_trial"] = benchmark::Counter(
      static_cast<double>(tally.trials),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["evaluations"] = static_cast<double>(tally.evaluations);
}

// The blend a whole run of the edition returns from the fixed start, where its last levels
// spend their trials.
std::vector<std::int32_t> end_blend(const fixed_start& start) {
  int_vector solution = alloc_int_vector(start.instance.pile_count);
  copy_solution(solution, start.blend, start.instance.pile_count);
  seed_generator(search_seed);
  anneal(start.instance, solution, start.temperature, start.settings);
  const std::span<const std::int32_t> returned = solution;
  return {returned.begin(), returned.end()};
}

// Trials at the cold temperature from the end blend: nearly every one a rejection.
void trials_at_end(benchmark::State& state, form f, const fixed_start& start,
                   std::span<const std::int32_t> end) {
  const search_tally tally = timed_anneals(state, f, start, end, trials_per_sample,
                                           cold_temperature * 0.75f, cold_temperature, 0.5f);
  state.counters["per_trial"] = benchmark::Counter(
      static_cast<double>(tally.trials),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["evaluations"] = static_cast<double>(tally.evaluations);
}

// The draws alone of as many rejected trials from the end blend, as the annealing's rule makes
// them (a direction and a pile until the move is allowed, then u), the move undone: what a
// cold trial costs before any question is asked.
void draws_at_end(benchmark::State& state, const fixed_start& start,
                  std::span<const std::int32_t> end) {
  std::vector<std::int32_t> solution(end.begin(), end.end());
  const std::span<const std::int32_t> capacity = start.instance.capacity;
  const draw_bound piles = bound_of(start.instance.pile_count);
  const auto allowed = [&solution, capacity](std::int32_t pile, std::int32_t direction) {
    const auto j = static_cast<std::size_t>(pile);
    return anneal_rule::allows(solution[j], capacity[j], direction);
  };
  seed_generator(search_seed);
  std::uint64_t drawn = 0;
  for (auto _ : state) {
    for (std::int32_t trial = 0; trial < trials_per_sample; ++trial) {
      const pile_move move = draw_move(solution, piles, allowed);
      drawn += draw_uniform_step();
      undo_move(solution, move);
    }
  }
  benchmark::DoNotOptimize(drawn);
  state.counters["per_trial"] = benchmark::Counter(
      static_cast<double>(trials_per_sample),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void estimate(benchmark::State& state, form f, const fixed_start& start) {
  int_vector solution = alloc_int_vector(start.instance.pile_count);
  search_tally tally;
  for (auto _ : state) {
    copy_solution(solution, start.blend, start.instance.pile_count);
    seed_generator(search_seed);
    tally = {};
    const auto estimate_form = f == form::search  ? estimate_with<certified_kernel>
                               : f == form::exact ? estimate_with<exact_kernel>
                                                  : literal::estimate_initial_temperature;
    const float temperature = estimate_form(start.instance, solution, start.settings, &tally);
    benchmark::DoNotOptimize(temperature);
  }
  report_tally(state, tally);
}

// The levels of the edition's run from initial_temperature down to final_temperature,
// started from `from`, as the annealing run calls them.
void run_levels(benchmark::State& state, form f, const fixed_start& start,
                std::span<const std::int32_t> from, float initial_temperature,
                float final_temperature) {
  const search_settings& settings = start.settings;
  report_tally(state,
               timed_anneals(state, f, start, from, settings.trials_per_temperature,
                             final_temperature, initial_temperature, settings.cooling_factor));
}

// A whole run cut in two where its hottest levels end, to show how the time divides between
// the levels that keep most moves and those that keep almost none: the first `hot_share` of
// the levels from the fixed start, and the rest from the blend those return (as the run
// would go on, but from its best blend rather than its current one).
constexpr double hot_share = 0.3;

struct split_run {
  float temperature;                // the first level of the cold part
  std::vector<std::int32_t> blend;  // what the hot part returns
};

split_run split_of(const fixed_start& start) {
  const search_settings& settings = start.settings;
  const auto cooled = [&settings](float t) {
    return static_cast<float>(static_cast<double>(settings.cooling_factor) *
                              static_cast<double>(t));
  };
  std::int32_t levels = 0;
  for (float t = start.temperature; t > settings.final_temperature; t = cooled(t)) {
    ++levels;
  }
  split_run split{start.temperature, {}};
  for (std::int32_t level = 0; level < static_cast<std::int32_t>(hot_share * levels); ++level) {
    split.temperature = cooled(split.temperature);
  }
  int_vector solution = alloc_int_vector(start.instance.pile_count);
  copy_solution(solution, start.blend, start.instance.pile_count);
  seed_generator(search_seed);
  search_settings hot_part = settings;
  hot_part.final_temperature = split.temperature;
  anneal(start.instance, solution, start.temperature, hot_part);
  const std::span<const std::int32_t> returned = solution;
  split.blend.assign(returned.begin(), returned.end());
  return split;
}

// One whole session of a real program, "1 1 2 0" on its standard input (a random start from
// the clock, one annealing run, the end), its output thrown away: the seconds the whole
// process took, or a negative value when it did not run to its end, and the second of the
// clock when it started (its random start reads the clock a moment later).
struct session_run {
  double seconds;
  std::time_t clock_second;
};

session_run run_session(const char* program) {
  static const char session[] = "1 1 2 0\n";
  const std::time_t clock_second = std::time(nullptr);
  const auto start = std::chrono::steady_clock::now();
  int input[2];
  if (pipe(input) != 0) {
    return {-1.0, clock_second};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(input[0]);
    close(input[1]);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  const ssize_t written = write(input[1], session, sizeof session - 1);
  close(input[1]);
  int status = 0;
  waitpid(child, &status, 0);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const bool ran = written == static_cast<ssize_t>(sizeof session - 1) && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  return {ran ? elapsed.count() : -1.0, clock_second};
}

// The program of an edition, the same program built on the exact kernel, and built on the
// plain form of the search.
struct session_programs {
  const char* edition;
  const char* search;
  const char* exact;
  const char* plain;
  int sessions;
};

// The sessions of the three programs, run in triples: the program, then at once its exact
// form, then its plain form, so that the three random starts read the same second of the
// clock and anneal from the same blend. A triple starts at the turn of a second unless what
// is left of the current one holds the starts of the last triple with room to spare (the
// plain session of the first edition alone lasts more than a second, so the starts, not the
// sessions, must fit). Consecutive triples may share a second.
struct session_times {
  std::vector<session_run> search;
  std::vector<session_run> exact;
  std::vector<session_run> plain;
};

// Waits, when less than `needed` is left of the current second, for the next one to begin.
// Wakes a little after the turn: std::time reads a coarse clock, which turns up to a tick
// later than the precise one the waiting goes by.
constexpr std::chrono::milliseconds after_the_turn{20};

void wait_for_room(std::chrono::duration<double> needed) {
  const auto now = std::chrono::system_clock::now();
  const auto second = std::chrono::floor<std::chrono::seconds>(now - after_the_turn);
  if (now - second + needed >= std::chrono::seconds(1)) {
    std::this_thread::sleep_until(second + std::chrono::seconds(1) + after_the_turn);
  }
}

const session_times& session_triples(const session_programs& programs) {
  static std::map<std::string, session_times> measured;
  session_times& times = measured[programs.edition];
  if (times.search.empty()) {
    const std::chrono::duration<double> margin = std::chrono::milliseconds(100);
    std::chrono::duration<double> starts = std::chrono::seconds(1);
    for (int i = 0; i < programs.sessions; ++i) {
      wait_for_room(starts + margin);
      const auto first = std::chrono::steady_clock::now();
      times.search.push_back(run_session(programs.search));
      times.exact.push_back(run_session(programs.exact));
      starts = std::chrono::steady_clock::now() - first;
      times.plain.push_back(run_session(programs.plain));
    }
  }
  return times;
}

void whole_session(benchmark::State& state, const session_programs& programs, form f) {
  const session_times& times = session_triples(programs);
  const std::vector<session_run>& runs = f == form::search  ? times.search
                                         : f == form::exact ? times.exact
                                                            : times.plain;
  std::size_t next = 0;
  for (auto _ : state) {
    const double taken = runs[next++ % runs.size()].seconds;
    if (taken < 0.0) {
      state.SkipWithError("the session did not run to its end");
      return;
    }
    state.SetIterationTime(taken);
  }
  // The share of the sessions that started on the same second as the program's of their
  // triple, and so annealed from the same blend.
  std::size_t shared = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    shared += runs[k].clock_second == times.search[k].clock_second ? 1U : 0U;
  }
  state.counters["same_second"] = static_cast<double>(shared) / static_cast<double>(runs.size());
}

const char* edition_name(const blend_instance& instance) {
  return instance.penalty_model == penalty_model::target ? "target" : "band";
}

// Registers name/search and name/exact (and name/plain among `forms` = with_plain). With
// repetitions, each is reported by its statistics, the least time among them: other work on
// the machine only ever adds time.
template <typename Body>
void register_pair(const std::string& name, benchmark::TimeUnit unit, Body body,
                   int repetitions = 1, std::span<const form> forms = paired) {
  for (const form f : forms) {
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark((name + "/" + form_name(f)).c_str(),
                                     [f, body](benchmark::State& state) { body(state, f); });
    registered->Unit(unit);
    if (repetitions > 1) {
      registered->Repetitions(repetitions)
          ->ReportAggregatesOnly(true)
          ->ComputeStatistics("min", [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
          });
    }
  }
}

void register_all(std::vector<fixed_start>& builtin, std::vector<fixed_start>& grown) {
  for (const fixed_start& start : builtin) {
    const std::string edition = edition_name(start.instance);
    benchmark::RegisterBenchmark(
        ("evaluate_blend/" + edition).c_str(),
        [&start](benchmark::State& state) { evaluation(state, start.instance); })
        ->Unit(benchmark::kNanosecond);
  }
  for (const fixed_start& start : builtin) {
    const std::string edition = edition_name(start.instance);
    register_pair("trial_hot/" + edition, benchmark::kMicrosecond,
                  [&start](benchmark::State& state, form f) {
                    trials_at(state, f, start, start.temperature);
                  });
    register_pair("trial_cold/" + edition, benchmark::kMicrosecond,
                  [&start](benchmark::State& state, form f) {
                    trials_at(state, f, start, cold_temperature);
                  });
  }
  static std::vector<std::vector<std::int32_t>> ends;
  for (const fixed_start& start : builtin) {
    ends.push_back(end_blend(start));
  }
  for (std::size_t k = 0; k < builtin.size(); ++k) {
    const fixed_start& start = builtin[k];
    const std::span<const std::int32_t> end = ends[k];
    const std::string edition = edition_name(start.instance);
    register_pair(
        "trial_at_end/" + edition, benchmark::kMicrosecond,
        [&start, end](benchmark::State& state, form f) { trials_at_end(state, f, start, end); });
    benchmark::RegisterBenchmark(("draws_at_end/" + edition).c_str(), [&start, end](
                                                                          benchmark::State& state) {
      draws_at_end(state, start, end);
    })->Unit(benchmark::kMicrosecond);
  }
  for (const fixed_start& start : builtin) {
    register_pair(
        "estimate/" + std::string(edition_name(start.instance)), benchmark::kMicrosecond,
        [&start](benchmark::State& state, form f) { estimate(state, f, start); }, 1, with_plain);
  }
  for (const fixed_start& start : builtin) {
    register_pair(
        "anneal_run/" + std::string(edition_name(start.instance)), benchmark::kMillisecond,
        [&start](benchmark::State& state, form f) {
          run_levels(state, f, start, start.blend, start.temperature,
                     start.settings.final_temperature);
        },
        whole_run_repetitions, with_plain);
  }
  static std::vector<split_run> splits;
  for (const fixed_start& start : builtin) {
    splits.push_back(split_of(start));
  }
  for (std::size_t k = 0; k < builtin.size(); ++k) {
    const fixed_start& start = builtin[k];
    const split_run& split = splits[k];
    const std::string edition = edition_name(start.instance);
    register_pair(
        "anneal_hot_levels/" + edition, benchmark::kMillisecond,
        [&start, &split](benchmark::State& state, form f) {
          run_levels(state, f, start, start.blend, start.temperature, split.temperature);
        },
        whole_run_repetitions);
    register_pair(
        "anneal_cold_levels/" + edition, benchmark::kMillisecond,
        [&start, &split](benchmark::State& state, form f) {
          run_levels(state, f, start, split.blend, split.temperature,
                     start.settings.final_temperature);
        },
        whole_run_repetitions);
  }
  static const session_programs sessions[] = {
      {"band", TOLVANE_BAND_EXE, TOLVANE_BAND_EXACT_EXE, TOLVANE_BAND_PLAIN_EXE, 20},
      {"target", TOLVANE_TARGET_EXE, TOLVANE_TARGET_EXACT_EXE, TOLVANE_TARGET_PLAIN_EXE, 6}};
  for (const session_programs& programs : sessions) {
    for (const form f : with_plain) {
      benchmark::RegisterBenchmark(
          ("session/" + std::string(programs.edition) + "/" + form_name(f)).c_str(),
          [&programs, f](benchmark::State& state) { whole_session(state, programs, f); })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(programs.sessions);
    }
  }
  for (const fixed_start& start : grown) {
    const std::string size = std::to_string(start.instance.pile_count) + "x" +
                             std::to_string(start.instance.parameter_count);
    benchmark::RegisterBenchmark(("growth_evaluate/" + size).c_str(), [&start](
                                                                          benchmark::State& state) {
      evaluation(state, start.instance);
    })->Unit(benchmark::kNanosecond);
    register_pair("growth_trial_hot/" + size, benchmark::kMicrosecond,
                  [&start](benchmark::State& state, form f) {
                    trials_at(state, f, start, start.temperature);
                  });
    register_pair("growth_trial_cold/" + size, benchmark::kMicrosecond,
                  [&start](benchmark::State& state, form f) {
                    trials_at(state, f, start, cold_temperature);
                  });
  }
}

// The exact fo of a neighbour from the current blend's float chains at the neighbour's total,
// shifted by their difference (section 10 of search/fo_bounds.md): a measured design, kept here
// with its trials and not in the kernel. A chain holds, for one parameter (or the mass), the
// running float after every pile, and the piles whose double sum fell exactly halfway between
// two floats. The shares must be nonnegative (every quality of the made-up mines is).
namespace shifted {

struct chain {
  std::vector<float> running;  // running[j]: after piles 0 .. j - 1, running[0] = 0
  std::vector<std::int32_t> ties;
};

// The chains of the blend `lots` at `total` lots, one per parameter, as the evaluation forms
// its averages; `total` is -1 while none is held.
struct reference {
  std::int32_t total = -1;
  std::vector<chain> chains;
};

// Exactly halfway between two floats (a double of the normal range).
bool halfway(double sum) {
  const auto bits = std::bit_cast<std::uint64_t>(sum);
  return (bits & ((std::uint64_t{1} << 29U) - 1U)) == (std::uint64_t{1} << 28U);
}

// Eight parameters' chains side by side, each the evaluation's own.
void build(const blend_instance& instance, std::span<const std::int32_t> lots,
           std::int32_t total_lots, reference& held) {
  const auto piles = static_cast<std::size_t>(instance.pile_count);
  const auto parameters = static_cast<std::size_t>(instance.parameter_count);
  held.total = total_lots;
  held.chains.resize(parameters);
  for (chain& c : held.chains) {
    c.running.assign(piles + 1, 0.0f);
    c.ties.clear();
  }
  const auto total = static_cast<double>(total_lots);
  constexpr std::size_t block = 8;
  for (std::size_t first = 0; first < parameters; first += block) {
    const std::size_t count = std::min(block, parameters - first);
    std::array<float, block> sums{};
    for (std::size_t j = 0; j < piles; ++j) {
      const auto x = static_cast<double>(lots[j]);
      if (x != 0.0) {
        const float* quality = instance.quality[static_cast<std::int32_t>(j)] + first;
        for (std::size_t k = 0; k < count; ++k) {
          const double sum =
              x * static_cast<double>(quality[k]) / total + static_cast<double>(sums[k]);
          if (halfway(sum)) {
            held.chains[first + k].ties.push_back(static_cast<std::int32_t>(j));
          }
          sums[k] = static_cast<float>(sum);
        }
      }
      for (std::size_t k = 0; k < count; ++k) {
        held.chains[first + k].running[j + 1] = sums[k];
      }
    }
  }
}

// The last float of the chain whose shares are those of `c`'s but at pile p, whose own share is
// `own` (none when `own_skipped`); `share(j, skipped)` forms the share of pile j as the chain
// does. A run of piles over which the shift is proven to commute with the roundings is crossed
// in one jump; elsewhere the step is formed.
template <typename Share>
float shifted_end(const chain& c, std::size_t p, double own, bool own_skipped, Share share,
                  std::int64_t& steps) {
  const std::vector<float>& r = c.running;
  const std::size_t n = r.size() - 1;
  float value = r[p];
  if (!own_skipped) {
    value = static_cast<float>(own + static_cast<double>(value));
  }
  std::size_t j = p + 1;
  for (;;) {
    const double difference = static_cast<double>(value) - static_cast<double>(r[j]);
    if (difference == 0.0) {
      return r[n];
    }
    if (j == n) {
      return value;
    }
    const float base = r[j];
    bool jumped = false;
    if (std::isnormal(base) && base > 0.0f) {
      const int binade = std::ilogb(base);
      const double spacing = std::ldexp(1.0, binade - 23);
      const double units = difference / spacing;
      if (units == std::floor(units) &&
          static_cast<double>(base) + difference >= std::ldexp(1.0, binade)) {
        const double last = std::ldexp(1.0, binade + 1) - spacing - std::max(difference, 0.0);
        const auto end = std::upper_bound(
            r.begin() + static_cast<std::ptrdiff_t>(j), r.end(), last,
            [](double limit, float running) { return limit < static_cast<double>(running); });
        auto k = static_cast<std::size_t>(end - r.begin()) - 1;
        if (std::fmod(units, 2.0) != 0.0) {
          const auto tie =
              std::lower_bound(c.ties.begin(), c.ties.end(), static_cast<std::int32_t>(j));
          if (tie != c.ties.end() && static_cast<std::size_t>(*tie) < k) {
            k = static_cast<std::size_t>(*tie);
          }
        }
        if (k > j) {
          value = static_cast<float>(static_cast<double>(r[k]) + difference);
          j = k;
          jumped = true;
        }
      }
    }
    if (!jumped) {
      bool skipped = false;
      const double s = share(j, skipped);
      if (!skipped) {
        value = static_cast<float>(s + static_cast<double>(value));
      }
      ++j;
      ++steps;
    }
  }
}

// The current blend, its mass chain, and its references at one lot more and one less.
struct current_blend {
  std::vector<std::int32_t> lots;
  std::int32_t total_lots = 0;
  chain mass;
  reference more;
  reference fewer;
  std::int64_t references = 0;
  std::int64_t steps = 0;
};

void start(const blend_instance& instance, std::span<const std::int32_t> lots,
           current_blend& blend) {
  blend.lots.assign(lots.begin(), lots.end());
  blend.mass.running.assign(lots.size() + 1, 0.0f);
  blend.mass.ties.clear();
  blend.total_lots = 0;
  float produced = 0.0f;
  for (std::size_t j = 0; j < lots.size(); ++j) {
    const double sum =
        static_cast<double>(lots[j] * instance.lot_mass) + static_cast<double>(produced);
    if (halfway(sum)) {
      blend.mass.ties.push_back(static_cast<std::int32_t>(j));
    }
    produced = static_cast<float>(sum);
    blend.mass.running[j + 1] = produced;
    blend.total_lots += lots[j];
  }
  blend.more.total = -1;
  blend.fewer.total = -1;
}

// evaluate_blend of the blend one lot away (`step` at `pile`), from the chains.
float moved_fo(const blend_instance& instance, current_blend& blend, std::int32_t pile,
               std::int32_t step) {
  const std::int32_t total_lots = blend.total_lots + step;
  if (total_lots == 0) {
    return empty_blend_fo(instance);
  }
  reference& held = step > 0 ? blend.more : blend.fewer;
  if (held.total != total_lots) {
    build(instance, blend.lots, total_lots, held);
    ++blend.references;
  }
  const auto p = static_cast<std::size_t>(pile);
  const std::int32_t own_lots = blend.lots[p] + step;
  const double mass = shifted_end(
      blend.mass, p, static_cast<double>(own_lots * instance.lot_mass), false,
      [&](std::size_t j, bool& skipped) {
        skipped = false;
        return static_cast<double>(blend.lots[j] * instance.lot_mass);
      },
      blend.steps);
  const auto total = static_cast<double>(total_lots);
  float penalty = 0.0f;
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const double own =
        static_cast<double>(own_lots) * static_cast<double>(instance.quality[pile][i]) / total;
    const float average = shifted_end(
        held.chains[static_cast<std::size_t>(i)], p, own, own_lots == 0,
        [&](std::size_t j, bool& skipped) {
          skipped = blend.lots[j] == 0;
          return static_cast<double>(blend.lots[j]) *
                 static_cast<double>(instance.quality[static_cast<std::int32_t>(j)][i]) / total;
        },
        blend.steps);
    const double term =
        instance.penalty_model == penalty_model::band
            ? band_term(average, instance.lower_limit[i], instance.upper_limit[i], mass)
            : target_term(average, instance.required_quality[i], mass);
    penalty = static_cast<float>(term + static_cast<double>(penalty));
  }
  const double quantity =
      quantity_term(instance.requested_quantity, mass, static_cast<double>(instance.demand_weight));
  return static_cast<float>(quantity + static_cast<double>(penalty));
}

// Trials by the annealing's rule at one temperature from `start`, each moved blend's fo from
// the chains; with `checked`, each also from evaluate_blend, and the count of those that differ
// in `differing`. Returns the trials that kept their move.
std::int64_t trials(const blend_instance& instance, std::span<const std::int32_t> start_blend,
                    std::int32_t count, float temperature, bool checked, current_blend& blend,
                    std::int64_t& differing) {
  std::vector<std::int32_t> solution(start_blend.begin(), start_blend.end());
  start(instance, solution, blend);
  const draw_bound piles = bound_of(instance.pile_count);
  float fo = evaluate_blend(instance, solution);
  std::int64_t kept = 0;
  for (std::int32_t trial = 0; trial < count; ++trial) {
    const pile_move move =
        draw_move(solution, piles, [&](std::int32_t pile, std::int32_t direction) {
          const auto j = static_cast<std::size_t>(pile);
          return anneal_rule::allows(solution[j], instance.capacity[pile], direction);
        });
    const std::int32_t step = move.new_lots - move.old_lots;
    const float after = moved_fo(instance, blend, move.pile, step);
    if (checked && std::bit_cast<std::uint32_t>(after) !=
                       std::bit_cast<std::uint32_t>(evaluate_blend(instance, solution))) {
      ++differing;
    }
    const float delta = fo_difference(after, fo);
    if (delta < 0.0f || metropolis_takes_exactly(delta, temperature, draw_uniform_step())) {
      fo = after;
      ++kept;
      blend.lots[static_cast<std::size_t>(move.pile)] += step;
      start(instance, blend.lots, blend);
    } else {
      undo_move(solution, move);
    }
  }
  return kept;
}

}  // namespace shifted

// A mine of 100,000 piles and 30 parameters, whose stock is beyond what the fo bounds cover
// (search/fo_bounds.md): its random start, and a few hot trials from it at a fixed temperature
// (the estimate alone would take minutes there), each form with its exact evaluations.
constexpr std::int32_t wide_piles = 100000;
constexpr std::int32_t wide_parameters = 30;
constexpr std::int32_t wide_trials = 200;
constexpr float wide_temperature = 8000.0f;
constexpr float wide_cool_temperature = 500.0f;

void register_wide_mine() {
  static const blend_instance instance =
      synthetic_instance(wide_piles, wide_parameters, band_edition.objective.penalty_model,
                         band_edition.objective.demand_weight);
  static const std::vector<std::int32_t> start = [] {
    int_vector blend = alloc_int_vector(wide_piles);
    random_start(instance, start_seed, blend);
    const std::span<const std::int32_t> drawn = blend;
    return std::vector<std::int32_t>(drawn.begin(), drawn.end());
  }();
  const std::string size = std::to_string(wide_piles) + "x" + std::to_string(wide_parameters);
  // The same mine's trials from the chains (section 10 of search/fo_bounds.md), at a temperature
  // where the random start keeps no move: what a trial costs while its blend stays current, the
  // two references included; beside them the same trials evaluated. Before it is timed, every
  // trial's fo from the chains is checked against evaluate_blend.
  benchmark::RegisterBenchmark(
      ("wide_trial_cool/" + size + "/shifted").c_str(),
      [](benchmark::State& state) {
        shifted::current_blend blend;
        std::int64_t differing = 0;
        seed_generator(search_seed);
        shifted::trials(instance, start, wide_trials, wide_cool_temperature, true, blend,
                        differing);
        if (differing != 0) {
          state.SkipWithError("a fo from the chains differs from evaluate_blend");
          return;
        }
        std::int64_t kept = 0;
        for (auto _ : state) {
          seed_generator(search_seed);
          blend.references = 0;
          blend.steps = 0;
          kept = shifted::trials(instance, start, wide_trials, wide_cool_temperature, false, blend,
                                 differing);
        }
        state.counters["per_trial"] =
            benchmark::Counter(wide_trials, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
        state.counters["kept"] = static_cast<double>(kept);
        state.counters["references"] = static_cast<double>(blend.references);
        state.counters["steps_formed"] = static_cast<double>(blend.steps);
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark(
      ("wide_trial_cool/" + size + "/exact").c_str(),
      [](benchmark::State& state) {
        search_settings settings = band_edition.search;
        settings.trials_per_temperature = wide_trials;
        settings.final_temperature = wide_cool_temperature * 0.75f;
        settings.cooling_factor = 0.5f;
        int_vector solution = alloc_int_vector(wide_piles);
        search_tally tally;
        for (auto _ : state) {
          copy_solution(solution, start, wide_piles);
          seed_generator(search_seed);
          tally = {};
          const float fo_star = run_anneal(form::exact, instance, solution, wide_cool_temperature,
                                           settings, {}, tally);
          benchmark::DoNotOptimize(fo_star);
        }
        state.counters["per_trial"] = benchmark::Counter(
            static_cast<double>(tally.trials),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  register_pair("wide_trial_hot/" + size, benchmark::kMillisecond,
                [](benchmark::State& state, form f) {
                  search_settings settings = band_edition.search;
                  settings.trials_per_temperature = wide_trials;
                  settings.final_temperature = wide_temperature * 0.75f;
                  settings.cooling_factor = 0.5f;
                  int_vector solution = alloc_int_vector(wide_piles);
                  search_tally tally;
                  for (auto _ : state) {
                    copy_solution(solution, start, wide_piles);
                    seed_generator(search_seed);
                    tally = {};
                    const float fo_star =
                        run_anneal(f, instance, solution, wide_temperature, settings, {}, tally);
                    benchmark::DoNotOptimize(fo_star);
                  }
                  state.counters["per_trial"] = benchmark::Counter(
                      static_cast<double>(tally.trials),
                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
                  state.counters["evaluations"] = static_cast<double>(tally.evaluations);
                });
}

// The console table, and beside it the least real time of every benchmark over its
// repetitions, to pair them at the end.
class pairing_reporter : public benchmark::ConsoleReporter {
 public:
  pairing_reporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Repeated benchmarks come here as their statistics only, "min" among them.
      const bool least = run.run_type == Run::RT_Iteration || run.aggregate_name == "min";
      if (least && !run.error_occurred) {
        const std::string name = run.run_name.function_name;
        const double time = run.GetAdjustedRealTime();
        const auto held = times_.find(name);
        times_[name] = held == times_.end() ? time : std::min(held->second, time);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    const std::string search_suffix = "/search";
    std::printf(
        "\nsearch / exact, least real time of each pair (of %d runs for anneal_run), measured "
        "side by side; after a pair with a plain row, search / plain:\n",
        whole_run_repetitions);
    for (const auto& [name, search_time] : times_) {
      if (name.size() <= search_suffix.size() ||
          name.compare(name.size() - search_suffix.size(), search_suffix.size(), search_suffix) !=
              0) {
        continue;
      }
      const std::string stem = name.substr(0, name.size() - search_suffix.size());
      const auto exact_time = times_.find(stem + "/exact");
      if (exact_time == times_.end() || search_time <= 0.0) {
        continue;
      }
      std::printf("%-32s %8.4f  (1/%.1f)\n", stem.c_str(), search_time / exact_time->second,
                  exact_time->second / search_time);
      const auto plain_time = times_.find(stem + "/plain");
      if (plain_time != times_.end()) {
        std::printf("%-32s %8.4f  (1/%.1f)\n", (stem + " search/plain").c_str(),
                    search_time / plain_time->second, plain_time->second / search_time);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::vector<fixed_start> builtin;
  builtin.push_back(builtin_start(target_edition));
  builtin.push_back(builtin_start(band_edition));
  std::vector<fixed_start> grown;
  const blend_objective& grown_objective = band_edition.objective;
  for (const auto& [piles, parameters] : {std::pair{6, 7}, std::pair{24, 14}, std::pair{96, 28}}) {
    grown.push_back(make_start(band_edition,
                               synthetic_instance(piles, parameters, grown_objective.penalty_model,
                                                  grown_objective.demand_weight)));
  }
  register_all(builtin, grown);
  register_wide_mine();

  pairing_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
