/*
 * Turns one sweep's JSON object into console text, a CSV table or indented JSON. In the text and
 * the CSV, headings follow the instance's lists while cells follow the arrays inside each
 * scenario's row, so the two must hold the same entries in the same order. Members are looked up
 * through at(), whose null for an absent one ends as an empty string, a zero, a dash or an empty
 * cell instead of an exception. The model and the method decide which columns appear, and headings
 * and rows must test the same flags.
 */
#include "cli/sweep_output.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/csv_result.hpp"

namespace tolvane {
namespace {

// A member of an object, or null: the outputs read a merged part's rows, which may be missing
// what a run writes, as they read a run's.
const nlohmann::json& at(const nlohmann::json& object, std::string_view key) {
  // One shared null that outlives the call, so a reference to it can be returned. The other result
  // refers into `object`, which must therefore outlive it.
  static const nlohmann::json none;
  // A null from an earlier lookup lands here too, which is what lets calls be nested: at(at(row,
  // "mass"), "produced") is null when "mass" is absent.
  if (!object.is_object()) {
    return none;
  }
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

// Anything but a string reads as empty, so an absent status compares unequal to every word tested
// below and prints as nothing.
std::string text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// An absent number becomes 0 and is printed as one by sweep_text; where the difference matters,
// test is_number() first, as the CSV's `number` does.
double number_of(const nlohmann::json& value) {
  return value.is_number() ? value.get<double>() : 0.0;
}

// `format` must take exactly one double. The largest double under %f needs 309 digits, a sign, a
// point and 6 decimals, 317 characters, so 400 hold it with its terminator.
std::string formatted(const char* format, double value) {
  std::array<char, 400> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

// A number of the JSON as its shortest text (an integer as itself).
std::string plain(const nlohmann::json& value) {
  if (value.is_null()) {
    return "-";
  }
  // A whole float loses its ".0": 1500.0 gives "1500", where dump() would give "1500.0", and 2.5
  // goes on to dump(). Below 1e15 a double holds whole numbers exactly, so %.0f prints the value
  // itself; larger ones keep dump()'s form.
  if (value.is_number_float() && std::abs(value.get<double>()) < 1e15 &&
      std::trunc(value.get<double>()) == value.get<double>()) {
    return formatted("%.0f", value.get<double>());
  }
  return value.dump();
}

// An absent model counts as not "limits", so the output falls back to the fo column.
bool limits_model(const nlohmann::json& sweep) {
  return text_of(at(at(sweep, "instance"), "model")) == "limits";
}

bool by_optimum(const nlohmann::json& sweep) {
  return text_of(at(sweep, "method")) == "optimum";
}

// "Fe (%)", or the name alone without a unit.
std::string parameter_heading(const nlohmann::json& parameter) {
  const std::string name = text_of(at(parameter, "parameter"));
  const std::string unit = text_of(at(parameter, "unit"));
  return unit.empty() ? name : name + " (" + unit + ")";
}

// Only piles with lots are named: lots of 3, 0 and 2 in piles A, B and C give "A = 3, C = 2". A
// null blend iterates as an empty range and gives "-".
std::string blend_text(const nlohmann::json& blend) {
  std::string text;
  for (const nlohmann::json& pile : blend) {
    if (number_of(at(pile, "lots")) > 0) {
      text +=
          (text.empty() ? "" : ", ") + text_of(at(pile, "pile")) + " = " + plain(at(pile, "lots"));
    }
  }
  return text.empty() ? "-" : text;
}

// Joins the changes as "name old -> new" with "; " between them; an old value that is not a string
// shows as "-". With no changes the result is empty, which sweep_text replaces with words and the
// CSV leaves as an empty field.
std::string changes_text(const nlohmann::json& changes) {
  std::string text;
  for (const nlohmann::json& change : changes) {
    text += (text.empty() ? "" : "; ") + text_of(at(change, "name")) + " " +
            (at(change, "from").is_string() ? text_of(at(change, "from")) : std::string("-")) +
            " -> " + text_of(at(change, "to"));
  }
  return text;
}

// Three outcomes from one member: true, false, and anything else, such as null or absent, which
// means there were no limits to judge by.
std::string verdict_word(const nlohmann::json& verdict) {
  const nlohmann::json& met = at(verdict, "in_specification");
  if (met.is_boolean()) {
    return met.get<bool>() ? "atendida" : "nao atendida";
  }
  return "sem limites";
}

// Any status other than "proven" and "failed", an absent one included, is worded as the time
// limit. A new status needs its own branch here.
std::string optimum_word(const nlohmann::json& row) {
  const std::string status = text_of(at(at(row, "optimum"), "status"));
  if (status == "proven") {
    return "provado";
  }
  return status == "failed" ? "falha do resolvedor" : "limite de tempo";
}

}  // namespace

std::string sweep_text(const nlohmann::json& sweep) {
  const nlohmann::json& instance = at(sweep, "instance");
  const nlohmann::json& scenarios = at(sweep, "scenarios");
  const bool limits = limits_model(sweep);
  const bool optimum = by_optimum(sweep);
  // A null `scenarios` has size 0, so the line then reads "0 cenarios" and the loops below do
  // nothing.
  std::string out = "Varredura de " + std::to_string(scenarios.size()) +
                    (scenarios.size() == 1 ? " cenario" : " cenarios") + " (" +
                    text_of(at(sweep, "scenarios_file")) + ") da instancia " +
                    text_of(at(instance, "name")) + " (" + text_of(at(instance, "file")) +
                    "), modelo " + text_of(at(instance, "model")) + "\n";
  if (optimum) {
    out += "Metodo: otimo provado";
    out += at(sweep, "time_limit_s").is_number()
               ? ", limite de " + plain(at(sweep, "time_limit_s")) + " s por cenario\n"
               : ", sem limite de tempo\n";
  } else {
    // The singular is chosen on the printed text, so a count stored as 1 or as 1.0 both give "1
    // execucao".
    const std::string runs = plain(at(sweep, "runs"));
    out += "Metodo: annealing, " + runs + (runs == "1" ? " execucao" : " execucoes") +
           " por cenario a partir da semente de cada um\n";
  }
  out += "\ncenario\t veredito";
  out += limits ? "\t violacao\t objetivo" : "\t fo";
  if (optimum) {
    out += "\t otimo";
  }
  out += "\t massa (t)";
  // One heading per parameter of the instance; the rows below add one cell per entry of their own
  // "quality", with nothing to pad a shorter list.
  for (const nlohmann::json& parameter : at(instance, "parameters")) {
    out += "\t " + parameter_heading(parameter);
  }
  out += "\t mistura (lotes)\n";
  for (const nlohmann::json& row : scenarios) {
    out += text_of(at(row, "scenario")) + "\t " + verdict_word(at(row, "verdict"));
    if (limits) {
      // The violation gets nine significant digits because %f would hide a small one: 0.0000001
      // prints as 1e-07 here but would be 0.000000 there.
      out += "\t " + formatted("%.9g", number_of(at(row, "violation"))) + "\t " +
             formatted("%f", number_of(at(row, "objective")));
    } else {
      out += "\t " + formatted("%f", number_of(at(row, "fo")));
    }
    if (optimum) {
      out += "\t " + optimum_word(row);
    }
    out += "\t " + plain(at(at(row, "mass"), "produced"));
    for (const nlohmann::json& quality : at(row, "quality")) {
      out += "\t " + formatted("%f", number_of(at(quality, "obtained"))) + " " +
             text_of(at(quality, "status"));
    }
    out += "\t " + blend_text(at(row, "blend")) + "\n";
  }
  out += "\n";
  // A second pass over the same rows, since the changes and the full verdict text are too long for
  // table cells.
  for (const nlohmann::json& row : scenarios) {
    const std::string changes = changes_text(at(row, "changes"));
    out += "Cenario " + text_of(at(row, "scenario")) + " (" +
           (changes.empty() ? std::string("os valores do arquivo") : changes) +
           "): " + text_of(at(at(row, "verdict"), "text")) + "\n";
  }
  const nlohmann::json& uncertainty = at(sweep, "uncertainty");
  if (uncertainty.is_object()) {
    const std::string count = plain(at(uncertainty, "realisations"));
    out += "\nIncerteza dos teores: " + count + (count == "1" ? " realizacao" : " realizacoes") +
           " dos teores das pilhas, com os desvios de " + text_of(at(uncertainty, "sd_file")) +
           "; " +
           (at(uncertainty, "replan") == true ? "em cada uma, cada cenario planejado de novo\n"
                                              : "em cada uma, a mistura de cada cenario\n");
    // Shares are stored as fractions: 0.953 prints as "95.3 %". A missing one shows "-" so that it
    // cannot be taken for 0 %.
    const auto share = [](const nlohmann::json& value) {
      return value.is_number() ? formatted("%.1f %%", 100.0 * value.get<double>())
                               : std::string("-");
    };
    out += "cenario\t atende tudo";
    for (const nlohmann::json& parameter : at(instance, "parameters")) {
      const std::string heading = parameter_heading(parameter);
      out += "\t " + heading + " P10\t P50\t P90\t atende";
    }
    out += "\n";
    for (const nlohmann::json& row : scenarios) {
      const nlohmann::json& found = at(row, "uncertainty");
      out += text_of(at(row, "scenario")) + "\t " + share(at(found, "compliant_share"));
      for (const nlohmann::json& parameter : at(found, "parameters")) {
        out += "\t " + formatted("%f", number_of(at(parameter, "p10"))) + "\t " +
               formatted("%f", number_of(at(parameter, "p50"))) + "\t " +
               formatted("%f", number_of(at(parameter, "p90"))) + "\t " +
               share(at(parameter, "meets_share"));
      }
      out += "\n";
    }
  }
  return out;
}

std::string sweep_csv(const nlohmann::json& sweep, const csv_dialect& dialect) {
  const bool limits = limits_model(sweep);
  const bool optimum = by_optimum(sweep);
  // The band and target models' values are 32-bit floats widened, the limits model's doubles:
  // each as the shortest decimal that reads back as itself.
  const auto number = [&](const nlohmann::json& value) -> std::string {
    if (value.is_number_integer()) {
      return value.dump();
    }
    if (!value.is_number()) {
      return "";
    }
    return limits ? csv_double(value.get<double>(), dialect)
                  : csv_number(static_cast<float>(value.get<double>()), dialect);
  };
  std::string out = csv_table_start(dialect);
  const nlohmann::json& instance = at(sweep, "instance");
  // The names pushed here fix the column order; the row loop below must push its fields in the
  // same order and under the same conditions.
  std::vector<std::string> header = {"scenario", "verdict"};
  if (limits) {
    header.insert(header.end(), {"violation", "objective"});
  } else {
    header.emplace_back("fo");
  }
  if (optimum) {
    header.emplace_back("optimum");
  }
  header.insert(header.end(), {"lots", "produced", "requested"});
  for (const nlohmann::json& parameter : at(instance, "parameters")) {
    header.push_back(text_of(at(parameter, "parameter")));
    header.push_back(text_of(at(parameter, "parameter")) + " status");
  }
  // Each pile has a column, even one without lots, so a row's "blend" must list the instance's
  // piles in full and in order.
  for (const nlohmann::json& pile : at(instance, "piles")) {
    header.push_back(text_of(pile));
  }
  // Decided once for the whole sweep rather than per row, so that the heading and the rows agree
  // on whether these columns exist.
  const bool uncertain = at(sweep, "uncertainty").is_object();
  if (uncertain) {
    header.emplace_back("compliant_share");
    for (const nlohmann::json& parameter : at(instance, "parameters")) {
      for (const char* field : {" p10", " p50", " p90", " meets_share"}) {
        header.push_back(text_of(at(parameter, "parameter")) + field);
      }
    }
  }
  header.emplace_back("changes");
  // Joins fields as they are, so text must have passed through csv_field before it gets here.
  const auto add_row = [&](const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) {
        line += dialect.separator;
      }
      line += fields[i];
    }
    out += line;
    out += dialect.crlf ? "\r\n" : "\n";
  };
  std::vector<std::string> heading;
  for (const std::string& name : header) {
    heading.push_back(csv_field(name, dialect));
  }
  add_row(heading);
  for (const nlohmann::json& row : at(sweep, "scenarios")) {
    std::vector<std::string> fields = {csv_field(text_of(at(row, "scenario")), dialect),
                                       csv_field(verdict_word(at(row, "verdict")), dialect)};
    if (limits) {
      fields.push_back(number(at(row, "violation")));
      fields.push_back(number(at(row, "objective")));
    } else {
      fields.push_back(number(at(row, "fo")));
    }
    if (optimum) {
      // The raw status word goes into the table, not optimum_word's Portuguese one.
      fields.push_back(csv_field(text_of(at(at(row, "optimum"), "status")), dialect));
    }
    const nlohmann::json& mass = at(row, "mass");
    fields.push_back(number(at(mass, "lots")));
    fields.push_back(number(at(mass, "produced")));
    fields.push_back(number(at(mass, "requested")));
    for (const nlohmann::json& quality : at(row, "quality")) {
      fields.push_back(number(at(quality, "obtained")));
      fields.push_back(csv_field(text_of(at(quality, "status")), dialect));
    }
    for (const nlohmann::json& pile : at(row, "blend")) {
      fields.push_back(number(at(pile, "lots")));
    }
    if (uncertain) {
      const nlohmann::json& found = at(row, "uncertainty");
      // The share stays a fraction here, 0.953 and not 95.3, and is written as a double under
      // either kind of model, without the narrowing that `number` applies.
      const auto share = [&](const nlohmann::json& value) {
        return value.is_number() ? csv_double(value.get<double>(), dialect) : std::string();
      };
      fields.push_back(share(at(found, "compliant_share")));
      for (const nlohmann::json& parameter : at(found, "parameters")) {
        fields.push_back(number(at(parameter, "p10")));
        fields.push_back(number(at(parameter, "p50")));
        fields.push_back(number(at(parameter, "p90")));
        fields.push_back(share(at(parameter, "meets_share")));
      }
    }
    // Pushed even when empty, so that the last column is present in each row.
    fields.push_back(csv_field(changes_text(at(row, "changes")), dialect));
    add_row(fields);
  }
  return out;
}

std::string sweep_json_text(const nlohmann::json& sweep) {
  // Indents by two spaces and leaves non-ASCII characters as they are. The `replace` handler puts
  // U+FFFD in place of invalid UTF-8, where the default handler would throw.
  return sweep.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tolvane
