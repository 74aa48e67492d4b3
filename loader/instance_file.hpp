// A planner's own mine from files: a TOML file of settings naming two CSV tables beside it, the
// piles and the requirements, read into the same blend_instance the editions build, with the
// search settings and the print switches of the file. Every problem of the input is reported like a
// compiler's, file, line and column first, in Portuguese without accents; nothing is built from
// input with a problem.
//
// The TOML file (paths relative to its folder):
//   name = "..."                 optional; else the file's stem
//   model = "band" | "target" | "limits"
//   lot_mass = 50                t per lot, an integer > 0
//   requested_quantity = 6100    t, an integer > 0
//   demand_weight = 10           weight of the mass deviation, 0 .. 1e9 (optional in "limits",
//                                1 by default)
//   min_quantity, max_quantity   "limits" only: a hard window on the mass, holding the request
//   moisture = "H2O"             "limits" only: the parameter that is each pile's moisture
//   mass_basis = "wet" | "dry"   "limits" only: the basis of the request, window and costs
//   seed = 7                     optional, 0 .. 4294967295
//   piles = "piles.csv"          optional, this by default
//   requirements = "requirements.csv"   optional, this by default
//   [search]                     optional; every field optional, defaulting to the band
//                                edition's profile for "band" and "limits" and the target
//                                edition's for "target": probe_trials, start_temperature,
//                                heating_factor, acceptance_ratio, trials_per_temperature,
//                                final_temperature, cooling_factor, report_progress,
//                                report_inside_search
// The piles CSV: columns `pile`, `capacity` (lots) or `stock_t` (t, rounded down to whole lots),
// optional `min_take`, `max_take` and `cost` (the rules of "limits"; elsewhere max_take caps the
// capacity and the others are refused), and one column per parameter of the requirements, named
// as there; other columns are ignored. The requirements CSV: columns `parameter`, `unit`, and
// `min`, `max` (band model; `target` optional), `target` (target model), or optional `min`,
// `max`, `target` and `weight` (limits model). Column names match without regard to case or
// surrounding blanks, and so do parameter names between the two files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/lines.hpp"
#include "model/instance.hpp"
#include "model/limits.hpp"
#include "search/settings.hpp"

