// Results of the tolvane command made up in code, as its JSON output gives them, for the report
// page's tests and benchmark: a large instance, and the awkward cases a page must survive.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace tolvane::testing {

// The band model's status and signed deviation of an average against its limits.
inline void set_band_status(nlohmann::json& quality) {
  const double obtained = quality["obtained"].get<double>();
  const double min = quality["min"].get<double>();
  const double max = quality["max"].get<double>();
  if (obtained > max) {
    quality["status"] = "acima";
    quality["deviation"] = static_cast<double>(static_cast<float>(obtained - max));
  } else if (obtained < min) {
    quality["status"] = "abaixo";
    quality["deviation"] = static_cast<double>(static_cast<float>(obtained - min));
  } else {
    quality["status"] = "dentro";
    quality["deviation"] = 0.0;
  }
}

// `prefix` and `n` ("Pilha 12"), built in place: GCC 12 warns falsely (-Wrestrict) on
// prefix + std::to_string(n) once inlined.
inline std::string numbered(const char* prefix, int n) {
  std::string name = prefix;
  name += std::to_string(n);
  return name;
}

// An annealing result of the band model over `piles` piles and `parameters` parameters, with
// `levels` levels and `runs` runs: grades of every size (a parameter near 68, one near 0.02),
// averages inside, above and below their bands, some piles unused and some emptied. The
// values come from a fixed sequence, so every call gives the same object.
inline nlohmann::json large_band_result(int piles, int parameters, int levels, int runs) {
  std::uint32_t state = 12345u;
  const auto next = [&state] {  // a linear congruential sequence, uniform in [0, 1)
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  nlohmann::json result = {
      {"format", "tolvane-result"},
      {"version", 1},
      {"command", "anneal"},
      {"instance",
       {{"name", "mina grande"},
        {"file", "instances/grande/plan.toml"},
        {"model", "band"},
        {"piles", piles},
        {"parameters", parameters}}},
      {"settings",
       {{"lot_mass", 50},
        {"demand_weight", 10.0},
        {"search",
         {{"probe_trials", 500},
          {"start_temperature", 10.0},
          {"heating_factor", 5.0},
          {"acceptance_ratio", f(0.95)},
          {"trials_per_temperature", 500},
          {"final_temperature", f(0.001)},
          {"cooling_factor", f(0.99)}}}}},
      {"date", "2026-12-24T01:02:03Z"},
      {"fo", f(123456.789)},
  };
  nlohmann::json blend = nlohmann::json::array();
  std::int64_t lots_total = 0;
  for (int p = 0; p < piles; ++p) {
    const int capacity = 10 + static_cast<int>(next() * 40.0);
    const int lots = p % 7 == 0 ? 0 : p % 5 == 0 ? capacity : static_cast<int>(next() * capacity);
    lots_total += lots;
    blend.push_back({{"pile", numbered("Pilha ", p + 1)},
                     {"lots", lots},
                     {"capacity", capacity},
                     {"left", capacity - lots},
                     {"mass", lots * 50}});
  }
  for (nlohmann::json& pile : blend) {
    pile["share"] =
        f(lots_total == 0 ? 0.0 : pile["lots"].get<double>() / static_cast<double>(lots_total));
  }
  result["blend"] = blend;
  nlohmann::json quality = nlohmann::json::array();
  for (int k = 0; k < parameters; ++k) {
    const double size = k % 3 == 0 ? 68.0 : k % 3 == 1 ? 0.02 : 5.0;
    const double min = f(size * (0.9 + 0.05 * next()));
    const double max = f(size * (1.05 + 0.05 * next()));
    nlohmann::json q = {{"parameter", numbered("Q", k + 1)},
                        {"unit", "%"},
                        {"obtained", f(size * (0.8 + 0.45 * next()))},
                        {"target", f((min + max) / 2.0)},
                        {"min", min},
                        {"max", max}};
    set_band_status(q);
    quality.push_back(q);
  }
  result["quality"] = quality;
  result["mass"] = {{"lots", lots_total}, {"produced", lots_total * 50}, {"requested", 500000}};
  nlohmann::json level_list = nlohmann::json::array();
  double temperature = 6250.0, fo = 5.0e6, best = fo;
  for (int l = 0; l < levels; ++l) {
    fo = fo * (0.985 + 0.02 * next());
    best = fo < best ? fo : best;
    level_list.push_back({{"temperature", f(temperature)}, {"fo", f(fo)}, {"best_fo", f(best)}});
    temperature *= 0.99;
  }
  result["levels"] = level_list;
  nlohmann::json seeds = nlohmann::json::array(), run_list = nlohmann::json::array();
  for (int r = 0; r < runs; ++r) {
    seeds.push_back(1000 + r);
    run_list.push_back({{"seed", 1000 + r},
                        {"fo", f(123456.789 + 500.0 * r)},
                        {"initial_temperature", 6250.0},
                        {"trials", 780500},
                        {"exact_evaluations", 120000},
                        {"time_s", 1.5}});
  }
  result["seeds"] = seeds;
  result["runs"] = run_list;
  result["best_run"] = 0;
  result["trials"] = 780500 * runs;
  result["exact_evaluations"] = 120000 * runs;
  result["time_s"] = 1.6;
  return result;
}

// `result` with no lot in its blend: every average 0, as the evaluation gives it.
inline nlohmann::json with_empty_blend(nlohmann::json result) {
  for (nlohmann::json& pile : result["blend"]) {
    pile["lots"] = 0;
    pile["left"] = pile["capacity"];
    pile["mass"] = 0;
    pile["share"] = 0.0;
  }
  for (nlohmann::json& q : result["quality"]) {
    q["obtained"] = 0.0;
    set_band_status(q);
  }
  result["mass"]["lots"] = 0;
  result["mass"]["produced"] = 0;
  return result;
}

// `result` with equal limits on its first two parameters: the first average on them, the
// second above them.
inline nlohmann::json with_equal_limits(nlohmann::json result) {
  nlohmann::json& first = result["quality"][0];
  first["min"] = first["obtained"];
  first["max"] = first["obtained"];
  set_band_status(first);
  nlohmann::json& second = result["quality"][1];
  second["min"] = 0.5;
  second["max"] = 0.5;
  set_band_status(second);
  return result;
}

// `result` with `bad` (a NaN, an infinity, or null, as a NaN reads back from JSON text) in
// place of an average, two limits, fo, the mass, a share, two levels' values and a run's fo.
inline nlohmann::json with_values_replaced(nlohmann::json result, const nlohmann::json& bad) {
  result["quality"][0]["obtained"] = bad;
  result["quality"][1]["max"] = bad;
  result["quality"][2]["min"] = bad;
  result["fo"] = bad;
  result["mass"]["produced"] = bad;
  result["blend"][0]["share"] = bad;
  result["levels"][1]["temperature"] = bad;
  result["levels"][2]["fo"] = bad;
  result["runs"][1]["fo"] = bad;
  return result;
}

// `result` with finite values at the ends of the doubles: limits and an average near the
// largest, a band narrower than any planner's, a mass beyond any mine's.
inline nlohmann::json with_extreme_values(nlohmann::json result) {
  nlohmann::json& wide = result["quality"][0];
  wide["min"] = -1.7e308;
  wide["max"] = 1e308;
  wide["obtained"] = 1.7e308;
  set_band_status(wide);
  nlohmann::json& narrow = result["quality"][1];
  narrow["min"] = 0.0;
  narrow["max"] = 1e-300;
  narrow["obtained"] = 5e-301;
  set_band_status(narrow);
  result["mass"]["produced"] = 1.7e308;
  result["blend"][0]["share"] = 1e300;
  result["levels"][0]["temperature"] = 1e300;
  result["levels"][1]["fo"] = 1e-300;
  return result;
}

inline nlohmann::json with_nan(nlohmann::json result) {
  return with_values_replaced(std::move(result), std::numeric_limits<double>::quiet_NaN());
}
inline nlohmann::json with_infinity(nlohmann::json result) {
  return with_values_replaced(std::move(result), -std::numeric_limits<double>::infinity());
}
inline nlohmann::json with_nulls(nlohmann::json result) {
  return with_values_replaced(std::move(result), nullptr);
}

}  // namespace tolvane::testing
