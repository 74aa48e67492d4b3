// The tolvane command against the editions, as whole processes side by side: an annealing
// session of each edition beside `tolvane anneal` of its instance file on the same seed; 16
// runs on 16 threads beside one run; and on the made-up mine the cost of a trial and the best
// of 16 runs beside one run's fo. Other work on the machine only ever adds time, so each
// figure is given as the mean and the least of its repetitions.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "cli/runs.hpp"

namespace {

constexpr int session_pairs_band = 20;
constexpr int session_pairs_target = 6;
constexpr int scaling_repetitions = 5;
constexpr int parallel_runs = 16;

struct process_run {
  double seconds = -1.0;     // negative when the program did not end with status 0
  double cpu_seconds = 0.0;  // user and system time of the process, all its threads
  std::string output;
};

// Runs `program` with `arguments`, `input` on its standard input; its standard output is
// kept when asked for and thrown away otherwise.
process_run run_process(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, bool keep_output) {
  const auto start = std::chrono::steady_clock::now();
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(to_child[0], STDIN_FILENO);
    if (keep_output) {
      dup2(from_child[1], STDOUT_FILENO);
    } else {
      dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    }
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  const bool sent =
      write(to_child[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(to_child[1]);
  process_run run;
  char buffer[65536];
  for (ssize_t got; (got = read(from_child[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(from_child[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (sent && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.seconds = elapsed.count();
  }
  return run;
}

double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// An edition's session "1 1 2 0" and `tolvane anneal FILE --seed N` at the second N the
// edition's random start read, in pairs whose order alternates; a pair whose edition run
// straddled a second is run again.
void session_pairs(const char* name, const std::string& edition, const std::string& file,
                   int pairs) {
  std::vector<double> edition_times;
  std::vector<double> command_times;
  while (static_cast<int>(edition_times.size()) < pairs) {
    const bool edition_first = edition_times.size() % 2 == 0;
    process_run command;
    process_run session;
    const std::time_t before = std::time(nullptr);
    if (!edition_first) {
      command =
          run_process(TOLVANE_EXE, {"anneal", file, "--seed", std::to_string(before)}, "", false);
    }
    session = run_process(edition, {}, "1 1 2 0\n", false);
    if (edition_first) {
      command =
          run_process(TOLVANE_EXE, {"anneal", file, "--seed", std::to_string(before)}, "", false);
    }
    if (std::time(nullptr) != before) {
      continue;
    }
    if (session.seconds < 0.0 || command.seconds < 0.0) {
      std::printf("%s: a session did not run to its end\n", name);
      return;
    }
    edition_times.push_back(session.seconds);
    command_times.push_back(command.seconds);
  }
  std::printf(
      "%-7s %5d pairs   edition %8.2f ms mean %8.2f ms least   tolvane %8.2f ms mean "
      "%8.2f ms least   ratio %.3f mean %.3f least\n",
      name, pairs, 1e3 * mean(edition_times), 1e3 * least(edition_times), 1e3 * mean(command_times),
      1e3 * least(command_times), mean(command_times) / mean(edition_times),
      least(command_times) / least(edition_times));
}

nlohmann::json anneal_json(const std::string& file, const std::vector<std::string>& extra,
                           double& seconds, double* cpu_seconds = nullptr) {
  std::vector<std::string> arguments{"anneal", file, "--json", "--quiet"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const process_run run = run_process(TOLVANE_EXE, arguments, "", true);
  seconds = run.seconds;
  if (cpu_seconds != nullptr) {
    *cpu_seconds = run.cpu_seconds;
  }
  return run.seconds < 0.0 ? nlohmann::json() : nlohmann::json::parse(run.output);
}

// One run against `runs` runs on as many threads, whole processes, the same first seed; beside
// the wall times, the processor time of the runs over `runs` times one run's, which other work
// on the machine does not inflate.
void run_scaling(const char* name, const std::string& file, int runs) {
  std::vector<double> one;
  std::vector<double> many;
  std::vector<double> one_cpu;
  std::vector<double> many_cpu;
  const std::string count = std::to_string(runs);
  for (int i = 0; i < scaling_repetitions; ++i) {
    const std::string seed = std::to_string(1000 + i);
    double seconds = 0.0;
    double cpu = 0.0;
    anneal_json(file, {"--seed", seed}, seconds, &cpu);
    one.push_back(seconds);
    one_cpu.push_back(cpu);
    anneal_json(file, {"--seed", seed, "--runs", count, "--jobs", count}, seconds, &cpu);
    many.push_back(seconds);
    many_cpu.push_back(cpu);
  }
  std::printf(
      "%-7s %5d times   1 run %8.2f ms mean %8.2f ms least   %2d runs on %2d threads "
      "%8.2f ms mean %8.2f ms least   ratio %.3f mean %.3f least   processor time / %d "
      "runs alone %.3f\n",
      name, scaling_repetitions, 1e3 * mean(one), 1e3 * least(one), runs, runs, 1e3 * mean(many),
      1e3 * least(many), mean(many) / mean(one), least(many) / least(one), runs,
      mean(many_cpu) / (runs * mean(one_cpu)));
}

// The cost of a trial of one run (its time over its trials, the estimate's included; the runs
// one after another on one thread), and the best of 16 runs beside the first seed's alone.
void mine_quality(const char* name, const std::string& file) {
  double seconds = 0.0;
  const nlohmann::json result = anneal_json(
      file, {"--seed", "1", "--runs", std::to_string(parallel_runs), "--jobs", "1"}, seconds);
  if (result.is_null()) {
    std::printf("%s: the runs did not end\n", name);
    return;
  }
  const nlohmann::json& runs = result["runs"];
  std::vector<double> per_trial;
  int reaching_best = 0;
  for (const nlohmann::json& run : runs) {
    per_trial.push_back(run["time_s"].get<double>() / run["trials"].get<double>());
    reaching_best += run["fo"] == result["fo"] ? 1 : 0;
  }
  std::printf(
      "%-7s %s x %s: a trial %.1f ns mean %.1f ns least (%lld trials a run), fo of seed 1 "
      "alone %f, best of %d %f (seed %u), reached by %d of %d; %d runs in %.3f s\n",
      name, result["instance"]["piles"].dump().c_str(),
      result["instance"]["parameters"].dump().c_str(), 1e9 * mean(per_trial),
      1e9 * least(per_trial), runs[0]["trials"].get<long long>(), runs[0]["fo"].get<double>(),
      parallel_runs, result["fo"].get<double>(),
      result["seeds"][result["best_run"].get<std::size_t>()].get<unsigned>(), reaching_best,
      parallel_runs, parallel_runs, seconds);
}

// What the trace of the levels costs: the same run with and without it, whole processes.
void trace_cost(const char* name, const std::string& file) {
  std::vector<double> text;
  std::vector<double> traced;
  for (int i = 0; i < session_pairs_band; ++i) {
    const std::string seed = std::to_string(2000 + i);
    text.push_back(run_process(TOLVANE_EXE, {"anneal", file, "--seed", seed}, "", false).seconds);
    traced.push_back(
        run_process(TOLVANE_EXE, {"anneal", file, "--seed", seed, "--json"}, "", false).seconds);
  }
  std::printf(
      "%-7s %5d pairs   text %8.2f ms mean %8.2f ms least   json with the trace %8.2f ms "
      "mean %8.2f ms least   ratio %.3f mean %.3f least\n",
      name, session_pairs_band, 1e3 * mean(text), 1e3 * least(text), 1e3 * mean(traced),
      1e3 * least(traced), mean(traced) / mean(text), least(traced) / least(text));
}

// The same trace in-process: one run of each seed with and without it, the least of three of
// each, summed over the seeds.
void trace_cost_in_process(const char* name, const std::string& file) {
  constexpr std::uint32_t seeds = 10;
  constexpr int tries = 3;
  const tolvane::loaded_instance loaded = tolvane::load_instance(file);
  double plain = 0.0;
  double traced = 0.0;
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    double plain_least = 1e9;
    double traced_least = 1e9;
    for (int i = 0; i < tries; ++i) {
      const auto began = std::chrono::steady_clock::now();
      tolvane::anneal_run(loaded, seed, nullptr, nullptr);
      const auto middle = std::chrono::steady_clock::now();
      std::vector<tolvane::level_point> levels;
      tolvane::anneal_run(loaded, seed, nullptr, &levels);
      const auto ended = std::chrono::steady_clock::now();
      plain_least = std::min(plain_least, std::chrono::duration<double>(middle - began).count());
      traced_least = std::min(traced_least, std::chrono::duration<double>(ended - middle).count());
    }
    plain += plain_least;
    traced += traced_least;
  }
  std::printf("%-7s %5u seeds   without %8.2f ms   with the trace %8.2f ms   ratio %.3f\n", name,
              seeds, 1e3 * plain / seeds, 1e3 * traced / seeds, traced / plain);
}

}  // namespace

int main() {
  char load[128] = "?";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(load, sizeof load, file) == nullptr) {
      load[0] = '\0';
    }
    std::fclose(file);
  }
  std::printf("Load average at the start (1, 5, 15 minutes): %s", load);
  const std::string instances = TOLVANE_INSTANCES;
  const std::string band = instances + "/band/plan.toml";
  const std::string target = instances + "/target/plan.toml";
  const std::string mine = instances + "/" TOLVANE_MADE_UP_MINE;

  std::printf(
      "Whole sessions: an edition's \"1 1 2 0\" beside tolvane anneal FILE --seed N on "
      "the same seed\n");
  session_pairs("band", TOLVANE_BAND_EXE, band, session_pairs_band);
  session_pairs("target", TOLVANE_TARGET_EXE, target, session_pairs_target);

  std::printf("\nK runs on K threads beside one run (--runs K --jobs K), whole processes\n");
  for (const int runs : {4, parallel_runs}) {
    run_scaling("band", band, runs);
    run_scaling("target", target, runs);
    run_scaling("mine", mine, runs);
  }

  std::printf("\nOne run's trial and the best of 16 runs (seeds 1 to 16, on one thread)\n");
  mine_quality("band", band);
  mine_quality("target", target);
  mine_quality("mine", mine);

  std::printf("\nThe trace of the levels (--json) beside the text alone\n");
  trace_cost("band", band);
  trace_cost("mine", mine);

  std::printf("\nThe trace of the levels in-process (one run a seed, seeds 1 to 10, least of 3)\n");
  trace_cost_in_process("band", band);
  trace_cost_in_process("mine", mine);
  return 0;
}
