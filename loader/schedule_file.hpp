// A schedule of the limits model from files: the instance's plan.toml, piles and requirements,
// read as for one blend, and the tables the schedule adds (docs/schedule.md):
//   periods = "periods.csv"      one row per period: `period` (its name), `requested_quantity`,
//                                optional `min_quantity`, `max_quantity`, and overrides of
//                                the requirements for that period, in columns named
//                                PARAMETER.min, .max, .target or .weight
//   additions = "additions.csv"  optional: `period`, `pile`, `added_t` (t arriving at the
//                                start of the period) and the grades of what arrives, one
//                                column per parameter
// and two optional columns of the tables of one blend: `max_per_period` in the piles (the
// most lots one period may take, a reclaimer's rate) and `consistency_weight` in the
// requirements (the weight of a change of the average from one period to the next). Every
// problem is told with file, line and column, as the loader tells those of one blend.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"
#include "model/schedule.hpp"

namespace tolvane {

struct loaded_schedule {
  loaded_instance single;  // the instance as one blend; its limits are the schedule's piles
  schedule_instance schedule;
  std::vector<std::string> period_names;
  std::filesystem::path periods_file;
  std::optional<std::filesystem::path> additions_file;
  csv_dialect periods_dialect;
  // Per addition (schedule.additions' order): the tonnes of added_t outside its whole lots,
  // which stay out of the lots as stock_t's do.
  std::vector<double> addition_left_t;
};

// The texts of a schedule, each with the name its problems are told under (for the tests and
// the fuzzer); an empty additions name stands for a plan without additions.
struct schedule_texts {
  std::string_view toml, toml_name;
  std::string_view piles, piles_name;
  std::string_view requirements, requirements_name;
  std::string_view periods, periods_name;
  std::string_view additions, additions_name;
};

// Reads the schedule; throws load_error as load_instance does, for the files of one blend
// and for the schedule's own.
loaded_schedule load_schedule(const std::filesystem::path& toml_file);
loaded_schedule load_schedule_from_texts(const schedule_texts& texts);

}  // namespace tolvane
