#include "tests/fuzz/instance_check.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "loader/instance_file.hpp"
#include "model/evaluation.hpp"
#include "search/settings.hpp"

namespace tolvane::testing {
namespace {

constexpr std::string_view part_mark = "\n%%%\n";
constexpr std::string_view names[] = {"plan.toml", "piles.csv", "requirements.csv"};

std::string check_instance(const loaded_instance& loaded) {
  const blend_instance& instance = loaded.instance;
  if (instance.pile_count < 1 || instance.pile_count > max_piles || instance.parameter_count < 1 ||
      instance.parameter_count > max_parameters) {
    return "sizes beyond the limits";
  }
  if (loaded.pile_names.size() != static_cast<std::size_t>(instance.pile_count) ||
      loaded.parameters.size() != static_cast<std::size_t>(instance.parameter_count) ||
      loaded.has_target.size() != loaded.parameters.size()) {
    return "names do not match the sizes";
  }
  const bool band = instance.penalty_model == penalty_model::band;
  if (instance.lot_mass < 1 || instance.requested_quantity < 1 ||
      !(instance.demand_weight >= 0.0f &&
        static_cast<double>(instance.demand_weight) <= max_magnitude) ||
      instance.lower_limit.count != (band ? instance.parameter_count : 0)) {
    return "settings not as promised";
  }
  if (settings_refusal(loaded.search)) {
    return "search settings the search refuses";
  }
  std::int64_t stock = 0;
  std::vector<std::int32_t> full(static_cast<std::size_t>(instance.pile_count));
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    if (instance.capacity[j] < 0) {
      return "negative capacity";
    }
    stock += std::int64_t{instance.capacity[j]} * instance.lot_mass;
    full[static_cast<std::size_t>(j)] = instance.capacity[j];
    for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
      if (!(std::fabs(static_cast<double>(instance.quality[j][i])) <= max_magnitude)) {
        return "quality beyond the magnitude limit";
      }
    }
  }
  if (stock > max_total_stock) {
    return "stock beyond the limit";
  }
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    if (band && !(instance.lower_limit[i] <= instance.upper_limit[i])) {
      return "min above max";
    }
  }
  // What the limits are for: fo stays finite, for the fullest blend and the empty one.
  const std::vector<std::int32_t> empty(full.size(), 0);
  if (!std::isfinite(evaluate_blend(instance, full)) ||
      !std::isfinite(evaluate_blend(instance, empty))) {
    return "fo not finite";
  }
  return "";
}

std::string check_problems(const load_error& error) {
  if (error.problems.empty()) {
    return "load_error without problems";
  }
  for (const load_problem& problem : error.problems) {
    const std::string line = to_string(problem);
    if (problem.message.empty() || line.find('\n') != std::string::npos ||
        line.find('\r') != std::string::npos) {
      return "problem not one line: " + line;
    }
    if (problem.line < 0 || problem.column < 0 ||
        (problem.file != names[0] && problem.file != names[1] && problem.file != names[2])) {
      return "problem without a place: " + line;
    }
  }
  if (error.kind != load_failure::unusable_data) {
    return "texts in memory reported as unreadable";
  }
  return "";
}

}  // namespace

instance_texts split_instance_input(std::span<const unsigned char> bytes) {
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string_view parts[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t mark = k < 2 ? rest.find(part_mark) : std::string_view::npos;
    parts[k] = rest.substr(0, mark);
    rest =
        mark == std::string_view::npos ? std::string_view{} : rest.substr(mark + part_mark.size());
  }
  return {parts[0], parts[1], parts[2]};
}

std::string check_instance_input(std::span<const unsigned char> bytes) {
  const instance_texts texts = split_instance_input(bytes);
  try {
    const loaded_instance loaded = load_instance_from_texts(texts.plan, names[0], texts.piles,
                                                            names[1], texts.requirements, names[2]);
    return check_instance(loaded);
  } catch (const load_error& error) {
    return check_problems(error);
  }
}

}  // namespace tolvane::testing
