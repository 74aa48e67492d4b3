// The TOML file of an instance: its settings, checked key by key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/lines.hpp"
#include "loader/problems.hpp"
#include "model/instance.hpp"
#include "search/settings.hpp"

namespace tolvane::loading {

struct instance_settings {
  std::optional<std::string> name;
  std::optional<penalty_model> model;  // none when missing or unusable
  std::optional<std::int32_t> lot_mass;
  std::optional<std::string> piles;  // the file names, as written
  std::optional<std::string> requirements;
  std::optional<std::uint32_t> seed;
  // The model's edition's objective, search and switches, with every given setting in them.
  blend_objective objective;
  search_settings search;
  print_switches print;
};

// Reads the settings from the TOML text; the problems found go to `problems` under `file`.
// What is missing or unusable is left empty (or at the model's default) so that the CSV files
// can still be checked.
instance_settings read_settings(std::string_view text, std::string_view file,
                                problem_list& problems);

}  // namespace tolvane::loading
