// The cost of reading an instance from its files: a made-up mine of 1000 piles and 30
// parameters (the piles in the Portuguese spreadsheet dialect, `;` and decimal commas), written
// into a temporary folder and loaded whole, from the TOML file to the built instance; and the
// same from texts already in memory, which leaves out the file system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "loader/instance_file.hpp"

namespace {

using namespace tolvane;

constexpr int bench_piles = 1000;
constexpr int bench_parameters = 30;

struct mine_texts {
  std::string plan;
  std::string piles;
  std::string requirements;
};

// Grades with two to four decimals, written with a decimal comma.
std::string grade(std::mt19937& draw, double low, double high, int decimals) {
  const double value = std::uniform_real_distribution<double>(low, high)(draw);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  out[out.find('.')] = ',';
  return out;
}

mine_texts made_up_mine() {
  std::mt19937 draw(20261224);
  mine_texts mine;
  mine.plan =
      "name = \"Mina de teste\"\nmodel = \"band\"\nlot_mass = 100\nrequested_quantity = 500000\n"
      "demand_weight = 10\nseed = 1\n[search]\ncooling_factor = 0.99\n";
  std::ostringstream piles;
  piles << "pile;capacity";
  for (int i = 1; i <= bench_parameters; ++i) {
    piles << ";Parametro " << i;
  }
  piles << "\r\n";
  for (int j = 1; j <= bench_piles; ++j) {
    piles << "Pilha " << j << ';' << 10 + j % 90;
    for (int i = 1; i <= bench_parameters; ++i) {
      piles << ';' << grade(draw, 0.01, 70.0, 2 + i % 3);
    }
    piles << "\r\n";
  }
  mine.piles = piles.str();
  std::ostringstream requirements;
  requirements << "parameter;unit;target;min;max\r\n";
  for (int i = 1; i <= bench_parameters; ++i) {
    requirements << "Parametro " << i << ";%;;" << grade(draw, 0.0, 10.0, 2) << ';'
                 << grade(draw, 60.0, 70.0, 2) << "\r\n";
  }
  mine.requirements = requirements.str();
  return mine;
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void load_from_files(benchmark::State& state) {
  const mine_texts mine = made_up_mine();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "tolvane-loader-bench";
  std::filesystem::create_directories(folder);
  write(folder / "plan.toml", mine.plan);
  write(folder / "piles.csv", mine.piles);
  write(folder / "requirements.csv", mine.requirements);
  for (auto _ : state) {
    const loaded_instance loaded = load_instance(folder / "plan.toml");
    benchmark::DoNotOptimize(loaded.instance.quality[bench_piles - 1][bench_parameters - 1]);
  }
  state.counters["piles"] = bench_piles;
  state.counters["parameters"] = bench_parameters;
  state.counters["bytes"] = static_cast<double>(mine.piles.size() + mine.requirements.size());
  std::filesystem::remove_all(folder);
}

void load_from_texts(benchmark::State& state) {
  const mine_texts mine = made_up_mine();
  for (auto _ : state) {
    const loaded_instance loaded = load_instance_from_texts(
        mine.plan, "plan.toml", mine.piles, "piles.csv", mine.requirements, "requirements.csv");
    benchmark::DoNotOptimize(loaded.instance.quality[bench_piles - 1][bench_parameters - 1]);
  }
}

BENCHMARK(load_from_files)->Name("load_instance/1000x30/files")->Unit(benchmark::kMillisecond);
BENCHMARK(load_from_texts)->Name("load_instance/1000x30/texts")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
