#include "cli/csv_result.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>

namespace tolvane {
namespace {

// Whether a spreadsheet would take a text starting so as a formula (or, for a tab or a
// carriage return, as the start of one once it drops the blank).
bool reads_as_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// A field quoted when it holds the separator, a quote or a line break, its quotes doubled.
std::string quoted(std::string text, const csv_dialect& dialect) {
  if (text.find_first_of(std::string{dialect.separator, '"', '\n', '\r'}) == std::string::npos) {
    return text;
  }
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
  return out;
}

// A number field: quoted only where its decimal mark is the separator too (a file separated
// by `,` whose numbers were quoted with a decimal comma), as the planner's file had it.
std::string number_field(float value, const csv_dialect& dialect) {
  return quoted(csv_number(value, dialect), dialect);
}

std::string optional_number(const std::optional<float>& value, const csv_dialect& dialect) {
  return value ? number_field(*value, dialect) : std::string();
}

std::string_view verdict_word(const verdict& judged) {
  if (!judged.has_limits) {
    return "sem limites";
  }
  return judged.in_specification() ? "atendida" : "nao atendida";
}

}  // namespace

// A text field (a name, a unit, a status; never a number): led by an apostrophe when a
// spreadsheet would read it as a formula, so it reads as text, and quoted as it needs.
std::string csv_field(std::string_view cell, const csv_dialect& dialect) {
  return quoted(reads_as_formula(cell) ? "'" + std::string(cell) : std::string(cell), dialect);
}

void add_csv_row(std::string& out, std::initializer_list<std::string> fields,
                 const csv_dialect& dialect) {
  bool first = true;
  for (const std::string& text : fields) {
    if (!first) {
      out += dialect.separator;
    }
    out += text;
    first = false;
  }
  out += dialect.crlf ? "\r\n" : "\n";
}

// A table's text starts as the planner's file did: with a byte order mark when it had one.
std::string csv_table_start(const csv_dialect& dialect) {
  return dialect.byte_order_mark ? "\xEF\xBB\xBF" : "";
}

std::string csv_double(double value, const csv_dialect& dialect) {
  char text[400];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string number(text, written.ptr);
  std::replace(number.begin(), number.end(), '.', dialect.decimal);
  return quoted(std::move(number), dialect);
}

std::string csv_number(float value, const csv_dialect& dialect) {
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string number(text, written.ptr);
  std::replace(number.begin(), number.end(), '.', dialect.decimal);
  return number;
}

std::string blend_csv(const blend_summary& summary, const csv_dialect& dialect) {
  std::string out = csv_table_start(dialect);
  add_csv_row(out, {"pile", "lots", "mass", "share", "left_mass"}, dialect);
  for (const pile_row& row : summary.piles) {
    add_csv_row(out,
                {csv_field(row.pile, dialect), std::to_string(row.lots), std::to_string(row.mass),
                 number_field(row.share, dialect), std::to_string(row.left_mass)},
                dialect);
  }
  return out;
}

std::string quality_csv(const blend_summary& summary, penalty_model model,
                        const csv_dialect& dialect) {
  const bool band = model == penalty_model::band;
  const bool any_target = std::any_of(summary.quality.begin(), summary.quality.end(),
                                      [](const quality_row& row) { return row.target; });
  std::string out = csv_table_start(dialect);
  if (!band) {
    add_csv_row(out, {"parameter", "unit", "obtained", "target", "deviation", "status"}, dialect);
  } else if (any_target) {
    add_csv_row(out,
                {"parameter", "unit", "obtained", "min", "max", "target", "deviation", "status"},
                dialect);
  } else {
    add_csv_row(out, {"parameter", "unit", "obtained", "min", "max", "deviation", "status"},
                dialect);
  }
  for (const quality_row& row : summary.quality) {
    const std::string name = csv_field(row.parameter, dialect);
    const std::string unit = csv_field(row.unit, dialect);
    const std::string obtained = number_field(row.obtained, dialect);
    const std::string deviation = number_field(row.deviation, dialect);
    const std::string status = csv_field(status_word(row.status), dialect);
    if (!band) {
      add_csv_row(out,
                  {name, unit, obtained, optional_number(row.target, dialect), deviation, status},
                  dialect);
    } else if (any_target) {
      add_csv_row(out,
                  {name, unit, obtained, optional_number(row.min, dialect),
                   optional_number(row.max, dialect), optional_number(row.target, dialect),
                   deviation, status},
                  dialect);
    } else {
      add_csv_row(out,
                  {name, unit, obtained, optional_number(row.min, dialect),
                   optional_number(row.max, dialect), deviation, status},
                  dialect);
    }
  }
  return out;
}

std::string verdict_csv(const verdict& judged, const csv_dialect& dialect) {
  const auto value = [&](double number) {
    return quoted(verdict_number(judged, number, dialect.decimal), dialect);
  };
  const std::string word = csv_field(verdict_word(judged), dialect);
  std::string out = csv_table_start(dialect);
  add_csv_row(out, {"verdict", "of", "parameter", "obtained", "side", "limit", "by"}, dialect);
  for (const limit_miss& miss : judged.misses) {
    add_csv_row(out,
                {word, "parameter", csv_field(miss.parameter, dialect), value(miss.obtained),
                 std::string(side_name(miss.side)), value(miss.limit), value(miss.by)},
                dialect);
  }
  if (judged.mass) {
    add_csv_row(
        out,
        {word, "mass", "", value(judged.mass->obtained), std::string(side_name(judged.mass->side)),
         value(judged.mass->limit), value(judged.mass->by)},
        dialect);
  }
  if (judged.misses.empty() && !judged.mass) {
    add_csv_row(out, {word, "", "", "", "", "", ""}, dialect);
  }
  return out;
}

}  // namespace tolvane
