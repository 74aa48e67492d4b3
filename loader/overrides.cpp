/*
 * Changes values of an instance held as three texts (a TOML file, its piles table and its
 * requirements table) and loads the result. A written name is first resolved against a loaded
 * instance, and the values read under it are then spliced into copies of the texts, with a record
 * of which line or cell came from which override. When the edited texts fail to load, that record
 * moves the loader's problems back to where the value was written. The editing step expects texts
 * that have loaded once, as read_instance_texts ensures. The separate reader of grade deviations
 * also gathers its problems and throws them together.
 */
#include "loader/overrides.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "loader/csv_text.hpp"
#include "loader/input_file.hpp"
#include "loader/numbers.hpp"
#include "loader/problems.hpp"
#include "loader/text.hpp"

namespace tolvane {
namespace {

using loading::same_name;
using loading::shown;
using loading::trimmed;

// Accepted under any model, while the names in limits_settings need an instance with limits.
constexpr std::array<std::string_view, 5> common_settings = {
    "name", "lot_mass", "requested_quantity", "demand_weight", "seed"};
constexpr std::array<std::string_view, 4> limits_settings = {"min_quantity", "max_quantity",
                                                             "moisture", "mass_basis"};
// Settings a scenario may not change: what the instance is made of.
constexpr std::array<std::string_view, 4> fixed_settings = {"model", "piles", "requirements",
                                                            "search"};
// The union over the models; requirement_fields_of narrows it to what one model reads. No name
// here is also in pile_fields, so the field alone tells a parameter from a pile, even where the
// two share a name.
constexpr std::array<std::string_view, 4> requirement_fields = {"min", "max", "target", "weight"};
constexpr std::array<std::string_view, 5> pile_fields = {"capacity", "stock_t", "max_take",
                                                         "min_take", "cost"};
// The settings whose value is a text, written as a TOML string whatever it looks like.
constexpr std::array<std::string_view, 3> text_settings = {"name", "moisture", "mass_basis"};

// An exact comparison, case included, so a caller that ignores case must lower the name first, as
// resolve_override does for fields.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The limits are tested first: when an instance has them, its penalty_model plays no part in the
// word or in the fields it reads.
std::string model_word(const loaded_instance& instance) {
  if (instance.limits) {
    return "limits";
  }
  return instance.instance.penalty_model == penalty_model::band ? "band" : "target";
}

// The fields of a requirement each model reads.
std::vector<std::string_view> requirement_fields_of(const loaded_instance& instance) {
  if (instance.limits) {
    return {"min", "max", "target", "weight"};
  }
  if (instance.instance.penalty_model == penalty_model::band) {
    return {"min", "max", "target"};
  }
  return {"target"};
}

// Exactly one of the two stock columns is valid for an instance, the one its table used:
// stock_left_t is filled or it is not. It stays at the front of the list because resolve_override
// takes fields.front() as the name to suggest.
std::vector<std::string_view> pile_fields_of(const loaded_instance& instance) {
  const std::string_view stock = instance.stock_left_t.empty() ? "capacity" : "stock_t";
  if (instance.limits) {
    return {stock, "max_take", "min_take", "cost"};
  }
  return {stock, "max_take"};
}

// The one form of a refusal: no target and a message. A resolved name is the reverse, a target
// with an empty message, so callers test the target.
override_resolution refused(std::string message) {
  return {std::nullopt, std::move(message)};
}

// Resolves a name without a dot. The tests run from accepted to refused with the most exact
// reason: a setting of another model, a fixed setting, and last an unknown name with a suggestion.
override_resolution resolve_setting(const loaded_instance& instance, std::string_view name) {
  // Settings match with their case, unlike fields: "Seed" is not "seed" and ends in the refusal
  // with a suggestion. A setting's target has an empty field and index 0, so its name alone tells
  // it apart.
  if (among(common_settings, name) || (instance.limits && among(limits_settings, name))) {
    return {override_target{override_kind::setting, std::string(name), {}, 0}, {}};
  }
  // Reached only when the instance has no limits, since the test above accepts these names
  // otherwise.
  if (among(limits_settings, name)) {
    return refused(in_quotes(name) + " precisa do modelo \"limits\"; esta instancia e do modelo " +
                   in_quotes(model_word(instance)));
  }
  if (among(fixed_settings, name)) {
    return refused(in_quotes(name) +
                   " nao muda de um cenario para outro: ele diz de que e feita a instancia");
  }
  // Only names this instance would accept are offered, so a suggestion does not lead to a second
  // refusal.
  std::vector<std::string_view> candidates(common_settings.begin(), common_settings.end());
  if (instance.limits) {
    candidates.insert(candidates.end(), limits_settings.begin(), limits_settings.end());
  }
  return refused(in_quotes(name) +
                 " nao e uma configuracao do arquivo TOML nem PARAMETRO.campo ou PILHA.campo" +
                 loading::suggestion(name, candidates));
}

}  // namespace

override_resolution resolve_override(const loaded_instance& instance, std::string_view written) {
  const std::string_view name = trimmed(written);
  if (name.empty()) {
    return refused("falta o nome da coluna");
  }
  // The last dot splits the name, so an object may hold dots itself: "Fe.total.max" gives the
  // object "Fe.total" and the field "max". Both halves are trimmed, so "Fe . max" works too.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return resolve_setting(instance, name);
  }
  const std::string_view object = trimmed(name.substr(0, dot));
  // Field names match as the loader matches column names: ASCII case ignored.
  std::string field_name(trimmed(name.substr(dot + 1)));
  for (char& c : field_name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  const std::string_view field = field_name;
  const bool requirement = among(requirement_fields, field);
  const bool pile = among(pile_fields, field);
  // A field of neither kind is refused before the object is looked up, because without the kind
  // there is no telling which list of names to search.
  if (!requirement && !pile) {
    std::vector<std::string_view> fields(requirement_fields.begin(), requirement_fields.end());
    fields.insert(fields.end(), pile_fields.begin(), pile_fields.end());
    return refused("o campo " + in_quotes(field) + " de " + in_quotes(name) +
                   " nao e de um parametro (min, max, target, weight) nem de uma pilha "
                   "(capacity, stock_t, max_take, min_take, cost)" +
                   loading::suggestion(field, fields));
  }
  // Filled while searching. It is complete when the loop ends without a match, the only case in
  // which the suggestion uses it.
  std::vector<std::string_view> names;
  if (requirement) {
    for (std::size_t k = 0; k < instance.parameters.size(); ++k) {
      names.push_back(instance.parameters[k].name);
      if (!same_name(instance.parameters[k].name, object)) {
        continue;
      }
      // The object is known here, so a field that belongs to another model gets its own message.
      // With the band model, "weight" is a requirement field by name but is refused at this point.
      const std::vector<std::string_view> fields = requirement_fields_of(instance);
      if (std::find(fields.begin(), fields.end(), field) == fields.end()) {
        return refused(in_quotes(name) + ": o modelo " + in_quotes(model_word(instance)) +
                       " nao le " + in_quotes(field) + " dos requisitos");
      }
      // The target takes the instance's spelling of the name, not the written one, plus its index,
      // so two spellings of one parameter give equal targets and last_of_each can see them as one.
      return {override_target{override_kind::requirement, instance.parameters[k].name,
                              std::string(field), k},
              {}};
    }
    return refused(in_quotes(object) + " de " + in_quotes(name) +
                   " nao e um parametro dos requisitos" + loading::suggestion(object, names));
  }
  for (std::size_t j = 0; j < instance.pile_names.size(); ++j) {
    names.push_back(instance.pile_names[j]);
    if (!same_name(instance.pile_names[j], object)) {
      continue;
    }
    const std::vector<std::string_view> fields = pile_fields_of(instance);
    if (std::find(fields.begin(), fields.end(), field) == fields.end()) {
      // The written stock column is the one this instance's table does not have. The message names
      // the other with the same object: "P1.capacity" on a table with stock_t advises
      // "P1.stock_t".
      if (field == "capacity" || field == "stock_t") {
        return refused(in_quotes(name) + ": a tabela de pilhas da o estoque em " +
                       in_quotes(fields.front()) + "; use " +
                       in_quotes(std::string(object) + "." + std::string(fields.front())));
      }
      // Only min_take and cost come here, and only without limits: each model reads max_take, and
      // the stock fields were handled above.
      return refused(in_quotes(name) + ": " + in_quotes(field) + " precisa do modelo \"limits\"");
    }
    return {override_target{override_kind::pile, instance.pile_names[j], std::string(field), j},
            {}};
  }
  return refused(in_quotes(object) + " de " + in_quotes(name) + " nao e uma pilha" +
                 loading::suggestion(object, names));
}

// Loads by path first, since only a loaded instance tells where the piles and requirements files
// are, then reads the bytes of all three.
instance_texts read_instance_texts(const std::filesystem::path& toml_file) {
  const loaded_instance checked = load_instance(toml_file);
  loading::problem_list problems;
  instance_texts texts;
  texts.file = toml_file;
  texts.piles_file = checked.piles_file;
  texts.requirements_file = checked.requirements_file;
  std::optional<std::string> toml =
      loading::read_input_file(toml_file, loading::plan_limits, problems);
  std::optional<std::string> piles =
      loading::read_input_file(checked.piles_file, loading::piles_limits, problems);
  std::optional<std::string> requirements =
      loading::read_input_file(checked.requirements_file, loading::requirements_limits, problems);
  // Must come before the dereferences below, which count on a text being present once no problem
  // was reported. Gathering first lets one failure report all three files.
  problems.throw_if_any();
  texts.toml = std::move(*toml);
  texts.piles = std::move(*piles);
  texts.requirements = std::move(*requirements);
  // The bytes kept are the ones checked: a file changed between the two reads is read again.
  static_cast<void>(load_texts(texts));
  return texts;
}

// The file names go along with the texts so that the loader's problems carry them; load_overridden
// compares problem.file with these same strings to tell the three texts apart.
loaded_instance load_texts(const instance_texts& texts) {
  return load_instance_from_texts(texts.toml, texts.file.string(), texts.piles,
                                  texts.piles_file.string(), texts.requirements,
                                  texts.requirements_file.string());
}

namespace {

// Where a line of an overridden text comes from: a line of the file, or an override.
struct line_origin {
  int file_line = 0;         // 0 when the line is an override's
  std::size_t override = 0;  // its index then
};

// A number as a cell writes it: a sign, digits, at most one `.` or `,` as the decimal mark,
// an exponent. Gives the text with `decimal` as its mark, or none when it is no such number.
std::optional<std::string> number_with_mark(std::string_view text, char decimal) {
  const bool point = text.find('.') != std::string_view::npos;
  const bool comma = text.find(',') != std::string_view::npos;
  // With both marks, as in "1.234,5", one would have to be a thousands separator, which is not
  // accepted. A single comma is read as the decimal mark, so "1,234" is 1.234 and not a thousand.
  if ((point && comma) || text.empty()) {
    return std::nullopt;
  }
  const char mark = point ? '.' : ',';
  std::string written(text);
  if (point || comma) {
    // Counting the mark refuses "1,234,567" before the replacement below.
    if (std::count(written.begin(), written.end(), mark) != 1) {
      return std::nullopt;
    }
    std::replace(written.begin(), written.end(), mark, decimal);
  }
  // The whole syntax is left to read_double, which also turns away NaN, infinity and values out of
  // range. Only the mark changes in the returned text: "1,50" asked with '.' gives "1.50", its
  // last zero kept.
  if (loading::read_double(written, decimal).status != loading::number_status::ok) {
    return std::nullopt;
  }
  return written;
}

// A TOML basic string of the text.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 sequence are negative and
    // would pass for control characters below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
      out += escape.data();
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The value of a setting as TOML writes it: a whole number or a boolean as written, another
// number as the shortest decimal of its double (which TOML reads back as the same double), a
// text as a string; the settings that are texts always as a string.
std::string toml_literal(std::string_view setting, std::string_view value) {
  // Tested before the value's look, so a scenario named 2024 or true stays a string and does not
  // turn into a number or a boolean.
  if (among(text_settings, setting)) {
    return toml_string(value);
  }
  if (value == "true" || value == "false") {
    return std::string(value);
  }
  // A leading plus skips this branch and takes the floating one below, so "+5" is written as 5.0.
  if (!value.empty() && value.front() != '+' &&
      loading::read_integer(value).status == loading::number_status::ok) {
    return std::string(value);
  }
  // Either decimal mark is accepted here, whatever the tables use: "0,50" becomes 0.5. What is no
  // number falls through to a string, and it is left to the loader to judge it.
  if (const std::optional<std::string> number = number_with_mark(value, '.')) {
    const loading::double_reading reading = loading::read_double(*number, '.');
    // The shortest form of a double takes at most 24 characters, so to_chars has room and its
    // error code is not looked at.
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), reading.value).ptr;
    std::string text(digits.data(), end);
    // The shortest form of 2.0 is "2", which TOML would read as an integer. The suffix keeps the
    // value floating; an exponent, as in 1e+30, already does.
    if (text.find_first_of(".e") == std::string::npos) {
      text += ".0";
    }
    return text;
  }
  return toml_string(value);
}

