// Overrides of an instance: a setting of its TOML file, a reference of a requirement or a
// pile's stock or rule, named as a column of a table names it ("requested_quantity", "Fe.min",
// "Pilha 03.max_take") and given a value as a cell writes it. The instance with its overrides
// is the instance of the files with those values written in them: the overrides are written
// into the files' texts, and the texts read by the loader, so that every rule the loader holds
// a file to holds the overridden instance too, and its numbers are read exactly as the
// file's own.
//
// What a name may override:
//   SETTING            a top-level setting of the TOML file: name, lot_mass,
//                      requested_quantity, demand_weight, seed, and in the limits model
//                      min_quantity, max_quantity, moisture, mass_basis
//   PARAMETER.FIELD    a requirement: min, max, target (band model), target (target model),
//                      min, max, target, weight (limits model)
//   PILE.FIELD         a pile: capacity or stock_t (the one the piles give), max_take, and in
//                      the limits model min_take and cost
// Parameter and pile names match as the loader matches them (ASCII case and the blanks around
// ignored); the field is what follows the last dot.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"

namespace tolvane {

// The bytes of an instance's three files, read once, and the instance they hold.
struct instance_texts {
  std::filesystem::path file;  // the TOML file as given
  std::string toml;
  std::filesystem::path piles_file;  // as the loader resolves them
  std::string piles;
  std::filesystem::path requirements_file;
  std::string requirements;
};

// Reads and checks the instance as load_instance does (throwing its load_error), and keeps
// the texts it was read from.
instance_texts read_instance_texts(const std::filesystem::path& toml_file);

// The instance of the texts, as load_instance reads the files.
loaded_instance load_texts(const instance_texts& texts);

enum class override_kind { setting, requirement, pile };

// What a name overrides, found in an instance.
struct override_target {
  override_kind kind = override_kind::setting;
  std::string name;   // the setting, or the parameter's or pile's name as the file writes it
  std::string field;  // the requirement's or pile's field (min, max_take, ...); empty for a setting
  std::size_t index = 0;  // the parameter's or pile's place in file order
};

// The target of `name` in `instance`, or the message that says why it names none (with the
// nearest name when it looks like a slip).
struct override_resolution {
  std::optional<override_target> target;
  std::string message;
};
override_resolution resolve_override(const loaded_instance& instance, std::string_view name);

// One override: its target, the value as written (a number with `.` or `,` as its decimal
// mark, a text), and the place it is written, where its problems are reported.
struct override_value {
  override_target target;
  std::string value;
  std::string file;
  int line = 0;
  int column = 0;
};

// The texts with the overrides written in, and each override's value before it (the file's
// text of it; none when the file did not give it).
struct overridden_texts {
  instance_texts texts;
  std::vector<std::optional<std::string>> previous;  // one per override
};

// Writes the overrides into the texts. Two overrides of one target: the last wins. The values
// are held to one line (a line break or another control character is refused by the loader's
// own rules once written; it is refused here first, with a load_error at its place).
overridden_texts apply_overrides(const instance_texts& texts,
                                 std::span<const override_value> overrides);

// The instance with the overrides: the texts read by the loader. Throws load_error with every
// problem found; a problem at an override's place is reported at the override's (its file,
// line and column, the override's name before the loader's message), and any other at the row
// of the first override, with the place in the instance's file it was found at.
loaded_instance load_overridden(const instance_texts& texts,
                                std::span<const override_value> overrides);

// A table of overrides: a column naming each row (a scenario, a period), and one column per
// override, named as above; a row's overrides are its cells that are not empty, an empty cell
// keeping the file's value. Read in any of the dialects of the instance's tables.
struct override_row {
  std::string key;  // the row's name, as written
  int line = 0;
  std::vector<override_value> values;  // in column order
};

struct override_table {
  std::filesystem::path file;
  std::string bytes;  // the file as read
  csv_dialect dialect;
  std::vector<std::string> columns;  // the override columns' names, as written, in order
  std::vector<override_row> rows;
};

// The most rows a table of overrides may hold, and its limits of bytes.
inline constexpr std::size_t max_override_rows = 100000;
inline constexpr std::size_t max_override_file_bytes = std::size_t{16} << 20;

// Reads the table and resolves its columns against `instance`. Throws load_error (status 66 for
// a file that cannot be read, as the loader's) with every problem: a missing key column, a
// column that names no override (with the nearest name), a column named twice, a row without
// a name or with the name of another (names compared as the loader compares them), more rows
// than the limit, and the CSV text's own problems.
override_table read_override_table(const std::filesystem::path& file, std::string_view key_column,
                                   const loaded_instance& instance);

// The same from a text in memory, reported under `name`.
override_table override_table_from_text(std::string_view text, std::string_view name,
                                        std::string_view key_column,
                                        const loaded_instance& instance);

// The standard deviations of the piles' grades, for drawing grades around the files' values:
// a CSV table, either per parameter (columns `parameter` and `sd`, a row per parameter) or per
// pile and parameter (a column `pile` and one column per parameter, named as in the
// requirements, a row per pile). A parameter or pile the table leaves out, or an empty cell,
// has no deviation. Every value is a number >= 0 (`.` or `,` before its decimals).
struct grade_deviations {
  std::filesystem::path file;
  std::string bytes;       // the file as read
  std::vector<double> sd;  // pile-major: sd[pile * parameter_count + parameter]
};

// Throws load_error (file, line, column, the nearest name for a slip) for a table that names a
// parameter or pile the instance does not have, a value that is no number >= 0 (at most
// max_magnitude), a row or column named twice, or neither `parameter` nor `pile` first.
grade_deviations read_grade_deviations(const std::filesystem::path& file,
                                       const loaded_instance& instance);
grade_deviations grade_deviations_from_text(std::string_view text, std::string_view name,
                                            const loaded_instance& instance);

}  // namespace tolvane
