// The TOML file of an instance: its settings, checked key by key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/lines.hpp"
#include "loader/problems.hpp"
#include "model/instance.hpp"
#include "model/limits.hpp"
#include "search/settings.hpp"

namespace tolvane::loading {

// The models a file may name: the editions' two, and the limits model.
enum class file_model { band, target, limits };

// The limits model's own settings (the rest of instance_settings serves it as the others).
struct limits_settings {
  std::optional<std::int64_t> requested_quantity;
  std::optional<std::int64_t> min_quantity;
  std::optional<std::int64_t> max_quantity;
  double demand_weight = 1.0;
  std::optional<std::string> moisture;  // the parameter's name, as written
  int moisture_line = 0;                // where it is written, for its problems
  int moisture_column = 0;
  mass_basis basis = mass_basis::wet;
};

struct instance_settings {
  std::optional<std::string> name;
  std::optional<file_model> model;  // none when missing or unusable
  std::optional<std::int64_t> lot_mass;
  std::optional<std::string> piles;  // the file names, as written
  std::optional<std::string> requirements;
  // The schedule's tables ("limits" only), as written; read by loader/schedule_file.*.
  std::optional<std::string> periods;
  std::optional<std::string> additions;
  std::optional<std::uint32_t> seed;
  // The model's edition's objective, search and switches, with every given setting in them.
  blend_objective objective;
  search_settings search;
  // The [search] settings the file gives, by name: a model whose defaults depend on the
  // instance (the limits model's) takes these from the file and the rest from its own.
  std::vector<std::string> search_given;
  print_switches print;
  limits_settings limits;  // read in the limits model only
};

// Reads the settings from the TOML text; the problems found go to `problems` under `file`.
// What is missing or unusable is left empty (or at the model's default) so that the CSV files
// can still be checked.
instance_settings read_settings(std::string_view text, std::string_view file,
                                problem_list& problems);

}  // namespace tolvane::loading