// A TOML value as its text: what "from" shows of the file's setting.
std::string toml_value_text(const toml::node& node) {
  if (const auto* integer = node.as_integer()) {
    return std::to_string(integer->get());
  }
  if (const auto* floating = node.as_floating_point()) {
    std::array<char, 32> digits{};
    const auto end =
        std::to_chars(digits.data(), digits.data() + digits.size(), floating->get()).ptr;
    return std::string(digits.data(), end);
  }
  if (const auto* text = node.as_string()) {
    return text->get();
  }
  if (const auto* boolean = node.as_boolean()) {
    return boolean->get() ? "true" : "false";
  }
  // Arrays, tables and dates have no short text here, so a mark stands for them.
  return "?";
}

// The text's lines, each with its line break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// The two members grow together: whatever appends a line to the text appends one origin. A line
// added without its origin would shift the place of the problems after it.
struct toml_result {
  std::string text;
  std::vector<line_origin> origins;  // per line of `text`, from 1 (origins[0] unused)
};

// The settings written into the TOML text: a key the file gives replaced where it stands (its
// lines become one), a key it does not give added first, before every table.
toml_result override_settings(std::string_view text,
                              const std::vector<std::pair<std::size_t, std::string>>& settings,
                              std::span<const override_value> overrides,
                              std::vector<std::optional<std::string>>& previous) {
  toml_result result;
  // Fills index 0, so that a line number, which counts from 1, indexes the vector directly.
  result.origins.push_back({});
  if (settings.empty()) {
    result.text = text;
    for (std::size_t line = 1; line <= lines_of(text).size(); ++line) {
      result.origins.push_back({static_cast<int>(line), 0});
    }
    return result;
  }
  // Parsed only to learn where the keys stand and what they held. The output is built from the
  // file's own lines, so its comments, order and spacing survive.
  const toml::table root = toml::parse(text);
  std::string_view rest = text;
  std::string byte_order_mark;
  // The mark is taken off and put back ahead of the added settings; left on the first line, it
  // would end up in the middle of the text.
  if (rest.starts_with("\xEF\xBB\xBF")) {
    byte_order_mark = "\xEF\xBB\xBF";
    rest.remove_prefix(3);
  }
  const std::vector<std::string_view> lines = lines_of(rest);
  // Per line of the file: the override that replaces it (its first line), or that drops it.
  std::vector<std::optional<std::size_t>> replaced(lines.size() + 1);
  std::vector<bool> dropped(lines.size() + 1, false);
  result.text = byte_order_mark;
  for (const auto& [index, key] : settings) {
    const std::string line = key + " = " + toml_literal(key, overrides[index].value) + "\n";
    const toml::node* node = root.get(key);
    if (node == nullptr) {
      result.text += line;
      result.origins.push_back({0, index});
      continue;
    }
    previous[index] = toml_value_text(*node);
    const auto first = static_cast<std::size_t>(node->source().begin.line);
    const auto last = std::max(first, static_cast<std::size_t>(node->source().end.line));
    replaced[first] = index;
    for (std::size_t l = first + 1; l <= last && l <= lines.size(); ++l) {
      dropped[l] = true;
    }
  }
  for (std::size_t l = 1; l <= lines.size(); ++l) {
    if (replaced[l]) {
      const override_value& value = overrides[*replaced[l]];
      result.text +=
          value.target.name + " = " + toml_literal(value.target.name, value.value) + "\n";
      result.origins.push_back({0, *replaced[l]});
    } else if (!dropped[l]) {
      result.text += lines[l - 1];
      // A last line without a break gets one, so that the text has exactly one line per origin.
      if (!lines[l - 1].ends_with('\n')) {
        result.text += '\n';
      }
      result.origins.push_back({static_cast<int>(l), 0});
    }
  }
  return result;
}