namespace tolvane {

// The program's limits on an instance. The stock limit keeps every mass the evaluation forms
// (a pile's lots times the lot mass, and their running sum as a float) an exact integer.
inline constexpr std::int32_t max_piles = 100000;
inline constexpr std::int32_t max_parameters = 1000;
inline constexpr std::int64_t max_total_stock = std::int64_t{1} << 24;  // t, all piles full
// The limits model's: its masses are 64-bit integers and the evaluation's sums doubles, so a
// whole stock of 10^15 t (below 2^53, 9.007 x 10^15) keeps every wet mass an exact integer
// in both, and a pile may hold 10^9 t in lots of 1 t with room to spare.
inline constexpr std::int64_t max_limits_stock = 1'000'000'000'000'000;  // t, all piles full
// Greatest magnitude of a quality, a reference and the demand weight: far enough below the
// float range that no fo of an allowed instance overflows.
inline constexpr double max_magnitude = 1e9;

// What the files may hold, in bytes (docs/instances.md, "Limits"): the loader reads no file
// past its limit, and refuses a file at the first byte beyond it. A CSV field, as written
// between separators (blanks and quotes included), holds a name, a unit or a number; a line
// holds the widest row the limits need, the piles header of 1,002 columns (`pile`, `capacity`
// and max_parameters parameters), each field at its limit with its separator. The limits of
// piles and parameters together would need far more than any one file can bring into memory
// (100 million cells), so the piles file has a limit of its own, below the memory in which
// a refused file must stay; the requirements hold at most 1,001 lines of five fields at
// their limit (1.3 MB), with room for notes beside them. The TOML file holds a few settings.
inline constexpr std::size_t max_field_bytes = 256;
inline constexpr std::size_t max_line_bytes =
    (static_cast<std::size_t>(max_parameters) + 2) * (max_field_bytes + 1);  // 257,514
inline constexpr std::size_t max_piles_file_bytes = std::size_t{64} << 20;
inline constexpr std::size_t max_requirements_file_bytes = std::size_t{2} << 20;
inline constexpr std::size_t max_plan_file_bytes = std::size_t{64} << 10;
// Nesting in the TOML file, of dotted keys, [a.b] and [[a.b]] headers, inline tables and
// lists, counted as the keys and lists on the way from the top to a value: its own keys need
// 2 (search.probe_trials), and the TOML reader recurses once a level.
inline constexpr int max_plan_nesting = 8;

// How a CSV file was written: `,`, `;` or a tab between fields, `.` or `,` before the decimals,
// with or without a byte order mark, its lines ended by CRLF or LF (as its first line is).
struct csv_dialect {
  char separator = ',';
  char decimal = '.';
  bool byte_order_mark = false;
  bool crlf = false;
};

struct parameter_info {
  std::string name;
  std::string unit;
};

struct loaded_instance {
  std::string name;                  // `name` from the TOML file, else the file's stem
  std::filesystem::path file;        // the TOML file as given
  std::filesystem::path piles_file;  // resolved against the TOML file's folder
  std::filesystem::path requirements_file;
  csv_dialect piles_dialect;  // as found in each CSV file
  csv_dialect requirements_dialect;
  blend_instance instance;  // what the editions build (move-only)
  // In the limits model, its defaults for the instance with the file's [search]; in the band and
  // target models, the file's [search] when it gives every setting of the annealing, else the
  // schedule fitted to the instance with the settings the file gives.
  search_settings search;
  // Band and target models: whether some setting of `search` was fitted to the instance (the
  // command then lays its runs out over a time budget), and trials_per_temperature among them.
  bool schedule_fitted = false;
  bool trials_fitted = false;
  print_switches print;                    // the model's edition's, with the file's [search]
  std::vector<std::string> pile_names;     // pile_count names, in file order
  std::vector<parameter_info> parameters;  // parameter_count, in requirements order
  // Per parameter: whether the requirements give a target. Always true in the target
  // model; in the band model a parameter without one has required_quality 0, which the
  // evaluation never reads there.
  std::vector<bool> has_target;
  std::optional<std::uint32_t> seed;  // `seed` from the file
  // The limits model's problem (model = "limits"); `instance` then stays empty (pile_count 0),
  // and the names, parameters, targets, seed, search and switches above are filled as in the
  // other models. None in the band and target models.
  std::optional<limits_instance> limits;
  // Per pile, the tonnes of `stock_t` left out of its whole lots; empty when the piles give
  // `capacity` instead.
  std::vector<double> stock_left_t;
  // The limits model's `periods` and `additions`, as written in the TOML file (relative to its
  // folder); the schedule's own reader (loader/schedule_file.*) reads them.
  std::optional<std::string> periods;
  std::optional<std::string> additions;
};

// One problem of the input. Line and column count from 1; line 0 stands for the whole file,
// column 0 for the whole line. In a TOML file the column counts characters; in a CSV file it
// is the field's number (1 for the first field, column A of a spreadsheet).
struct load_problem {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
};

// "plan.toml:3:1: message", leaving out a line or column of 0 ("plan.toml: message").
std::string to_string(const load_problem& problem);

enum class load_failure {
  unusable_data,    // the files were read, and what they hold cannot be used
  unreadable_file,  // a file is missing or cannot be read (with or without other problems)
};

// Thrown with every problem found: those of the TOML file, then of the requirements (which the
// piles are read against), then of the piles, each file's by line and column. All
// problems of a file are found at once where one does not hide the others (a TOML syntax
// error ends the reading there, before the CSV files; a problem in the requirements's columns ends
// the checks that need them). what() is every problem's to_string, one per line.
struct load_error : std::runtime_error {
  load_error(load_failure kind, std::vector<load_problem> problems);
  load_failure kind;
  std::vector<load_problem> problems;
};

// Reads and checks the TOML file and the two CSV files it names; throws load_error for any
// problem of the input, and nothing else for bad input (running out of memory ends the
// program as in the editions). Only regular files are read, none past its limit of bytes
// (above), and none is waited on: a FIFO, a device or a folder is unreadable.
loaded_instance load_instance(const std::filesystem::path& toml_file);

// The same from texts in memory (for the fuzzer and the tests): the TOML text and the two CSV
// texts, each with the name its problems are reported under. The TOML file's `piles` and
// `requirements` are checked but not followed; the given texts stand for them, and the
// names given become piles_file and requirements_file. The texts are held to the files'
// limits of bytes.
loaded_instance load_instance_from_texts(std::string_view toml_text, std::string_view toml_name,
                                         std::string_view piles_csv, std::string_view piles_name,
                                         std::string_view requirements_csv,
                                         std::string_view requirements_name);

}  // namespace tolvane
