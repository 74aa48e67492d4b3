/*
 * Splits a fuzz input into three texts, loads them from memory and judges whichever outcome the
 * loader gives. A loaded instance goes to one of two checkers, depending on whether it carries
 * limits; a load_error has its problems checked instead. Both instance checkers test sizes first,
 * because later steps index and multiply with them, and end by evaluating a full blend to see that
 * the result is finite. An empty string means nothing was found, and the first broken rule ends
 * the check.
 */
#include "tests/fuzz/instance_check.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "loader/instance_file.hpp"
#include "model/evaluation.hpp"
#include "model/limits.hpp"
#include "search/settings.hpp"

namespace tolvane::testing {
namespace {

// The line breaks belong to the mark, so "%%%" at the very start of the input, or with other text
// on its line, does not part anything.
constexpr std::string_view part_mark = "\n%%%\n";
// Serves twice: as the file names handed to the loader and as the only names a reported problem
// may carry.
constexpr std::string_view names[] = {"plan.toml", "piles.csv", "requirements.csv"};

// The tonnes stock_t left out: none with capacities, else per pile, under a lot.
bool stock_left_as_promised(const loaded_instance& loaded, std::size_t pile_count,
                            std::int64_t lot_mass) {
  if (loaded.stock_left_t.empty()) {
    return true;
  }
  if (loaded.stock_left_t.size() != pile_count) {
    return false;
  }
  for (const double left : loaded.stock_left_t) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too; the
    // checks of this form below rely on the same. With a lot mass of 50, 49.5 passes and 50 does
    // not.
    if (!(left >= 0.0 && left < static_cast<double>(lot_mass))) {
      return false;
    }
  }
  return true;
}

// Requires loaded.limits to be set. The plain instance beside it must then be empty, with a pile
// count of 0.
std::string check_limits_instance(const loaded_instance& loaded) {
  const limits_instance& instance = *loaded.limits;
  // A negative count would turn into a huge size here, but neither value is used until the range
  // check below has passed.
  const auto piles = static_cast<std::size_t>(instance.pile_count);
  const auto parameters = static_cast<std::size_t>(instance.parameter_count);
  if (loaded.instance.pile_count != 0 || instance.pile_count < 1 ||
      instance.pile_count > max_piles || instance.parameter_count < 1 ||
      instance.parameter_count > max_parameters) {
    return "sizes beyond the limits";
  }
  // Every per-pile and per-parameter list must have its full length before the loops index it;
  // quality holds one value for each pile and parameter pair.
  if (loaded.pile_names.size() != piles || loaded.parameters.size() != parameters ||
      loaded.has_target.size() != parameters || instance.quality.size() != piles * parameters ||
      instance.capacity.size() != piles || instance.min_take.size() != piles ||
      instance.max_take.size() != piles || instance.cost.size() != piles ||
      instance.parameters.size() != parameters) {
    return "names do not match the sizes";
  }
  // The requested quantity must lie between the optional bounds. The moisture setting is a
  // parameter index, from 0 up to the count less one, and a dry basis cannot do without it.
  const std::int64_t requested = instance.requested_quantity;
  if (instance.lot_mass < 1 || requested < 1 || requested > max_limits_stock ||
      (instance.min_quantity && *instance.min_quantity > requested) ||
      (instance.max_quantity && *instance.max_quantity < requested) ||
      !(instance.demand_weight >= 0.0 && instance.demand_weight <= max_magnitude) ||
      (instance.moisture &&
       (*instance.moisture < 0 || *instance.moisture >= instance.parameter_count)) ||
      (instance.basis == mass_basis::dry && !instance.moisture)) {
    return "settings not as promised";
  }
  if (settings_refusal(loaded.search)) {
    return "search settings the search refuses";
  }
  if (!stock_left_as_promised(loaded, piles, instance.lot_mass)) {
    return "stock left out not as promised";
  }
  std::int64_t stock = 0;
  // Piles whose least take exceeds their most take keep 0 here.
  std::vector<std::int64_t> fullest(piles, 0);
  bool any = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const auto p = static_cast<std::size_t>(j);
    // Dividing the limit by the lot mass bounds the product below without computing it first, so
    // it cannot overflow. The lot mass was checked to be at least 1, which also rules out a
    // division by zero.
    if (instance.capacity[p] < 0 || instance.min_take[p] < 0 || instance.max_take[p] < 0 ||
        instance.max_take[p] > instance.capacity[p] ||
        instance.capacity[p] > max_limits_stock / instance.lot_mass ||
        !(std::fabs(instance.cost[p]) <= max_magnitude)) {
      return "pile rules not as promised";
    }
    stock += instance.capacity[p] * instance.lot_mass;
    // Tested after each pile, so the sum never gets beyond twice the limit.
    if (stock > max_limits_stock) {
      return "stock beyond the limit";
    }
    for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
      const double grade = instance.grade(j, i);
      if (!(std::fabs(grade) <= max_magnitude) ||
          (instance.moisture == i && !(grade >= 0.0 && grade < 100.0))) {
        return "quality beyond its limits";
      }
    }
    if (least_take(instance, j) <= most_take(instance, j)) {
      fullest[p] = most_take(instance, j);
      any = true;
    }
  }
  for (const limits_parameter& parameter : instance.parameters) {
    // A min without a max, or the reverse, has nothing to be compared with and passes.
    if ((parameter.min && parameter.max && !(*parameter.min <= *parameter.max)) ||
        !(parameter.weight >= 0.0 && parameter.weight <= max_magnitude)) {
      return "requirements not as promised";
    }
  }
  // What the limits are for: the score stays finite, for the fullest blend.
  if (any) {
    const limits_score score = evaluate_limits(instance, fullest).score;
    if (!std::isfinite(score.violation) || !std::isfinite(score.objective)) {
      return "score not finite";
    }
  }
  return "";
}

std::string check_instance(const loaded_instance& loaded) {
  if (loaded.limits) {
    return check_limits_instance(loaded);
  }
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
  // Lower limits exist only under the band model, which needs one per parameter; otherwise their
  // count must be 0. The min and max comparison further down reads them under the same condition.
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
    // Widened to 64 bits before multiplying, since a 32-bit product could overflow.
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
  if (!stock_left_as_promised(loaded, full.size(), instance.lot_mass)) {
    return "stock left out not as promised";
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

// Judges a refusal: at least one problem, each with a message, printing as a single line and
// naming one of the three files. A line or column of 0 is accepted, a negative one is not.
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
  // The texts are passed in memory, so no file can have failed to open or read.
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
    // The last part takes whatever remains, further marks included. "a\n%%%\nb" gives "a", "b" and
    // an empty third text.
    const std::size_t mark = k < 2 ? rest.find(part_mark) : std::string_view::npos;
    parts[k] = rest.substr(0, mark);
    rest =
        mark == std::string_view::npos ? std::string_view{} : rest.substr(mark + part_mark.size());
  }
  // The three views point into the caller's bytes, which must outlive them.
  return {parts[0], parts[1], parts[2]};
}

std::string check_instance_input(std::span<const unsigned char> bytes) {
  const instance_texts texts = split_instance_input(bytes);
  // The instance is checked inside the try block, so a load_error thrown at either step ends up in
  // check_problems.
  try {
    const loaded_instance loaded = load_instance_from_texts(texts.plan, names[0], texts.piles,
                                                            names[1], texts.requirements, names[2]);
    return check_instance(loaded);
  } catch (const load_error& error) {
    return check_problems(error);
  }
}

}  // namespace tolvane::testing