// One field's place in a CSV text: its bytes as written, quotes included.
struct field_span {
  // Offsets into the whole text, with end one past the last byte, so replacing [begin, end) swaps
  // the cell and its quotes together.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

struct table_row {
  int line = 0;
  std::vector<field_span> fields;
};

// Reads the table again only for byte positions. Problems are dropped because the text is expected
// to have passed the loader already. The separator goes back through the parameter, as a comma
// when none was found.
std::vector<table_row> table_rows(std::string_view text, char& separator) {
  std::vector<table_row> rows;
  loading::problem_list ignored;
  const std::optional<char> found =
      loading::split_csv(text, "", ignored, [&](const loading::csv_row& row) {
        table_row kept{row.line, {}};
        for (const loading::csv_field& field : row.fields) {
          // Works because `written` is a view into this same text; the difference of the pointers
          // is the cell's offset.
          std::size_t begin = static_cast<std::size_t>(field.written.data() - text.data());
          std::size_t end = begin + field.written.size();
          if (field.quoted) {
            // Widens a quoted cell from its content to its quotes. In a,"b c",d the content is at
            // 3 to 6; begin goes to 2 and end to 7, so the span holds both quotes. Without this, a
            // new cell would land inside the old quotes.
            while (begin > 0 && text[begin - 1] != '"') {
              --begin;
            }
            begin = begin > 0 ? begin - 1 : 0;
            while (end < text.size() && text[end] != '"') {
              ++end;
            }
            end = std::min(end + 1, text.size());
          }
          kept.fields.push_back({begin, end, field.text});
        }
        rows.push_back(std::move(kept));
      });
  // The same fallback as the starting value in override_cells, so a table of a single column still
  // has a separator for the columns added to it.
  separator = found.value_or(',');
  return rows;
}

// The decimal mark of a CSV text as the loader finds it: that of its first number with one,
// else `,` in a table separated by `;` and `.` in any other.
char decimal_of(const std::vector<table_row>& rows, char separator) {
  // Starts after the header, whose names may hold dots or commas that say nothing of numbers.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (const field_span& field : rows[r].fields) {
      const bool point = field.text.find('.') != std::string::npos;
      const bool comma = field.text.find(',') != std::string::npos;
      // Exactly one kind of mark must be present and the cell must read as a number, so "12",
      // "1.234,5" and a name with a dot in it do not decide.
      if (point != comma && number_with_mark(field.text, point ? '.' : ',')) {
        return point ? '.' : ',';
      }
    }
  }
  return separator == ';' ? ',' : '.';
}

