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

// A text field (a name, a unit, a status; never a number): led by an apostrophe when a
// spreadsheet would read it as a formula, so it reads as text, and quoted when it holds the
// separator, a quote or a line break, its quotes doubled.
std::string field(std::string_view cell, const csv_dialect& dialect) {
  const std::string text = reads_as_formula(cell) ? "'" + std::string(cell) : std::string(cell);
  if (text.find_first_of(std::string{dialect.separator, '"', '\n', '\r'}) == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') {
      quoted += '"';
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void add_row(std::string& out, std::initializer_list<std::string> fields,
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
std::string table_start(const csv_dialect& dialect) {
  return dialect.byte_order_mark ? "\xEF\xBB\xBF" : "";
}

std::string optional_number(const std::optional<float>& value, const csv_dialect& dialect) {
  return value ? csv_number(*value, dialect) : std::string();
}

}  // namespace

std::string csv_number(float value, const csv_dialect& dialect) {
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string number(text, written.ptr);
  std::replace(number.begin(), number.end(), '.', dialect.decimal);
  return number;
}

std::string blend_csv(const blend_summary& summary, const csv_dialect& dialect) {
  std::string out = table_start(dialect);
  add_row(out, {"pile", "lots", "mass", "share"}, dialect);
  for (const pile_row& row : summary.piles) {
    add_row(out,
            {field(row.pile, dialect), std::to_string(row.lots), std::to_string(row.mass),
             csv_number(row.share, dialect)},
            dialect);
  }
  return out;
}

std::string quality_csv(const blend_summary& summary, penalty_model model,
                        const csv_dialect& dialect) {
  const bool band = model == penalty_model::band;
  const bool any_target = std::any_of(summary.quality.begin(), summary.quality.end(),
                                      [](const quality_row& row) { return row.target; });
  std::string out = table_start(dialect);
  if (!band) {
    add_row(out, {"parameter", "unit", "obtained", "target", "deviation", "status"}, dialect);
  } else if (any_target) {
    add_row(out, {"parameter", "unit", "obtained", "min", "max", "target", "deviation", "status"},
            dialect);
  } else {
    add_row(out, {"parameter", "unit", "obtained", "min", "max", "deviation", "status"}, dialect);
  }
  for (const quality_row& row : summary.quality) {
    const std::string name = field(row.parameter, dialect);
    const std::string unit = field(row.unit, dialect);
    const std::string obtained = csv_number(row.obtained, dialect);
    const std::string deviation = csv_number(row.deviation, dialect);
    const std::string status = field(status_word(row.status), dialect);
    if (!band) {
      add_row(out, {name, unit, obtained, optional_number(row.target, dialect), deviation, status},
              dialect);
    } else if (any_target) {
      add_row(out,
              {name, unit, obtained, optional_number(row.min, dialect),
               optional_number(row.max, dialect), optional_number(row.target, dialect), deviation,
               status},
              dialect);
    } else {
      add_row(out,
              {name, unit, obtained, optional_number(row.min, dialect),
               optional_number(row.max, dialect), deviation, status},
              dialect);
    }
  }
  return out;
}

}  // namespace tolvane
