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
#include <chrono>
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

// A mine of 100,000 piles and 30 parameters, whose stock is beyond what the fo bounds cover
// (search/fo_bounds.md): its random start, and a few hot trials from it at a fixed temperature
// (the estimate alone would take minutes there), each form with its exact evaluations.
constexpr std::int32_t wide_piles = 100000;
constexpr std::int32_t wide_parameters = 30;
constexpr std::int32_t wide_trials = 200;
constexpr float wide_temperature = 8000.0f;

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