// A value as a cell of the table writes it: a number with the table's decimal mark, in quotes
// where it needs them.
std::string csv_cell(std::string_view value, char separator, char decimal) {
  std::string text(value);
  // A text that is no number is written as it is. With ';' and ',' as the table's marks, the value
  // "1.5" becomes 1,5 and needs no quotes; with ',' for both it becomes "1,5" in quotes.
  if (const std::optional<std::string> number = number_with_mark(value, decimal)) {
    text = *number;
  }
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) != std::string::npos) {
    std::string out = "\"";
    // Inside quotes a quote is doubled, as CSV asks.
    for (const char c : text) {
      out += c;
      if (c == '"') {
        out += '"';
      }
    }
    return out + "\"";
  }
  return text;
}

// A cell an override replaced or added: its place, for the problems found there.
struct cell_place {
  // The line and the column count from 1, as in the loader's problems, which load_overridden
  // compares with them. The line is that of the unedited table; it still holds after the edits
  // because apply refuses values with line breaks.
  int line = 0;
  int column = 0;
  std::size_t override = 0;
};

struct table_result {
  std::string text;
  std::vector<cell_place> cells;
};

// The overrides of one table's rows written in: the row named `object` in the column
// `name_column`, the field's column (added at the end of every row when the table has none).
table_result override_cells(std::string_view text, std::string_view name_column,
                            const std::vector<std::size_t>& indexes,
                            std::span<const override_value> overrides,
                            std::vector<std::optional<std::string>>& previous) {
  table_result result;
  // A table without overrides is returned byte for byte and is not even parsed.
  if (indexes.empty()) {
    result.text = text;
    return result;
  }
  char separator = ',';
  const std::vector<table_row> rows = table_rows(text, separator);
  const char decimal = decimal_of(rows, separator);
  // Needs a table with a header row, and the dereference of column_of below needs name_column in
  // it. Both hold for texts the loader has accepted.
  const table_row& header = rows.front();
  const auto column_of = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
      if (same_name(header.fields[c].text, name)) {
        return c;
      }
    }
    return std::nullopt;
  };
  const std::size_t name_at = *column_of(name_column);
  // A replacement of the bytes [at, end) of the original text; with at equal to end it is an
  // insertion. Edits are gathered first and applied in one pass, so the offsets need no adjusting
  // as the text grows.
  struct edit {
    std::size_t at = 0;
    std::size_t end = 0;
    std::string text;
  };
  std::vector<edit> edits;
  // The fields the table lacks, added after every row's last field, in the order first named.
  std::vector<std::string> added;
  std::vector<std::vector<std::string>> added_cells(rows.size());
  for (const std::size_t index : indexes) {
    const override_value& value = overrides[index];
    const std::optional<std::size_t> column = column_of(value.target.field);
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const table_row& row = rows[r];
      if (name_at >= row.fields.size() || !same_name(row.fields[name_at].text, value.target.name)) {
        continue;
      }
      const std::string cell = csv_cell(value.value, separator, decimal);
      if (column && *column < row.fields.size()) {
        const field_span& field = row.fields[*column];
        // An empty cell held no value, so `previous` stays without one, as it does for a column
        // the table lacks.
        if (!field.text.empty()) {
          previous[index] = field.text;
        }
        edits.push_back({field.begin, field.end, cell});
        result.cells.push_back({row.line, static_cast<int>(*column) + 1, index});
        continue;
      }
      auto slot = std::find(added.begin(), added.end(), value.target.field);
      if (slot == added.end()) {
        added.push_back(value.target.field);
        // Every row gets a slot, empty unless an override fills it, so the rows stay the same
        // width when only one of them has a value.
        for (auto& cells : added_cells) {
          cells.emplace_back();
        }
        slot = added.end() - 1;
      }
      const auto at = static_cast<std::size_t>(slot - added.begin());
      added_cells[r][at] = cell;
      // The place after the padding and the additions: with 4 header columns, the first added
      // field is column 5.
      result.cells.push_back({row.line, static_cast<int>(header.fields.size() + at) + 1, index});
    }
  }
  if (!added.empty()) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string tail;
      for (std::size_t a = 0; a < added.size(); ++a) {
        // Row 0 is the header and takes the field names; the other rows take their cells, empty
        // ones included.
        tail += separator;
        tail += r == 0 ? added[a] : added_cells[r][a];
      }
      // After the row's last field, padded to the header's width.
      const table_row& row = rows[r];
      // Without the padding, a short row's new cell would slide under an existing column. With 4
      // header columns, a row of 3 fields and the value 7, the pad "," and the tail ",7" leave
      // column 4 empty and put 7 in column 5.
      std::string pad(
          header.fields.size() > row.fields.size() ? header.fields.size() - row.fields.size() : 0,
          separator);
      const std::size_t at = row.fields.empty() ? 0 : row.fields.back().end;
      edits.push_back({at, at, pad + tail});
    }
  }
  // The sort must be stable: the replacement of an empty last cell and the tail of its row share
  // one offset, and the cell, pushed first, has to be written first.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const edit& a, const edit& b) { return a.at < b.at; });
  // How much of the original has been copied or replaced so far. A tail that starts where the
  // replaced last cell ends is not below it and is kept; only an edit that starts inside replaced
  // bytes is skipped.
  std::size_t at = 0;
  for (const edit& change : edits) {
    if (change.at < at) {
      continue;  // a later override of the same cell: the first written stands in the text
    }
    result.text.append(text.substr(at, change.at - at));
    result.text += change.text;
    at = change.end;
  }
  // What follows the last edit, the final line break included.
  result.text.append(text.substr(at));
  return result;
}

