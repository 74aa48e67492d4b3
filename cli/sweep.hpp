// A sweep: one instance planned under many scenarios, each a row of a table of overrides
// (loader/overrides.hpp), each run as `anneal` or `optimum` runs the instance, on threads a
// scenario at a time (each optimum's solve in a child process of its own). Its result is one
// JSON object (sweep_json), from which every output is drawn (cli/sweep_output.hpp,
// page/sweep_page.hpp); it depends on the files, the seeds and the options that change results
// alone, never on the number of threads, the order the scenarios finish in, the time or the
// date, so that the parts of a sweep run in slices (sweep_part_json) merge into the very object
// a whole run gives (merge_sweep_parts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/instance_file.hpp"
#include "loader/overrides.hpp"

namespace tolvane {

// The options that change a sweep's results (they are in its digest), and its threads.
struct sweep_options {
  bool optimum = false;     // the proven optimum of each scenario, else anneal
  std::int32_t runs = 1;    // annealing runs per scenario, seeds N .. N + runs - 1
  double time_limit_s = 0;  // the optimum's limit, 0 for none
  // Realisations of the piles' grades drawn around the files' values (0: none), each judging
  // the scenario's blend, or with `replan` a blend planned anew on it.
  std::int32_t realisations = 0;
  bool replan = false;
  std::int32_t threads = 1;
};

// The inputs read and checked: the instance's texts and the instance, the scenarios, and each
// scenario's overrides as its row gives them.
struct sweep_inputs {
  instance_texts texts;
  loaded_instance base;
  override_table scenarios;
  std::optional<grade_deviations> deviations;  // with realisations
};

// The column of the scenarios' names.
inline constexpr std::string_view scenario_column = "scenario";

// Reads the instance and the scenarios, and checks every scenario: its overridden instance as
// the loader checks a file, and what a run of it needs (a pile that may give lots, seeds within
// range). Throws load_error with every problem found, each at the scenarios file's line and
// column; nothing is run.
// With a file of deviations, the realisations' grades are drawn with them (read and checked by
// read_grade_deviations).
sweep_inputs read_sweep_inputs(
    const std::filesystem::path& instance_file, const std::filesystem::path& scenarios_file,
    const sweep_options& options,
    const std::optional<std::filesystem::path>& deviations_file = std::nullopt);

// The same from texts in memory (the tests'; the deviations reported as sd.csv).
sweep_inputs sweep_inputs_from(instance_texts texts, std::string_view scenarios_text,
                               std::string_view scenarios_name, const sweep_options& options,
                               std::optional<std::string_view> deviations_text = std::nullopt);

// A fault met while running a scenario that the checks could not foresee (the solver failed):
// status 70 in the command.
struct sweep_run_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the scenarios of `indexes` (places in the table) on options.threads threads; gives each
// one's row of sweep_json, in the order of `indexes`.
std::vector<nlohmann::json> run_scenarios(const sweep_inputs& inputs, const sweep_options& options,
                                          std::span<const std::size_t> indexes);

// How the optimum's solves of a sweep's rows ended, from the rows alone (so a merge of parts
// tells what the whole run tells): a line for each scenario whose solver died (its blend the
// best known before), and the count of the others not proven (the time limit came first).
struct sweep_standing {
  std::vector<std::string> failed;
  std::size_t not_proven = 0;
};
sweep_standing sweep_standing_of(const nlohmann::json& sweep);

// Everything of sweep_json but its rows.
nlohmann::json sweep_header(const sweep_inputs& inputs, const sweep_options& options);

// The sweep's object: the header with `scenarios`, the rows in the table's order.
nlohmann::json sweep_json(nlohmann::json header, std::vector<nlohmann::json> rows);

// SHA-256, in hex, of what the results depend on: the instance's three files and the scenarios
// file (their names as given and their bytes) and the options that change results.
std::string sweep_digest(const sweep_inputs& inputs, const sweep_options& options);

// The places of the scenarios of slice `slice` of `slices` out of `count`: every index k with
// k mod slices == slice, in order.
std::vector<std::size_t> slice_indexes(std::size_t count, std::size_t slice, std::size_t slices);

// A slice's part: the digest, the slice, the number of scenarios, the dialect of the scenarios
// file (for the CSV table), the header and the slice's rows with their places.
nlohmann::json sweep_part_json(const sweep_inputs& inputs, const sweep_options& options,
                               std::size_t slice, std::size_t slices,
                               std::span<const std::size_t> indexes,
                               const std::vector<nlohmann::json>& rows);

// A set of parts that does not make one sweep: the message names the part.
struct sweep_merge_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct sweep_part_text {
  std::string name;  // the file, as given
  std::string text;
};

struct merged_sweep {
  nlohmann::json sweep;  // as sweep_json gives it for a whole run
  csv_dialect dialect;   // the scenarios file's
};

// Joins the parts, in any order, into the sweep's object. Refuses a text that is no part, parts
// of other inputs or options (another digest), another count of slices or scenarios, a slice
// given twice or missing, and a part whose rows are not its slice's.
merged_sweep merge_sweep_parts(std::span<const sweep_part_text> parts);

}  // namespace tolvane
