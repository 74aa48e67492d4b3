/*
 * Computes the summary of a limits-model blend once, then renders it as console text, JSON and
 * CSV. summarize_limits comes first: it evaluates the blend, fills one row per pile and per
 * parameter by index, and asks for the verdict. The writers read that summary and take just
 * settings, names and window bounds from the loaded instance, so the formats agree on status and
 * shortfall. Wet tonnes are whole numbers (lots times lot mass), while masses in the instance's
 * basis are doubles.
 */
#include "cli/limits_result.hpp"

#include <algorithm>
#include <sstream>

#include "cli/csv_result.hpp"
#include "cli/json_result.hpp"
#include "cli/text_result.hpp"
#include "console/format.hpp"

namespace tolvane {
quality_status limits_status(const limits_quality_row& row) {
  // The comparisons are strict, so a value equal to its limit is inside: with min 60, 60.0 passes
  // and 59.9 is below.
  if (row.min && row.obtained < *row.min) {
    return quality_status::below;
  }
  if (row.max && row.obtained > *row.max) {
    return quality_status::above;
  }
  // A target decides the status only when neither limit is set. Against target 2.0 alone, 2.1 is
  // above; with max 3.0 set too, the same 2.1 is inside. on_target needs exact equality.
  if (!row.min && !row.max && row.target) {
    if (row.obtained > *row.target) {
      return quality_status::above;
    }
    return row.obtained < *row.target ? quality_status::below : quality_status::on_target;
  }
  // Reached when the limits are kept, and also when the parameter has no reference at all.
  return quality_status::inside;
}

std::string tonnes_text(double tonnes) {
  std::ostringstream text;
  print_format(text, "%.0f", tonnes);
  return text.str();
}

void print_limits_quality_row(std::ostream& out, const limits_quality_row& row) {
  out << row.parameter;
  if (!row.unit.empty()) {
    out << " (" << row.unit << ')';
  }
  print_format(out, "\t = %f\t", row.obtained);
  if (row.min) {
    print_format(out, " minimo %f", *row.min);
  }
  if (row.max) {
    print_format(out, " maximo %f", *row.max);
  }
  // One tab closes the limits whether one or both were printed.
  if (row.min || row.max) {
    out << '\t';
  }
  if (row.target) {
    print_format(out, " alvo %f\t", *row.target);
  }
  out << ' ' << status_word(row.status) << '\n';
}

void print_limits_mass(std::ostream& out, double mass, mass_basis basis, std::int64_t total_lots,
                       std::int64_t requested_quantity, std::optional<std::int64_t> min_quantity,
                       std::optional<std::int64_t> max_quantity) {
  out << "Massa = " << tonnes_text(mass) << " t (" << (basis == mass_basis::dry ? "seca" : "umida")
      << "), " << total_lots << " lotes; requisitada " << requested_quantity << " t";
  // A window open on one side shows a dash there: a minimum of 1000 alone prints "janela 1000 a -
  // t".
  if (min_quantity || max_quantity) {
    out << ", janela " << (min_quantity ? std::to_string(*min_quantity) : "-") << " a "
        << (max_quantity ? std::to_string(*max_quantity) : "-") << " t";
  }
  out << '\n';
}

// loaded.limits must be set, and the blend must hold a lot count for each pile, in the instance's
// pile order, because rows are read by index without a check.
limits_summary summarize_limits(const loaded_instance& loaded,
                                std::span<const std::int64_t> blend) {
  const limits_instance& instance = *loaded.limits;
  const limits_evaluation evaluation = evaluate_limits(instance, blend);
  limits_summary summary;
  summary.blend.assign(blend.begin(), blend.end());
  summary.score = evaluation.score;
  summary.wet_mass = evaluation.wet_mass;
  summary.mass = evaluation.mass;
  summary.mass_violation = evaluation.mass_violation;
  // The total has to be complete before the pile rows, since each share divides by it.
  for (const std::int64_t lots : blend) {
    summary.total_lots += lots;
  }
  const auto requested = static_cast<double>(instance.requested_quantity);
  // A surplus counts as a shortfall of 0. With 10000 t requested and lots of 500 t, a mass of 9500
  // is short by 500 and not under-delivered, as the next test is strict; 9400 is short by 600 and
  // is.
  summary.short_of_request = std::max(requested - summary.mass, 0.0);
  summary.under_delivered = summary.short_of_request > static_cast<double>(instance.lot_mass);

  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    const auto at = static_cast<std::size_t>(j);
    limits_pile_row row;
    row.pile = loaded.pile_names[at];
    row.lots = blend[at];
    row.capacity = instance.capacity[at];
    row.left = row.capacity - row.lots;
    row.wet_t = row.lots * instance.lot_mass;
    row.mass = pile_mass(instance, j, row.lots);
    // A blend without lots gives every pile a share of 0 instead of dividing zero by zero.
    row.share = summary.total_lots > 0
                    ? static_cast<double>(row.lots) / static_cast<double>(summary.total_lots)
                    : 0.0;
    // Whole lots left plus the stock that does not fill a lot. With capacity 10, 4 lots used, 100
    // t per lot and 37.5 t of such stock, 600 + 37.5 = 637.5 t stay. An empty stock list counts as
    // none.
    row.tonnes_left = static_cast<double>(row.left * instance.lot_mass) +
                      (loaded.stock_left_t.empty() ? 0.0 : loaded.stock_left_t[at]);
    summary.piles.push_back(std::move(row));
  }
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const limits_parameter& parameter = instance.parameters[at];
    limits_quality_row row;
    row.parameter = loaded.parameters[at].name;
    row.unit = loaded.parameters[at].unit;
    row.obtained = evaluation.averages[at];
    row.min = parameter.min;
    row.max = parameter.max;
    row.target = parameter.target;
    row.weight = parameter.weight;
    row.violation = evaluation.parameter_violation[at];
    // limits_status reads obtained, min, max and target from the row, so they must be filled
    // before this call.
    row.status = limits_status(row);
    // Once the instance has a moisture parameter, every parameter except moisture itself is marked
    // as averaged over dry mass. Without one, none is.
    row.dry = instance.moisture && *instance.moisture != i;
    summary.quality.push_back(std::move(row));
  }
  std::vector<std::string> names;
  for (const parameter_info& parameter : loaded.parameters) {
    names.push_back(parameter.name);
  }
  summary.judged = verdict_of_limits(instance, evaluation, names);
  return summary;
}