// The overrides kept: of two with one target, the last.
std::vector<std::size_t> last_of_each(std::span<const override_value> overrides,
                                      override_kind kind) {
  // Holds indexes into `overrides`, not values, so `previous` and the recorded places keep
  // pointing at the caller's list.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    if (overrides[i].target.kind != kind) {
      continue;
    }
    const auto same = std::find_if(kept.begin(), kept.end(), [&](std::size_t k) {
      return overrides[k].target.index == overrides[i].target.index &&
             overrides[k].target.name == overrides[i].target.name &&
             overrides[k].target.field == overrides[i].target.field;
    });
    // The later override takes the earlier one's place in the order: for A=1, B=2, A=3 the result
    // is indexes 2 and 0-based 1, so A is still written before B. The replaced override gets no
    // entry in `previous`.
    if (same != kept.end()) {
      *same = i;
    } else {
      kept.push_back(i);
    }
  }
  return kept;
}

// The edited texts together with the places the overrides went to. apply_overrides hands out only
// the first; load_overridden needs the rest to move problems.
struct applied {
  overridden_texts result;
  std::vector<line_origin> toml_origins;
  std::vector<cell_place> pile_cells;
  std::vector<cell_place> requirement_cells;
};

// Edits a copy, so one set of base texts can serve many scenarios, and loads nothing itself.
applied apply(const instance_texts& texts, std::span<const override_value> overrides) {
  loading::problem_list problems;
  for (const override_value& value : overrides) {
    // The maps of lines and cells count on a value taking one line, so a line break is refused
    // before any text is touched. All such values are reported at once.
    if (loading::has_control_character(value.value)) {
      problems.add(value.file, value.line, value.column,
                   value.target.name +
                       (value.target.field.empty() ? "" : "." + value.target.field) +
                       ": o valor nao pode ter quebras de linha nem tabulacoes, encontrado " +
                       shown(loading::one_line(value.value)));
    }
  }
  problems.throw_if_any();
  applied out;
  out.result.texts = texts;
  // Sized before the edits because the functions below write to it by override index.
  out.result.previous.assign(overrides.size(), std::nullopt);
  std::vector<std::pair<std::size_t, std::string>> settings;
  for (const std::size_t index : last_of_each(overrides, override_kind::setting)) {
    settings.emplace_back(index, overrides[index].target.name);
  }
  toml_result toml = override_settings(texts.toml, settings, overrides, out.result.previous);
  out.result.texts.toml = std::move(toml.text);
  out.toml_origins = std::move(toml.origins);
  table_result requirements = override_cells(texts.requirements, "parameter",
                                             last_of_each(overrides, override_kind::requirement),
                                             overrides, out.result.previous);
  out.result.texts.requirements = std::move(requirements.text);
  out.requirement_cells = std::move(requirements.cells);
  table_result piles =
      override_cells(texts.piles, "pile", last_of_each(overrides, override_kind::pile), overrides,
                     out.result.previous);
  out.result.texts.piles = std::move(piles.text);
  out.pile_cells = std::move(piles.cells);
  return out;
}

std::string override_name(const override_value& value) {
  return value.target.field.empty() ? value.target.name
                                    : value.target.name + "." + value.target.field;
}

}  // namespace

