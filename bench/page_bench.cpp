// Writing the report page: a planner's large mine (1,000 piles, 30 parameters, an annealing run
// of 1,600 levels and 16 runs) and one of the editions' size, from the JSON result in memory
// to the whole HTML text. The counter page_bytes is the page's size.
#include <benchmark/benchmark.h>

#include "page/page.hpp"
#include "testkit/made_up_results.hpp"

namespace {

void render_page(benchmark::State& state, int piles, int parameters, int levels, int runs) {
  const nlohmann::json result =
      tolvane::testing::large_band_result(piles, parameters, levels, runs);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = tolvane::render_page(result);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(render_page, piles_1000_parameters_30, 1000, 30, 1600, 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_page, piles_6_parameters_7, 6, 7, 1600, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