void print_limits_blend(std::ostream& out, const loaded_instance& loaded,
                        const limits_summary& summary, std::string_view note) {
  const limits_instance& instance = *loaded.limits;
  print_verdict(out, summary.judged);
  if (!note.empty()) {
    out << note << "\n\n";
  }
  for (const limits_pile_row& pile : summary.piles) {
    // The casts match %lld on platforms where std::int64_t is long rather than long long.
    print_format(out, "%s\t = %lld lotes\t %lld t\n", pile_label(pile.pile).c_str(),
                 static_cast<long long>(pile.lots), static_cast<long long>(pile.wet_t));
  }
  out << "\nSituacao dos parametros:\n";
  for (const limits_quality_row& row : summary.quality) {
    print_limits_quality_row(out, row);
  }
  // %.9g keeps a tiny violation visible: 2.5e-8 prints as 2.5e-08, where %f would show 0.000000.
  print_format(out, "\nViolacao = %.9g\n", summary.score.violation);
  print_format(out, "Objetivo = %f\n", summary.score.objective);
  print_limits_mass(out, summary.mass, instance.basis, summary.total_lots,
                    instance.requested_quantity, instance.min_quantity, instance.max_quantity);
  if (summary.under_delivered) {
    out << "\nAviso: a mistura tem " << tonnes_text(summary.mass) << " t, "
        << tonnes_text(summary.short_of_request) << " t abaixo da quantidade requisitada ("
        << instance.requested_quantity << " t)\n";
  }
}