// The texts are returned without being loaded, so a value the loader would refuse goes unnoticed
// here.
overridden_texts apply_overrides(const instance_texts& texts,
                                 std::span<const override_value> overrides) {
  return apply(texts, overrides).result;
}

loaded_instance load_overridden(const instance_texts& texts,
                                std::span<const override_value> overrides) {
  // Besides saving the work, this ensures that overrides.front() exists in the handler below,
  // where it places the problems tied to no single override.
  if (overrides.empty()) {
    return load_texts(texts);
  }
  applied done = apply(texts, overrides);
  try {
    return load_texts(done.result.texts);
  } catch (const load_error& failure) {
    const override_value& first = overrides.front();
    std::vector<load_problem> placed;
    const auto at_override = [&](std::size_t index, const std::string& message) {
      const override_value& value = overrides[index];
      placed.push_back({value.file, value.line, value.column,
                        override_name(value) + " = " + shown(value.value) + ": " + message});
    };
    // A copy, because its line may be rewritten before it is turned into text.
    for (load_problem problem : failure.problems) {
      const auto cell_at = [&](const std::vector<cell_place>& cells) -> const cell_place* {
        for (const cell_place& cell : cells) {
          // Both must match: a problem elsewhere in the same row, or one about the row as a whole,
          // is not put on the override.
          if (cell.line == problem.line && cell.column == problem.column) {
            return &cell;
          }
        }
        return nullptr;
      };
      const cell_place* cell = nullptr;
      if (problem.file == texts.file.string()) {
        if (problem.line > 0 && static_cast<std::size_t>(problem.line) < done.toml_origins.size()) {
          const line_origin& origin = done.toml_origins[static_cast<std::size_t>(problem.line)];
          if (origin.file_line == 0) {
            at_override(origin.override, problem.message);
            continue;
          }
          problem.line = origin.file_line;
        }
      } else if (problem.file == texts.piles_file.string()) {
        cell = cell_at(done.pile_cells);
      } else if (problem.file == texts.requirements_file.string()) {
        cell = cell_at(done.requirement_cells);
      }
      if (cell != nullptr) {
        at_override(cell->override, problem.message);
        continue;
      }
      // No single override is to blame, for instance when a value clashes with another part of the
      // instance. The problem goes to the first override's line, with column 0, and keeps its own
      // place inside the message.
      placed.push_back({first.file, first.line, 0, "com estes valores, " + to_string(problem)});
    }
    throw load_error(failure.kind, std::move(placed));
  }
}

namespace {

constexpr loading::text_limits override_limits{max_override_file_bytes, max_line_bytes,
                                               "de uma tabela de cenarios"};

// Both public readers end here. The callback gets the rows in order; the first is the header and
// fills `targets` and key_at, which the later rows depend on. Problems gather to the end, so one
// run shows them all.
override_table table_of(std::string bytes, const std::filesystem::path& file,
                        std::string_view key_column, const loaded_instance& instance) {
  loading::problem_list problems;
  override_table table;
  table.file = file;
  const std::string name = file.string();
  std::optional<std::size_t> key_at;
  std::vector<std::optional<override_target>> targets;
  bool header_done = false;
  std::optional<char> decimal;
  std::vector<std::pair<std::string, int>> keys;
  const std::optional<char> separator =
      loading::split_csv(bytes, name, problems, [&](const loading::csv_row& row) {
        if (!header_done) {
          header_done = true;
          for (std::size_t c = 0; c < row.fields.size(); ++c) {
            const std::string& column = row.fields[c].text;
            const int at = static_cast<int>(c) + 1;
            // One entry per header column, pushed before any `continue`, so that a cell's index is
            // also its target's. The key column and the refused columns keep an empty entry.
            targets.emplace_back();
            if (same_name(column, key_column)) {
              if (key_at) {
                problems.add(name, row.line, at,
                             "a coluna " + in_quotes(key_column) + " aparece duas vezes");
              }
              key_at = c;
              continue;
            }
            for (std::size_t before = 0; before < c; ++before) {
              // The key column is left out because it has its own check above, and an empty name
              // because resolve_override refuses it with its own message.
              if (before != key_at && same_name(row.fields[before].text, column) &&
                  !column.empty()) {
                problems.add(name, row.line, at,
                             "a coluna " + shown(loading::one_line(column)) +
                                 " aparece duas vezes (coluna " + std::to_string(before + 1) + ")");
              }
            }
            override_resolution found = resolve_override(instance, column);
            if (!found.target) {
              problems.add(name, row.line, at, std::move(found.message));
              continue;
            }
            targets.back() = std::move(found.target);
            table.columns.push_back(column);
          }
          if (!key_at) {
            std::vector<std::string_view> names;
            for (const loading::csv_field& field : row.fields) {
              names.push_back(field.text);
            }
            problems.add(name, row.line, 0,
                         "falta a coluna " + in_quotes(key_column) + ", o nome de cada linha" +
                             loading::suggestion(key_column, names));
          }
          return;
        }
        if (!key_at) {
          // Without a key column no row can be named, and the header's problem already says so.
          return;
        }
        if (table.rows.size() == max_override_rows) {
          problems.add(name, row.line, 0,
                       "mais de " + std::to_string(max_override_rows) + " linhas; divida a tabela");
          // Clearing the key column makes the rows that follow return at the check above, so the
          // limit is reported once and not per row.
          key_at.reset();
          return;
        }
        // Only longer rows are refused; in a shorter one the missing cells count as empty. The
        // column reported is that of the first extra field.
        if (row.fields.size() > targets.size()) {
          problems.add(name, row.line, static_cast<int>(targets.size()) + 1,
                       "a linha tem " + std::to_string(row.fields.size()) +
                           " campos, e o cabecalho " + std::to_string(targets.size()));
          return;
        }
        override_row kept;
        kept.line = row.line;
        const std::string key =
            *key_at < row.fields.size() ? row.fields[*key_at].text : std::string();
        const int key_column_at = static_cast<int>(*key_at) + 1;
        if (key.empty()) {
          problems.add(name, row.line, key_column_at, "falta o nome da linha");
        } else if (loading::has_control_character(key) || loading::invalid_utf8_at(key)) {
          problems.add(name, row.line, key_column_at,
                       "o nome nao pode ter quebras de linha nem tabulacoes, encontrado " +
                           shown(loading::one_line(key)));
        } else {
          for (const auto& [other, line] : keys) {
            // Compared by same_name, the same rule as for columns and objects, so two keys may
            // clash without being spelled alike.
            if (same_name(other, key)) {
              problems.add(name, row.line, key_column_at,
                           "o nome " + shown(key) + " ja e o da linha " + std::to_string(line));
              break;
            }
          }
          keys.emplace_back(key, row.line);
        }
        kept.key = key;
        for (std::size_t c = 0; c < row.fields.size(); ++c) {
          const std::string& cell = row.fields[c].text;
          // An empty cell makes no override: the row keeps the instance's own value for that
          // column. It does not mean zero or an empty text.
          if (c == *key_at || !targets[c] || cell.empty()) {
            continue;
          }
          // The first cell that settles the mark fixes it for the table's dialect. It does not
          // change how cells are read: their text is kept as written.
          if (!decimal) {
            const bool point = cell.find('.') != std::string::npos;
            const bool comma = cell.find(',') != std::string::npos;
            if (point != comma && number_with_mark(cell, point ? '.' : ',')) {
              decimal = point ? '.' : ',';
            }
          }
          // The file, line and column travel with the value, since load_overridden reports the
          // loader's problems there.
          kept.values.push_back({*targets[c], cell, name, row.line, static_cast<int>(c) + 1});
        }
        table.rows.push_back(std::move(kept));
      });
  if (!header_done && problems.empty()) {
    problems.add(name, 0, 0, "a tabela esta vazia: falta o cabecalho");
  }
  problems.throw_if_any();
  // With no mark seen in any cell, the separator decides: a table split by ';' is taken to write
  // decimals with a comma, as in decimal_of.
  table.dialect.separator = separator.value_or(',');
  table.dialect.decimal = decimal.value_or(table.dialect.separator == ';' ? ',' : '.');
  table.dialect.byte_order_mark = bytes.starts_with("\xEF\xBB\xBF");
  // The first line break alone decides; a table with none counts as not CRLF.
  const std::size_t first_break = bytes.find('\n');
  table.dialect.crlf =
      first_break != std::string::npos && first_break > 0 && bytes[first_break - 1] == '\r';
  // Moved last, because the lines above still read the bytes.
  table.bytes = std::move(bytes);
  return table;
}

}  // namespace

