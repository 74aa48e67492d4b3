// tolvane-sweep-bench: 1,000 scenarios of the made-up mine (instances/mina-exemplo, 30 piles and
// 12 parameters) run by `tolvane sweep`'s engine on one thread and on T, each timed R times
// with the wall clock, alternating; prints the times, the speed-up and the parallel efficiency
// (time on one thread / (T x time on T)). The rows of both runs are compared as well: a sweep's
// results do not depend on its threads.
//
//   build/release/bench/tolvane-sweep-bench [--threads T] [--repeats R] [--scenarios N]
//                                           [--runs K]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/sweep.hpp"
#include "loader/overrides.hpp"

namespace {

// N scenarios over the mine's train, Fe window, SiO2 limit and two piles' stocks, every one
// different and every one within the loader's rules.
std::string scenarios_table(int count) {
  std::string table =
      "scenario,requested_quantity,Fe.min,SiO2.max,Pilha 05.capacity,Pilha 16.capacity\n";
  for (int k = 0; k < count; ++k) {
    const int request = 40000 + 100 * (k % 300);
    const double fe_min = 63.0 + 0.1 * (k % 11);
    const double sio2_max = 4.2 + 0.05 * (k % 13);
    const int pile5 = 20 + k % 37;
    const int pile16 = 30 + (k * 7) % 43;
    char row[160];
    std::snprintf(row, sizeof row, "s%04d,%d,%.1f,%.2f,%d,%d\n", k, request, fe_min, sio2_max,
                  pile5, pile16);
    table += row;
  }
  return table;
}

// The process's CPU time, user and system, in seconds.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct timing {
  double wall = 0.0;
  double cpu = 0.0;
};

timing seconds_of(const tolvane::sweep_inputs& inputs, tolvane::sweep_options options,
                  std::int32_t threads, const std::vector<std::size_t>& all,
                  std::vector<nlohmann::json>& rows) {
  options.threads = threads;
  const double cpu = cpu_seconds();
  const auto began = std::chrono::steady_clock::now();
  rows = tolvane::run_scenarios(inputs, options, all);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
          cpu_seconds() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  int threads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  int repeats = 3;
  int count = 1000;
  int runs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--threads") {
      threads = value;
    } else if (option == "--repeats") {
      repeats = value;
    } else if (option == "--scenarios") {
      count = value;
    } else if (option == "--runs") {
      runs = value;
    } else {
      std::fprintf(stderr, "tolvane-sweep-bench: opcao desconhecida %s\n", argv[i]);
      return 2;
    }
  }
  tolvane::sweep_options options;
  options.runs = runs;
  const tolvane::sweep_inputs inputs = tolvane::sweep_inputs_from(
      tolvane::read_instance_texts(TOLVANE_INSTANCES "/mina-exemplo/plan.toml"),
      scenarios_table(count), "scenarios.csv", options);
  std::vector<std::size_t> all(inputs.scenarios.rows.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    all[k] = k;
  }
  std::vector<double> one;
  std::vector<double> many;
  std::vector<double> one_cpu;
  std::vector<double> many_cpu;
  std::vector<nlohmann::json> rows_one;
  std::vector<nlohmann::json> rows_many;
  for (int r = 0; r < repeats; ++r) {
    const timing alone = seconds_of(inputs, options, 1, all, rows_one);
    const timing shared = seconds_of(inputs, options, threads, all, rows_many);
    one.push_back(alone.wall);
    one_cpu.push_back(alone.cpu);
    many.push_back(shared.wall);
    many_cpu.push_back(shared.cpu);
    if (rows_one != rows_many) {
      std::fprintf(stderr, "tolvane-sweep-bench: as linhas diferem entre 1 e %d threads\n",
                   threads);
      return 1;
    }
  }
  std::sort(one.begin(), one.end());
  std::sort(many.begin(), many.end());
  std::sort(one_cpu.begin(), one_cpu.end());
  std::sort(many_cpu.begin(), many_cpu.end());
  const double t1 = one[one.size() / 2];
  const double tn = many[many.size() / 2];
  std::printf(
      "| scenarios | runs each | threads | median wall time | all times | median CPU time |\n");
  std::printf("|---|---|---|---|---|---|\n");
  const auto times = [](const std::vector<double>& list) {
    std::string text;
    for (const double t : list) {
      char one_time[32];
      std::snprintf(one_time, sizeof one_time, "%s%.2f s", text.empty() ? "" : ", ", t);
      text += one_time;
    }
    return text;
  };
  std::printf("| %d | %d | 1 | %.2f s | %s | %.2f s |\n", count, runs, t1, times(one).c_str(),
              one_cpu[one_cpu.size() / 2]);
  std::printf("| %d | %d | %d | %.2f s | %s | %.2f s |\n", count, runs, threads, tn,
              times(many).c_str(), many_cpu[many_cpu.size() / 2]);
  std::printf("\nspeed-up %.2f, parallel efficiency %.1f %% (median times)\n", t1 / tn,
              100.0 * t1 / (threads * tn));
  return 0;
}