// Builds the lists and the mass object first, as their optional keys need tests, then moves them
// into the final object. Floating values go in as the summary's doubles, without the rounding of
// the text output.
nlohmann::json limits_json(std::string_view command, const loaded_instance& loaded,
                           const limits_summary& summary, const std::string& date) {
  const limits_instance& instance = *loaded.limits;
  nlohmann::json piles = nlohmann::json::array();
  for (const limits_pile_row& row : summary.piles) {
    piles.push_back({{"pile", row.pile},
                     {"lots", row.lots},
                     {"capacity", row.capacity},
                     {"left", row.left},
                     {"mass", row.mass},
                     {"wet_mass", row.wet_t},
                     {"share", row.share},
                     {"tonnes_left", row.tonnes_left}});
  }
  nlohmann::json quality = nlohmann::json::array();
  for (const limits_quality_row& row : summary.quality) {
    nlohmann::json item = {
        {"parameter", row.parameter}, {"unit", row.unit}, {"obtained", row.obtained}};
    if (row.min) {
      item["min"] = *row.min;
    }
    if (row.max) {
      item["max"] = *row.max;
    }
    // The weight is written only beside a target; without one the row still holds a weight, but
    // the JSON leaves it out.
    if (row.target) {
      item["target"] = *row.target;
      item["weight"] = row.weight;
    }
    item["violation"] = row.violation;
    item["status"] = status_word(row.status);
    item["basis"] = row.dry ? "dry" : "wet";
    quality.push_back(std::move(item));
  }
  // "produced" is in the basis that "basis" names, while "wet" is the mass as lots times lot mass,
  // so the two can differ when the basis is dry.
  nlohmann::json mass = {{"lots", summary.total_lots},
                         {"produced", summary.mass},
                         {"wet", summary.wet_mass},
                         {"basis", instance.basis == mass_basis::dry ? "dry" : "wet"},
                         {"requested", instance.requested_quantity},
                         {"violation", summary.mass_violation},
                         {"short", summary.short_of_request},
                         {"under_delivered", summary.under_delivered}};
  // A side of the window that is not set has no key, rather than a null.
  if (instance.min_quantity) {
    mass["min"] = *instance.min_quantity;
  }
  if (instance.max_quantity) {
    mass["max"] = *instance.max_quantity;
  }
  return {
      {"format", "tolvane-result"},
      {"version", 1},
      {"command", command},
      {"instance",
       {{"name", valid_utf8(loaded.name)},
        {"file", valid_utf8(loaded.file.generic_string())},
        {"model", "limits"},
        {"piles", instance.pile_count},
        {"parameters", instance.parameter_count}}},
      {"settings",
       {{"lot_mass", instance.lot_mass},
        {"demand_weight", instance.demand_weight},
        {"search", search_json(loaded.search)}}},
      {"date", date},
      {"verdict", verdict_json(summary.judged)},
      {"blend", std::move(piles)},
      {"quality", std::move(quality)},
      {"violation", summary.score.violation},
      {"objective", summary.score.objective},
      {"mass", std::move(mass)},
  };
}

std::string limits_blend_csv(const limits_summary& summary, const csv_dialect& dialect) {
  std::string out = csv_table_start(dialect);
  add_csv_row(out, {"pile", "lots", "mass", "share", "tonnes_left"}, dialect);
  for (const limits_pile_row& row : summary.piles) {
    // Names pass through csv_field and doubles through csv_double for the dialect's decimal mark;
    // whole lots need neither.
    add_csv_row(
        out,
        {csv_field(row.pile, dialect), std::to_string(row.lots), csv_double(row.mass, dialect),
         csv_double(row.share, dialect), csv_double(row.tonnes_left, dialect)},
        dialect);
  }
  return out;
}

std::string limits_quality_csv(const limits_summary& summary, const csv_dialect& dialect) {
  // A missing reference becomes an empty field, which keeps the later columns in place and cannot
  // be mistaken for a limit of 0.
  const auto optional = [&dialect](const std::optional<double>& value) {
    return value ? csv_double(*value, dialect) : std::string();
  };
  std::string out = csv_table_start(dialect);
  add_csv_row(out, {"parameter", "unit", "obtained", "min", "max", "target", "violation", "status"},
              dialect);
  for (const limits_quality_row& row : summary.quality) {
    add_csv_row(out,
                {csv_field(row.parameter, dialect), csv_field(row.unit, dialect),
                 csv_double(row.obtained, dialect), optional(row.min), optional(row.max),
                 optional(row.target), csv_double(row.violation, dialect),
                 csv_field(status_word(row.status), dialect)},
                dialect);
  }
  return out;
}

}  // namespace tolvane
