/*
 * Evaluates a plan once and lays the result out by period, then formats that summary as text, JSON
 * or CSV. The formatting functions do not evaluate the plan again, so their numbers agree. Flat
 * arrays are ordered by period and then by pile, and the summary splits them into one record per
 * period whose vectors follow the pile order of the loaded instance. The loaded schedule passed to
 * a formatting function must therefore be the one the summary was made from.
 */
#include "cli/schedule_result.hpp"

#include <algorithm>
#include <sstream>

#include "cli/csv_result.hpp"
#include "cli/json_result.hpp"
#include "console/format.hpp"

namespace tolvane {
namespace {

// An absent limit becomes null, which keeps it apart from a limit of 0.
nlohmann::json optional_number(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json optional_integer(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Shared by the full result and the brief one, so a period's verdict has the same shape in both.
// The mass key is left out, not set to null, when the verdict carries no mass.
nlohmann::json period_verdict_json(const verdict& judged) {
  nlohmann::json object = {{"compliant", judged.in_specification()},
                           {"text", verdict_text(judged)},
                           {"misses", misses_json(judged)}};
  if (judged.mass) {
    object["mass"] = mass_json(judged.mass);
  }
  return object;
}

}  // namespace

// The plan holds the lots of pile j in period p at p * n + j: with 3 piles, pile 2 of period 1 is
// at index 5. It must cover every period, since the loop reads n entries for each without checking
// the size.
schedule_summary summarize_schedule(const loaded_schedule& loaded,
                                    std::span<const std::int64_t> plan) {
  const schedule_instance& schedule = loaded.schedule;
  const limits_instance& piles = schedule.piles;
  const auto n = static_cast<std::size_t>(piles.pile_count);
  const auto m = static_cast<std::size_t>(piles.parameter_count);
  // The whole schedule is evaluated together because the stock left by one period is what the next
  // one starts from.
  const schedule_evaluation evaluation = evaluate_schedule(schedule, plan);
  schedule_summary summary;
  summary.plan.assign(plan.begin(), plan.end());
  summary.score = evaluation.score;
  summary.consistency = evaluation.consistency;
  // In the order of the parameters, so that the verdict can name a miss by its index.
  std::vector<std::string> names;
  for (const parameter_info& parameter : loaded.single.parameters) {
    names.push_back(parameter.name);
  }
  // The tonnes of every pile outside its whole lots: the stock's, then each addition's.
  std::vector<double> loose(n, 0.0);
  // An empty list means no loose tonnes at the start. Otherwise it needs one value per pile,
  // because it is indexed by pile below.
  if (!loaded.single.stock_left_t.empty()) {
    loose = loaded.single.stock_left_t;
  }
  // Moves forward only, over all periods, so the additions must be sorted by period. With
  // additions in periods 0, 2 and 2, period 0 takes the first, period 1 none and period 2 the
  // other two; one out of order would hold up those behind it.
  std::size_t next_addition = 0;
  for (std::int32_t t = 0; t < schedule.period_count(); ++t) {
    const auto p = static_cast<std::size_t>(t);
    for (;
         next_addition < schedule.additions.size() && schedule.additions[next_addition].period == t;
         ++next_addition) {
      // The loose tonnes add up from period to period and nothing takes them away, because a plan
      // uses whole lots only. addition_left_t runs parallel to the additions, hence the same
      // index.
      loose[static_cast<std::size_t>(schedule.additions[next_addition].pile)] +=
          loaded.addition_left_t[next_addition];
    }
    // Rebuilds the period's own instance from its slice of the stock: n * m grades and n counts of
    // lots. With 3 piles and 4 parameters, period 2 takes 12 grades from index 24 and 3 counts
    // from index 6.
    const limits_instance instance = period_instance(
        schedule, t, std::span<const double>(evaluation.stocks.grades).subspan(p * n * m, n * m),
        std::span<const std::int64_t>(evaluation.stocks.available).subspan(p * n, n));
    const limits_evaluation& scored = evaluation.periods[p];
    schedule_period_summary period;
    period.name = loaded.period_names[p];
    period.score = scored.score;
    period.mass = scored.mass;
    // The quantities and limits come from the period's instance, not from the piles shared by all
    // periods, as they may differ between periods.
    period.requested_quantity = instance.requested_quantity;
    period.min_quantity = instance.min_quantity;
    period.max_quantity = instance.max_quantity;
    for (std::size_t j = 0; j < n; ++j) {
      const std::int64_t lots = plan[p * n + j];
      const std::int64_t left = evaluation.stocks.left[p * n + j];
      period.lots.push_back(lots);
      period.wet_t.push_back(lots * piles.lot_mass);
      period.left_lots.push_back(left);
      // The whole lots are multiplied as integers and the loose tonnes added after: 4 lots of 50 t
      // with 12.5 t loose give 212.5 t. So left_t can be above left_lots times the lot mass.
      period.left_t.push_back(static_cast<double>(left * piles.lot_mass) + loose[j]);
      period.total_lots += lots;
    }
    for (std::size_t i = 0; i < m; ++i) {
      const limits_parameter& parameter = instance.parameters[i];
      limits_quality_row row;
      row.parameter = loaded.single.parameters[i].name;
      row.unit = loaded.single.parameters[i].unit;
      row.obtained = scored.averages[i];
      row.min = parameter.min;
      row.max = parameter.max;
      row.target = parameter.target;
      row.weight = parameter.weight;
      row.violation = scored.parameter_violation[i];
      // True for the other parameters when one of them is the moisture; the moisture itself is not
      // on a dry basis. Without a moisture parameter no row is marked dry.
      row.dry = piles.moisture && static_cast<std::size_t>(*piles.moisture) != i;
      // The status is worked out from the row, so the row is filled first.
      row.status = limits_status(row);
      period.quality.push_back(std::move(row));
    }
    period.judged = verdict_of_limits(instance, scored, names);
    // Counted before the period is moved into the summary, since the moved object must not be read
    // afterwards.
    summary.periods_missing += period.judged.in_specification() ? 0 : 1;
    summary.periods.push_back(std::move(period));
  }
  return summary;
}

// The count and the list of names use the same test, so they always agree. The text has no line
// break at its end; the callers add their own.
std::string schedule_verdict_text(const schedule_summary& summary) {
  if (summary.periods_missing == 0) {
    return "Limites atendidos em todos os periodos";
  }
  std::string text = "Limites nao atendidos em " + std::to_string(summary.periods_missing) +
                     " de " + std::to_string(summary.periods.size()) + " periodos:";
  bool first = true;
  for (const schedule_period_summary& period : summary.periods) {
    if (!period.judged.in_specification()) {
      // The first name follows the colon after a space, the later ones follow a comma.
      text += first ? " " : ", ";
      text += period.name;
      first = false;
    }
  }
  return text;
}

// The tables are separated by tabs, with the pile names as headings. The rows follow the pile
// order of the summary, so the columns match only if both arguments describe the same schedule.
void print_schedule(std::ostream& out, const loaded_schedule& loaded,
                    const schedule_summary& summary) {
  const limits_instance& piles = loaded.schedule.piles;
  out << schedule_verdict_text(summary) << "\n\nLotes por periodo:\nPeriodo";
  for (const std::string& pile : loaded.single.pile_names) {
    out << '\t' << pile;
  }
  out << "\tLotes\tMassa (t)\n";
  for (const schedule_period_summary& period : summary.periods) {
    out << period.name;
    for (const std::int64_t lots : period.lots) {
      out << '\t' << lots;
    }
    // These two values fall under the Lotes and Massa headings that follow the piles.
    out << '\t' << period.total_lots << '\t' << tonnes_text(period.mass) << '\n';
  }
  for (const schedule_period_summary& period : summary.periods) {
    out << "\nPeriodo " << period.name << ": " << verdict_text(period.judged) << '\n';
    for (const limits_quality_row& row : period.quality) {
      print_limits_quality_row(out, row);
    }
    print_limits_mass(out, period.mass, piles.basis, period.total_lots, period.requested_quantity,
                      period.min_quantity, period.max_quantity);
  }
  out << "\nEstoque ao fim de cada periodo (t):\nPeriodo";
  for (const std::string& pile : loaded.single.pile_names) {
    out << '\t' << pile;
  }
  out << '\n';
  for (const schedule_period_summary& period : summary.periods) {
    out << period.name;
    // Prints tonnes with the loose part included, not lots, so a pile with no whole lot left can
    // still show a remainder.
    for (const double tonnes : period.left_t) {
      out << '\t' << tonnes_text(tonnes);
    }
    out << '\n';
  }
  print_format(out, "\nViolacao = %.9g\n", summary.score.violation);
  print_format(out, "Objetivo = %f\n", summary.score.objective);
  // The line appears only when the term is not zero. Its label says that the value is already in
  // the objective above, so the two must not be added.
  if (summary.consistency != 0.0) {
    print_format(out, "Consistencia = %f (no objetivo)\n", summary.consistency);
  }
}

void print_schedule_brief(std::ostream& out, const schedule_summary& summary) {
  out << schedule_verdict_text(summary) << '\n';
  for (const schedule_period_summary& period : summary.periods) {
    out << "Periodo " << period.name << ": " << verdict_text(period.judged) << '\n';
  }
  print_format(out, "Violacao = %.9g\n", summary.score.violation);
  print_format(out, "Objetivo = %f\n", summary.score.objective);
}

// Leaves out the lots, averages and stock. The keys it shares with the full object have the same
// names and meaning, so a reader can compare the two plans directly.
nlohmann::json schedule_brief_json(const schedule_summary& summary) {
  nlohmann::json periods = nlohmann::json::array();
  for (const schedule_period_summary& period : summary.periods) {
    periods.push_back({{"period", period.name},
                       {"verdict", period_verdict_json(period.judged)},
                       {"violation", period.score.violation},
                       {"objective", period.score.objective}});
  }
  return {{"compliant", summary.periods_missing == 0}, {"periods_missing", summary.periods_missing},
          {"violation", summary.score.violation},      {"objective", summary.score.objective},
          {"consistency", summary.consistency},        {"periods", periods}};
}

// The command adds its own keys to this object afterwards, such as the method, the runs and the
// time, and the page is rendered from the same object. Renaming a key here therefore affects the
// page as well as the --json output.
nlohmann::json schedule_json(const loaded_schedule& loaded, const schedule_summary& summary,
                             const std::string& date) {
  const limits_instance& piles = loaded.schedule.piles;
  nlohmann::json object;
  object["format"] = "tolvane-schedule";
  // Readers can tell the layout by the format and this number, so both belong to the output's
  // contract.
  object["version"] = 1;
  object["command"] = "schedule";
  object["date"] = date;
  object["instance"] = {{"name", loaded.single.name},
                        {"file", loaded.single.file.string()},
                        {"periods", loaded.period_names.size()},
                        {"piles", loaded.single.pile_names},
                        {"lot_mass", piles.lot_mass},
                        {"mass_basis", piles.basis == mass_basis::dry ? "dry" : "wet"}};
  object["verdict"] = {{"compliant", summary.periods_missing == 0},
                       {"periods_missing", summary.periods_missing},
                       {"text", schedule_verdict_text(summary)}};
  object["violation"] = summary.score.violation;
  object["objective"] = summary.score.objective;
  object["consistency"] = summary.consistency;
  nlohmann::json periods = nlohmann::json::array();
  for (const schedule_period_summary& period : summary.periods) {
    nlohmann::json blend = nlohmann::json::array();
    nlohmann::json stock = nlohmann::json::array();
    // One pass fills both lists, as the vectors of a period have one entry per pile. Piles with 0
    // lots are kept, so the lists have the same length and order in every period.
    for (std::size_t j = 0; j < period.lots.size(); ++j) {
      blend.push_back({{"pile", loaded.single.pile_names[j]},
                       {"lots", period.lots[j]},
                       {"wet_t", period.wet_t[j]}});
      stock.push_back({{"pile", loaded.single.pile_names[j]},
                       {"lots", period.left_lots[j]},
                       {"t", period.left_t[j]}});
    }
    nlohmann::json quality = nlohmann::json::array();
    for (const limits_quality_row& row : period.quality) {
      // The weight and the dry mark of the row are not carried into the JSON.
      quality.push_back({{"parameter", row.parameter},
                         {"unit", row.unit},
                         {"obtained", row.obtained},
                         {"min", optional_number(row.min)},
                         {"max", optional_number(row.max)},
                         {"target", optional_number(row.target)},
                         {"violation", row.violation},
                         {"status", status_word(row.status)}});
    }
    periods.push_back({{"period", period.name},
                       {"verdict", period_verdict_json(period.judged)},
                       {"violation", period.score.violation},
                       {"objective", period.score.objective},
                       {"lots", period.total_lots},
                       {"mass", period.mass},
                       {"requested_quantity", period.requested_quantity},
                       {"min_quantity", optional_integer(period.min_quantity)},
                       {"max_quantity", optional_integer(period.max_quantity)},
                       {"blend", blend},
                       {"quality", quality},
                       {"stock_left", stock}});
  }
  object["periods"] = periods;
  return object;
}

// Writes a row for each period and pile, also where no lots are taken: 12 periods and 5 piles give
// 60 rows under the heading. Lots and wet tonnes are integers, so they need no decimal mark and
// skip csv_double.
std::string schedule_plan_csv(const loaded_schedule& loaded, const schedule_summary& summary) {
  const csv_dialect& d = loaded.periods_dialect;
  std::string out = csv_table_start(d);
  add_csv_row(out, {"period", "pile", "lots", "wet_t"}, d);
  for (const schedule_period_summary& period : summary.periods) {
    for (std::size_t j = 0; j < period.lots.size(); ++j) {
      add_csv_row(out,
                  {csv_field(period.name, d), csv_field(loaded.single.pile_names[j], d),
                   std::to_string(period.lots[j]), std::to_string(period.wet_t[j])},
                  d);
    }
  }
  return out;
}

// One row per period and parameter. Numbers go through csv_double and texts through csv_field,
// both with the dialect of the periods' file, so the table matches the file the user supplied.
std::string schedule_quality_csv(const loaded_schedule& loaded, const schedule_summary& summary) {
  const csv_dialect& d = loaded.periods_dialect;
  std::string out = csv_table_start(d);
  add_csv_row(out, {"period", "parameter", "unit", "obtained", "min", "max", "target", "status"},
              d);
  // An absent limit gives an empty field, so it cannot be read as a limit of 0.
  const auto number = [&](const std::optional<double>& value) {
    return value ? csv_double(*value, d) : std::string();
  };
  for (const schedule_period_summary& period : summary.periods) {
    for (const limits_quality_row& row : period.quality) {
      add_csv_row(out,
                  {csv_field(period.name, d), csv_field(row.parameter, d), csv_field(row.unit, d),
                   csv_double(row.obtained, d), number(row.min), number(row.max),
                   number(row.target), csv_field(status_word(row.status), d)},
                  d);
    }
  }
  return out;
}

// Has the same rows in the same order as the plan table, so the two can be joined by period and
// pile. t_left also counts the tonnes outside whole lots, so it may not equal lots_left times the
// lot mass.
std::string schedule_stock_csv(const loaded_schedule& loaded, const schedule_summary& summary) {
  const csv_dialect& d = loaded.periods_dialect;
  std::string out = csv_table_start(d);
  add_csv_row(out, {"period", "pile", "lots_left", "t_left"}, d);
  for (const schedule_period_summary& period : summary.periods) {
    for (std::size_t j = 0; j < period.left_lots.size(); ++j) {
      add_csv_row(out,
                  {csv_field(period.name, d), csv_field(loaded.single.pile_names[j], d),
                   std::to_string(period.left_lots[j]), csv_double(period.left_t[j], d)},
                  d);
    }
  }
  return out;
}

// One row per period, with no total for the schedule. The score of the whole plan, which also has
// the consistency term, is in the text and the JSON only.
std::string schedule_verdict_csv(const loaded_schedule& loaded, const schedule_summary& summary) {
  const csv_dialect& d = loaded.periods_dialect;
  std::string out = csv_table_start(d);
  add_csv_row(out, {"period", "verdict", "violation", "objective", "mass", "lots"}, d);
  for (const schedule_period_summary& period : summary.periods) {
    add_csv_row(out,
                {csv_field(period.name, d),
                 csv_field(period.judged.in_specification() ? "atendida" : "nao atendida", d),
                 csv_double(period.score.violation, d), csv_double(period.score.objective, d),
                 csv_double(period.mass, d), std::to_string(period.total_lots)},
                d);
  }
  return out;
}

}  // namespace tolvane