override_table read_override_table(const std::filesystem::path& file, std::string_view key_column,
                                   const loaded_instance& instance) {
  loading::problem_list problems;
  std::optional<std::string> bytes = loading::read_input_file(file, override_limits, problems);
  problems.throw_if_any();
  return table_of(std::move(*bytes), file, key_column, instance);
}

// The name need not be a file that exists: it is only stored and shown in problems. The size
// limits are the same as for a file.
override_table override_table_from_text(std::string_view text, std::string_view name,
                                        std::string_view key_column,
                                        const loaded_instance& instance) {
  loading::problem_list problems;
  loading::within_limits(text, name, override_limits, problems);
  problems.throw_if_any();
  return table_of(std::string(text), std::filesystem::path(name), key_column, instance);
}

namespace {

constexpr loading::text_limits deviation_limits{max_requirements_file_bytes * 32, max_line_bytes,
                                                "de uma tabela de desvios"};

grade_deviations deviations_of(std::string bytes, const std::filesystem::path& file,
                               const loaded_instance& instance) {
  loading::problem_list problems;
  const std::string name = file.string();
  const std::size_t parameters = instance.parameters.size();
  // One flat array, a pile after the other: pile j and parameter k are at j * parameters + k. With
  // 3 parameters, pile 2 and parameter 1 (both from 0) are at 7. Whatever the table does not give
  // stays at 0.
  grade_deviations table{
      file, {}, std::vector<double>(instance.pile_names.size() * parameters, 0.0)};
  std::vector<std::string_view> parameter_names;
  for (const parameter_info& parameter : instance.parameters) {
    parameter_names.push_back(parameter.name);
  }
  std::vector<std::string_view> pile_names(instance.pile_names.begin(), instance.pile_names.end());
  const auto index_of = [](const std::vector<std::string_view>& names,
                           std::string_view wanted) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (same_name(names[k], wanted)) {
        return k;
      }
    }
    return std::nullopt;
  };
  // Set by the header's first column. It stays unknown when that is neither name, and the rows are
  // then skipped, so the one header problem is not followed by one per row.
  enum class layout { unknown, per_parameter, per_pile };
  layout form = layout::unknown;
  bool header_done = false;
  std::optional<std::size_t> sd_column;
  std::vector<std::optional<std::size_t>> columns;  // per_pile: the parameter of each column
  std::vector<int> seen_lines;                      // of each parameter or pile, 0 when not seen
  // Accepts either decimal mark, cell by cell. The status check is what refuses a text that is no
  // number; a negative value or one above max_magnitude is refused with the same message.
  const auto value_of = [&](const loading::csv_field& field, int column) -> std::optional<double> {
    const std::optional<std::string> number = number_with_mark(field.text, '.');
    const loading::double_reading reading =
        number ? loading::read_double(*number, '.') : loading::double_reading{};
    if (!number || reading.status != loading::number_status::ok || reading.value < 0.0 ||
        reading.value > max_magnitude) {
      problems.add(name, field.line, column,
                   "o desvio padrao deve ser um numero de 0 a 1e9, encontrado " +
                       shown(loading::one_line(field.text)));
      return std::nullopt;
    }
    return reading.value;
  };
  loading::split_csv(bytes, name, problems, [&](const loading::csv_row& row) {
    if (!header_done) {
      header_done = true;
      const std::string first = row.fields.empty() ? std::string() : row.fields[0].text;
      if (same_name(first, "parameter")) {
        form = layout::per_parameter;
        seen_lines.assign(parameters, 0);
        for (std::size_t c = 1; c < row.fields.size(); ++c) {
          if (same_name(row.fields[c].text, "sd")) {
            sd_column = c;
          }
        }
        if (!sd_column) {
          problems.add(name, row.line, 0,
                       "falta a coluna \"sd\", o desvio padrao de cada parametro");
        }
      } else if (same_name(first, "pile")) {
        form = layout::per_pile;
        seen_lines.assign(pile_names.size(), 0);
        // An empty entry for the pile column, so that an index in `columns` is also the field's
        // index in a row.
        columns.emplace_back();
        for (std::size_t c = 1; c < row.fields.size(); ++c) {
          const std::string& column = row.fields[c].text;
          const std::optional<std::size_t> parameter = index_of(parameter_names, column);
          if (!parameter) {
            problems.add(name, row.line, static_cast<int>(c) + 1,
                         "a coluna " + shown(loading::one_line(column)) +
                             " nao e um parametro dos requisitos" +
                             loading::suggestion(column, parameter_names));
          } else if (std::find(columns.begin(), columns.end(), parameter) != columns.end()) {
            // The search cannot stop at an empty entry, such as that of the pile column, because
            // `parameter` holds a value here.
            problems.add(name, row.line, static_cast<int>(c) + 1,
                         "a coluna " + shown(loading::one_line(column)) + " aparece duas vezes");
          }
          // Pushed even when the column was refused, to keep the indexes in step with the fields.
          columns.push_back(parameter);
        }
      } else {
        problems.add(name, row.line, 1,
                     "a primeira coluna deve ser \"parameter\" (um desvio por parametro) ou "
                     "\"pile\" (um desvio por pilha e parametro), encontrado " +
                         shown(loading::one_line(first)));
      }
      return;
    }
    if (form == layout::unknown || row.fields.empty()) {
      return;
    }
    const std::string& key = row.fields[0].text;
    const std::vector<std::string_view>& names =
        form == layout::per_parameter ? parameter_names : pile_names;
    const std::optional<std::size_t> at = index_of(names, key);
    if (!at) {
      problems.add(name, row.line, 1,
                   shown(loading::one_line(key)) +
                       (form == layout::per_parameter ? " nao e um parametro dos requisitos"
                                                      : " nao e uma pilha") +
                       loading::suggestion(key, names));
      return;
    }
    // Lines count from 1, so 0 can mean not seen. A second row for the same name is refused and
    // the first one's line is shown.
    if (seen_lines[*at] != 0) {
      problems.add(
          name, row.line, 1,
          shown(loading::one_line(key)) + " ja veio na linha " + std::to_string(seen_lines[*at]));
      return;
    }
    seen_lines[*at] = row.line;
    if (form == layout::per_parameter) {
      // An empty or missing cell is no problem: the parameter keeps the deviation 0 for all piles.
      if (!sd_column || *sd_column >= row.fields.size() || row.fields[*sd_column].text.empty()) {
        return;
      }
      if (const std::optional<double> sd =
              value_of(row.fields[*sd_column], static_cast<int>(*sd_column) + 1)) {
        // One deviation per parameter applies to every pile, so it is copied into that parameter's
        // place in each pile's block. Readers of `sd` then need not know which layout the file
        // had.
        for (std::size_t j = 0; j < pile_names.size(); ++j) {
          table.sd[j * parameters + *at] = *sd;
        }
      }
      return;
    }
    for (std::size_t c = 1; c < row.fields.size() && c < columns.size(); ++c) {
      // Skips the columns refused in the header; an empty cell leaves this pile and parameter at
      // 0.
      if (!columns[c] || row.fields[c].text.empty()) {
        continue;
      }
      if (const std::optional<double> sd = value_of(row.fields[c], static_cast<int>(c) + 1)) {
        table.sd[*at * parameters + *columns[c]] = *sd;
      }
    }
  });
  // Said only when nothing else was reported, so that a text that failed for another reason is not
  // also called empty.
  if (!header_done && problems.empty()) {
    problems.add(name, 0, 0, "a tabela esta vazia: falta o cabecalho");
  }
  problems.throw_if_any();
  table.bytes = std::move(bytes);
  return table;
}

}  // namespace

// The instance must be the one the deviations are for: its piles and parameters give both the
// accepted names and the shape of `sd`.
grade_deviations read_grade_deviations(const std::filesystem::path& file,
                                       const loaded_instance& instance) {
  loading::problem_list problems;
  std::optional<std::string> bytes = loading::read_input_file(file, deviation_limits, problems);
  problems.throw_if_any();
  return deviations_of(std::move(*bytes), file, instance);
}

grade_deviations grade_deviations_from_text(std::string_view text, std::string_view name,
                                            const loaded_instance& instance) {
  loading::problem_list problems;
  loading::within_limits(text, name, deviation_limits, problems);
  problems.throw_if_any();
  return deviations_of(std::string(text), std::filesystem::path(name), instance);
}

}  // namespace tolvane
