/*
 * Reads the tables of a plan by periods and joins them to an instance that the single-blend loader
 * has already read. Both entry points load that instance first, then give schedule_of a callback
 * that opens the sources, so files and in-memory texts take one path. schedule_of reads the extra
 * columns of the piles and requirements tables, then the periods, and last the additions, which
 * find their periods by the names just gathered. The readers fill one loaded_schedule and put what
 * they find wrong in one problem_list, thrown before the additions are read and again at the end.
 */
#include "loader/schedule_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "loader/csv_text.hpp"
#include "loader/input_file.hpp"
#include "loader/numbers.hpp"
#include "loader/problems.hpp"
#include "loader/text.hpp"

namespace tolvane {
namespace loading {
namespace {

// A small table held whole: the schedule's tables have a row per period or per addition.
struct small_table {
  std::string file;
  // Filled in stages: the separator and the byte order mark once the whole text is split, the
  // decimal mark by number_cells when a number first shows it.
  csv_dialect dialect;
  std::vector<std::string> header;
  int header_line = 0;
  std::vector<csv_row> rows;  // the rows after the header, of the header's length
  bool split = false;         // false when the text could not be split at all
  bool repeated = false;      // a column named twice: its rows cannot be told apart
};

// Each row after the header, handed over as soon as it is split: the tables of one blend are
// read again for their schedule columns this way, keeping no row (a piles table may be large).
using row_handler = std::function<void(small_table&, const csv_row&)>;

// The first row becomes the header and later rows are checked against its length, then stored in
// `rows`, or passed to `each` when one is given. The table is local to this call and its separator
// is set only after the last row, so a handler can rely on the header but not yet on the dialect.
small_table split_table(std::string_view text, std::string_view file, problem_list& problems,
                        const row_handler& each = {}) {
  small_table table;
  table.file = std::string(file);
  bool first = true;
  const std::optional<char> separator = split_csv(text, file, problems, [&](const csv_row& row) {
    if (first) {
      first = false;
      table.header_line = row.line;
      for (std::size_t k = 0; k < row.fields.size(); ++k) {
        const std::string& name = row.fields[k].text;
        // Compares with the earlier columns only, so each repetition is told once, at the later
        // column and naming the earliest one like it. Unnamed columns are skipped: several of them
        // are no repetition.
        for (std::size_t before = 0; before < k && !name.empty(); ++before) {
          if (same_name(table.header[before], name)) {
            problems.add(problem_kind::repeated_column, file, row.line, static_cast<int>(k) + 1,
                         "coluna " + shown(name) + " repetida (ja na coluna " +
                             std::to_string(before + 1) + ")");
            table.repeated = true;
            break;
          }
        }
        table.header.push_back(name);
      }
      return;
    }
    // A row of another length is told and dropped. The readers index `row.fields` with columns
    // found in the header, without checking the range, and depend on this.
    if (row.fields.size() != table.header.size()) {
      problems.add(problem_kind::row_length, file, row.line, 0, [&] {
        return "a linha tem " + std::to_string(row.fields.size()) + " campos, o cabecalho (linha " +
               std::to_string(table.header_line) + ") tem " + std::to_string(table.header.size());
      });
      return;
    }
    if (each) {
      each(table, row);
    } else {
      table.rows.push_back(row);
    }
  });
  // `split` stays false here, and the readers that keep rows stop on it before looking for
  // columns.
  if (!separator) {
    return table;
  }
  table.split = true;
  table.dialect.separator = *separator;
  table.dialect.byte_order_mark = text.starts_with("\xEF\xBB\xBF");
  return table;
}

// Gives the first column of that name, counted from 0; the problems add 1 to it, as their columns
// count from 1 and 0 stands for no column.
std::optional<std::size_t> column_of(const small_table& table, std::string_view name) {
  for (std::size_t k = 0; k < table.header.size(); ++k) {
    if (same_name(table.header[k], name)) {
      return k;
    }
  }
  return std::nullopt;
}

// The numbers of one table, with its one decimal mark: a point with `,` between fields,
// otherwise the mark of the first number that has one.
class number_cells {
 public:
  number_cells(small_table& table, problem_list& problems) : table_(table), problems_(problems) {
    // With commas between the fields, the point is settled before any number is read, so a quoted
    // "3,5" is refused in such a file.
    if (table.dialect.separator == ',') {
      decimal_ = '.';
    }
  }
  // A table whose decimal mark the loader of one blend has found already.
  number_cells(small_table& table, problem_list& problems, char decimal)
      : table_(table), problems_(problems), decimal_(decimal) {}

  const std::string& file() const { return table_.file; }

  // For a caller's own check on a number that has been read, so that its problem counts in the
  // same kind and place as those found here.
  void add(const csv_field& field, std::size_t column, std::string message) {
    problems_.add(problem_kind::number, table_.file, field.line, static_cast<int>(column) + 1,
                  std::move(message));
  }

  // A number within max_magnitude; `bounded` false for one the caller bounds itself.
  std::optional<double> real(const csv_row& row, std::size_t column, std::string_view what,
                             bool bounded = true) {
    const csv_field& field = row.fields[column];
    const std::string& text = field.text;
    const bool has_point = text.find('.') != std::string::npos;
    const bool has_comma = text.find(',') != std::string::npos;
    // The first number with exactly one sort of mark decides for the table, so the order of calls
    // matters. In a `;` file, "3,5" settles the comma and a later "4.1" is refused, while "7" fits
    // either. A text with both marks, as "1.234,5", decides nothing and is refused below under
    // either mark.
    if (!decimal_ && (has_point != has_comma)) {
      decimal_ = has_point ? '.' : ',';
      // Also written to the table, so that whoever copies the dialect after the reading gets the
      // mark that the file uses.
      table_.dialect.decimal = *decimal_;
    }
    const char decimal = decimal_.value_or('.');
    if ((decimal == '.' && has_comma) || (decimal == ',' && has_point)) {
      add(field, column,
          std::string(what) + " usa " + (decimal == '.' ? "virgula" : "ponto") +
              " decimal, mas o arquivo usa " + (decimal == '.' ? "ponto" : "virgula") +
              " decimal, encontrado " + shown(text));
      return std::nullopt;
    }
    const double_reading reading = read_double(text, decimal);
    if (reading.status != number_status::ok ||
        (bounded && std::fabs(reading.value) > max_magnitude)) {
      add(field, column,
          std::string(what) + " deve ser um numero entre -1000000000 e 1000000000, encontrado " +
              shown(text));
      return std::nullopt;
    }
    return reading.value;
  }

  // Takes no part in the decimal mark: a whole number neither settles it nor is checked against
  // it. Both `least` and `most` are allowed values.
  std::optional<std::int64_t> whole(const csv_row& row, std::size_t column, std::string_view what,
                                    std::int64_t least, std::int64_t most, std::string_view unit) {
    const csv_field& field = row.fields[column];
    const integer_reading reading = read_integer(field.text);
    if (reading.status != number_status::ok || reading.value < least || reading.value > most) {
      add(field, column,
          std::string(what) + " deve ser um inteiro de " + std::to_string(least) + " a " +
              std::to_string(most) + " (" + std::string(unit) + "), encontrado " +
              shown(field.text));
      return std::nullopt;
    }
    return reading.value;
  }

 private:
  small_table& table_;
  problem_list& problems_;
  std::optional<char> decimal_;
};

// The columns a table cannot do without, each a problem of its header when missing.
bool has_columns(const small_table& table, std::initializer_list<std::string_view> names,
                 problem_list& problems) {
  // Goes on after a missing column, so that one reading tells them all. When this returns true,
  // callers may dereference column_of for these names.
  bool all = true;
  for (const std::string_view name : names) {
    if (!column_of(table, name)) {
      std::vector<std::string_view> header(table.header.begin(), table.header.end());
      problems.add(table.file, table.header_line, 0,
                   "falta a coluna " + std::string(name) + suggestion(name, header));
      all = false;
    }
  }
  return all;
}

// A name cell: not empty; found among `names`, else a problem with the nearest.
std::optional<std::size_t> named(const small_table& table, const csv_row& row, std::size_t column,
                                 const std::vector<std::string>& names, std::string_view what,
                                 std::string_view where, problem_list& problems) {
  // The result is an index into `names`, which callers store as the number of the period or pile,
  // so `names` must keep the order of the data it stands for.
  const csv_field& field = row.fields[column];
  const int at = static_cast<int>(column) + 1;
  if (field.text.empty()) {
    problems.add(problem_kind::name, table.file, field.line, at,
                 "falta o nome " + std::string(what));
    return std::nullopt;
  }
  // The candidates for the suggestion are gathered during the search; they are complete only when
  // nothing matched, which is the one case that uses them.
  std::vector<std::string_view> candidates;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (same_name(names[k], field.text)) {
      return k;
    }
    candidates.push_back(names[k]);
  }
  problems.add(problem_kind::name, table.file, field.line, at,
               std::string(what) + " " + shown(field.text) + " nao e " + std::string(where) +
                   suggestion(field.text, candidates));
  return std::nullopt;
}

// The shortest decimal that reads back as the same double.
std::string shortest(double value) {
  // to_chars without a format gives the shortest text that reads back the same, at most 24
  // characters for a double, so 64 are enough. It writes no terminating null, hence the string is
  // built from the end pointer.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Whole lots of `tonnes` and what is left out of them, exactly as the piles' stock_t.
std::int64_t whole_lots(double tonnes, std::int64_t lot_mass, double& left) {
  // The division may round across a whole number, so the floor is only a first guess, and the
  // loops below move it until lots * lot_mass <= tonnes < (lots + 1) * lot_mass. With 1050 t in
  // lots of 100 t this gives 10 lots and leaves 50 t. It needs a positive lot_mass and tonnes
  // already bounded by the caller, or the cast could overflow.
  auto lots = static_cast<std::int64_t>(std::floor(tonnes / static_cast<double>(lot_mass)));
  while (lots > 0 && static_cast<double>(lots * lot_mass) > tonnes) {
    --lots;
  }
  while (static_cast<double>((lots + 1) * lot_mass) <= tonnes) {
    ++lots;
  }
  left = tonnes - static_cast<double>(lots * lot_mass);
  return lots;
}

// The order is a rule: an index into this array is kept in override_column and chosen by number in
// read_periods, where 0 is min, 1 max, 2 target and 3 weight.
constexpr std::array<std::string_view, 4> override_fields = {"min", "max", "target", "weight"};

// The override columns of the periods' header: PARAMETER.FIELD, split at the last point.
// Columns whose name has no point, or names neither a parameter nor a field, are notes.
struct override_column {
  std::size_t column = 0;
  std::size_t parameter = 0;
  std::size_t field = 0;  // in override_fields
};

// The columns found come out in header order, which is the order in which read_periods applies
// them.
std::vector<override_column> override_columns(const small_table& table,
                                              const std::vector<parameter_info>& parameters,
                                              problem_list& problems) {
  std::vector<override_column> found;
  std::vector<std::string_view> names;
  for (const parameter_info& parameter : parameters) {
    names.push_back(parameter.name);
  }
  for (std::size_t k = 0; k < table.header.size(); ++k) {
    const std::string& name = table.header[k];
    // Splitting at the last point lets a parameter's own name hold points: "A.1.min" changes the
    // min of "A.1". Spaces around either half are trimmed, so "A.1 . min" is the same.
    const std::size_t point = name.rfind('.');
    if (point == std::string::npos) {
      continue;
    }
    const std::string_view prefix = trimmed(std::string_view(name).substr(0, point));
    const std::string_view suffix = trimmed(std::string_view(name).substr(point + 1));
    const auto field =
        std::find_if(override_fields.begin(), override_fields.end(),
                     [&](std::string_view known) { return same_name(known, suffix); });
    const auto parameter = std::find_if(names.begin(), names.end(), [&](std::string_view known) {
      return same_name(known, prefix);
    });
    const int at = static_cast<int>(k) + 1;
    // With a parameter named Fe, "Fe.min" is an override, "Fe.mim" and "Fo.min" are problems, as
    // one half is known and the other is likely a slip, and "obs.x" passes as a note without a
    // word.
    if (parameter != names.end() && field != override_fields.end()) {
      found.push_back({k, static_cast<std::size_t>(parameter - names.begin()),
                       static_cast<std::size_t>(field - override_fields.begin())});
    } else if (parameter != names.end()) {
      problems.add(problem_kind::unknown_key, table.file, table.header_line, at,
                   "a coluna " + shown(name) + " muda " + shown(suffix) +
                       ", que nao e min, max, target nem weight" +
                       suggestion(suffix, override_fields));
    } else if (field != override_fields.end()) {
      problems.add(problem_kind::unknown_key, table.file, table.header_line, at,
                   "a coluna " + shown(name) + " muda o parametro " + shown(prefix) +
                       ", que nao e um parametro das exigencias" + suggestion(prefix, names));
    }
  }
  return found;
}

// The source of each table: files beside the TOML file, or texts in memory.
struct table_text {
  std::string name;
  std::filesystem::path path;
  std::optional<std::string> owned;
  std::optional<std::string_view> text;
};

table_text from_file(const std::filesystem::path& path, const text_limits& limits,
                     problem_list& problems) {
  table_text source;
  source.path = path;
  source.name = path.string();
  source.owned = read_input_file(path, limits, problems);
  if (source.owned) {
    source.text = *source.owned;
  }
  return source;
}

table_text from_memory(std::string_view text, std::string_view name, const text_limits& limits,
                       problem_list& problems) {
  table_text source;
  source.name = std::string(name);
  source.path = std::filesystem::path(name);
  // The view is taken without copying, so the caller's text must live until the loading ends. Past
  // the limits `text` stays empty.
  if (within_limits(text, name, limits, problems)) {
    source.text = text;
  }
  return source;
}

inline constexpr text_limits schedule_limits{max_requirements_file_bytes, max_line_bytes,
                                             "de uma tabela do plano por periodos"};

// `additions` is empty when the instance names no such table; the other three are needed in every
// plan.
struct schedule_sources {
  table_text piles, requirements, periods;
  std::optional<table_text> additions;
};

// The piles' max_per_period and max_take as written (max_take unclipped: additions may
// bring a pile above its first stock), by row.
void read_pile_columns(const table_text& source, loaded_schedule& loaded, problem_list& problems) {
  // Rows are matched to piles by position and not by name: row k after the header belongs to pile
  // k, which holds as long as this text is the one that the instance was loaded from.
  const auto pile_count = static_cast<std::size_t>(loaded.single.limits->pile_count);
  // Every pile starts without a limit, so a missing column or an empty cell needs no case of its
  // own below.
  loaded.schedule.max_per_period.assign(pile_count, no_rate_limit);
  loaded.schedule.piles.max_take.assign(pile_count, no_rate_limit);
  // Made inside the handler because it needs the header, and of use only there: it refers to the
  // table local to split_table, which is gone when that call returns.
  std::optional<number_cells> cells;
  std::optional<std::size_t> rate;
  std::optional<std::size_t> most;
  std::size_t k = 0;
  split_table(*source.text, source.name, problems, [&](small_table& header, const csv_row& row) {
    if (!cells) {
      // The header is complete once the first row comes.
      cells.emplace(header, problems, loaded.single.piles_dialect.decimal);
      rate = column_of(header, "max_per_period");
      most = column_of(header, "max_take");
    }
    if (k >= pile_count) {
      return;
    }
    if (rate && !row.fields[*rate].text.empty()) {
      if (const auto value = cells->whole(row, *rate, "max_per_period", 0, max_limits_stock,
                                          "lotes por periodo")) {
        loaded.schedule.max_per_period[k] = *value;
      }
    }
    if (most && !row.fields[*most].text.empty()) {
      // Checked by the piles' reader already.
      loaded.schedule.piles.max_take[k] = read_integer(row.fields[*most].text).value;
    }
    // Reached for each row within the count, also after a bad max_per_period, so that the rows
    // that follow still meet their own piles.
    ++k;
  });
}

void read_consistency(const table_text& source, loaded_schedule& loaded, problem_list& problems) {
  const auto parameter_count = static_cast<std::size_t>(loaded.single.limits->parameter_count);
  // A weight of 0 is the default, kept for parameters with an empty cell and for all of them when
  // the column is missing.
  loaded.schedule.consistency_weight.assign(parameter_count, 0.0);
  std::optional<number_cells> cells;
  std::optional<std::size_t> weight;
  std::size_t k = 0;
  split_table(*source.text, source.name, problems, [&](small_table& header, const csv_row& row) {
    if (!cells) {
      // The mark is passed in because the separator is not yet set in the table when the first row
      // arrives, so it could not be derived from it here.
      cells.emplace(header, problems, loaded.single.requirements_dialect.decimal);
      weight = column_of(header, "consistency_weight");
    }
    // Counted before the early returns, so that a row with an empty cell still moves on to the
    // next parameter.
    const std::size_t at = k++;
    if (!weight || at >= parameter_count || row.fields[*weight].text.empty()) {
      return;
    }
    if (const auto value = cells->real(row, *weight, "consistency_weight")) {
      if (*value < 0.0) {
        cells->add(row.fields[*weight], *weight,
                   "consistency_weight deve ser um numero >= 0, encontrado " +
                       shown(row.fields[*weight].text));
      } else {
        loaded.schedule.consistency_weight[at] = *value;
      }
    }
  });
}

void read_periods(const table_text& source, loaded_schedule& loaded, problem_list& problems) {
  small_table table = split_table(*source.text, source.name, problems);
  if (!table.split || table.repeated) {
    return;
  }
  // The additions to come depend on these periods, but without the two columns no row can be read,
  // so the missing ones are told and nothing else is.
  if (!has_columns(table, {"period", "requested_quantity"}, problems)) {
    return;
  }
  const std::vector<parameter_info>& parameters = loaded.single.parameters;
  const std::vector<override_column> overrides = override_columns(table, parameters, problems);
  number_cells cells(table, problems);
  const std::size_t name_column = *column_of(table, "period");
  const std::size_t request_column = *column_of(table, "requested_quantity");
  const std::optional<std::size_t> min_column = column_of(table, "min_quantity");
  const std::optional<std::size_t> max_column = column_of(table, "max_quantity");
  const limits_instance& base = *loaded.single.limits;
  std::map<std::string, int> seen;  // lowered name, line
  for (const csv_row& row : table.rows) {
    const csv_field& name = row.fields[name_column];
    if (name.text.empty()) {
      problems.add(problem_kind::name, table.file, row.line, static_cast<int>(name_column) + 1,
                   "falta o nome do periodo");
      continue;
    }
    // As a pile's or a parameter's name: the text's lines and tab-separated tables hold it.
    if (has_control_character(name.text)) {
      problems.add(problem_kind::name, table.file, row.line, static_cast<int>(name_column) + 1,
                   "o nome do periodo nao pode ter quebras de linha nem tabulacoes, encontrado " +
                       shown(name.text));
      continue;
    }
    // Only A to Z are lowered: "Jan" and "JAN" make one key, while accented letters keep their
    // case. Names have to differ because the additions refer to a period by name and the first
    // match is taken.
    std::string key;
    for (const char c : name.text) {
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The name is entered before the row's numbers are checked, so a repetition is told even when
    // the first row of that name turns out unusable.
    if (const auto [first, inserted] = seen.emplace(key, row.line); !inserted) {
      problems.add(problem_kind::repeated_name, table.file, row.line,
                   static_cast<int>(name_column) + 1,
                   "periodo " + shown(name.text) + " repetido (ja na linha " +
                       std::to_string(first->second) + ")");
      continue;
    }
    schedule_period period;
    // Each period starts from a copy of the instance's parameters and the overrides change that
    // copy, so an empty override cell means the value of the requirements table.
    period.parameters = base.parameters;
    // A bad cell clears this flag instead of leaving the row, so that the row's other problems are
    // told in the same reading.
    bool usable = true;
    const auto request =
        cells.whole(row, request_column, "requested_quantity", 1, max_limits_stock, "t");
    usable = usable && request.has_value();
    // Gives nothing both for an absent value and for a bad one; only the bad one clears `usable`,
    // which tells them apart.
    const auto window = [&](std::optional<std::size_t> column, std::string_view what,
                            std::int64_t least) -> std::optional<std::int64_t> {
      if (!column || row.fields[*column].text.empty()) {
        return std::nullopt;
      }
      const auto value = cells.whole(row, *column, what, least, max_limits_stock, "t");
      usable = usable && value.has_value();
      return value;
    };
    period.min_quantity = window(min_column, "min_quantity", 0);
    period.max_quantity = window(max_column, "max_quantity", 1);
    if (request) {
      period.requested_quantity = *request;
      // Both ends are compared with the request, so min_quantity <= max_quantity follows and needs
      // no check of its own. A request of 500 fits 400 .. 700, but not a minimum of 600.
      if ((period.min_quantity && *period.min_quantity > *request) ||
          (period.max_quantity && *period.max_quantity < *request)) {
        problems.add(table.file, row.line, static_cast<int>(request_column) + 1,
                     "a janela min_quantity .. max_quantity do periodo " + shown(name.text) +
                         " nao contem requested_quantity " +
                         shown(row.fields[request_column].text));
        usable = false;
      }
    }
    for (const override_column& change : overrides) {
      const csv_field& cell = row.fields[change.column];
      if (cell.text.empty()) {
        continue;
      }
      const std::string what = table.header[change.column];
      const std::optional<double> value = cells.real(row, change.column, what);
      if (!value) {
        usable = false;
        continue;
      }
      limits_parameter& parameter = period.parameters[change.parameter];
      // The cases are the positions in override_fields; the default is weight, the one field here
      // that may not be negative.
      switch (change.field) {
        case 0:
          parameter.min = *value;
          break;
        case 1:
          parameter.max = *value;
          break;
        case 2:
          parameter.target = *value;
          break;
        default:
          if (*value < 0.0) {
            cells.add(cell, change.column,
                      what + " deve ser um numero >= 0, encontrado " + shown(cell.text));
            usable = false;
          }
          parameter.weight = *value;
          break;
      }
    }
    // Checked after all overrides, on the values that the period ends up with: a max of 4 given
    // here can clash with a min of 5 that comes from the requirements table.
    for (std::size_t i = 0; i < period.parameters.size(); ++i) {
      const limits_parameter& parameter = period.parameters[i];
      if (parameter.min && parameter.max && *parameter.min > *parameter.max) {
        // At the override that made it: the min's column when the period sets it, else the max's.
        int at = 0;
        for (const override_column& change : overrides) {
          if (change.parameter == i && change.field <= 1 &&
              !row.fields[change.column].text.empty() && at == 0) {
            at = static_cast<int>(change.column) + 1;
          }
        }
        problems.add(problem_kind::min_above_max, table.file, row.line, at,
                     "no periodo " + shown(name.text) + ", " + parameters[i].name + " tem min " +
                         shortest(*parameter.min) + " maior que max " + shortest(*parameter.max));
        usable = false;
      }
    }
    if (usable) {
      // Names and periods are added together, so that the index of a name in period_names is also
      // that of its period in the schedule. read_additions relies on it.
      loaded.period_names.push_back(name.text);
      loaded.schedule.periods.push_back(std::move(period));
    }
  }
  // Without this, a header alone would load as a schedule with no periods.
  if (table.rows.empty() && seen.empty()) {
    problems.add(table.file, 0, 0, "a tabela de periodos nao tem linhas");
  }
  // Copied last, since the decimal mark enters the table's dialect only while the cells are read.
  loaded.periods_dialect = table.dialect;
}

void read_additions(const table_text& source, loaded_schedule& loaded, problem_list& problems) {
  small_table table = split_table(*source.text, source.name, problems);
  if (!table.split || table.repeated) {
    return;
  }
  const std::vector<parameter_info>& parameters = loaded.single.parameters;
  // A missing column does not end the reading of the header: the parameters are still looked up,
  // so that all the missing columns are told at once.
  bool columns = has_columns(table, {"period", "pile", "added_t"}, problems);
  std::vector<std::size_t> grade_columns;
  for (const parameter_info& parameter : parameters) {
    const std::optional<std::size_t> column = column_of(table, parameter.name);
    if (!column) {
      std::vector<std::string_view> header(table.header.begin(), table.header.end());
      problems.add(problem_kind::parameter_without_column, table.file, table.header_line, 0,
                   "o parametro " + shown(parameter.name) +
                       " nao tem coluna aqui (o teor do que chega)" +
                       suggestion(parameter.name, header));
      columns = false;
    } else {
      // Has one entry per parameter, in the same order, whenever the check below lets the reading
      // go on, so index i serves both lists.
      grade_columns.push_back(*column);
    }
  }
  if (!columns) {
    return;
  }
  number_cells cells(table, problems);
  const std::size_t period_column = *column_of(table, "period");
  const std::size_t pile_column = *column_of(table, "pile");
  const std::size_t added_column = *column_of(table, "added_t");
  const limits_instance& base = *loaded.single.limits;
  std::map<std::pair<std::size_t, std::size_t>, int> seen;
  std::vector<std::pair<schedule_addition, double>> found;
  for (const csv_row& row : table.rows) {
    const auto period = named(table, row, period_column, loaded.period_names, "periodo",
                              "um periodo de " + loaded.periods_file.filename().string(), problems);
    const auto pile =
        named(table, row, pile_column, loaded.single.pile_names, "pilha",
              "uma pilha de " + loaded.single.piles_file.filename().string(), problems);
    bool usable = period.has_value() && pile.has_value();
    std::optional<double> added;
    const csv_field& added_field = row.fields[added_column];
    if (added_field.text.empty()) {
      problems.add(problem_kind::missing_value, table.file, row.line,
                   static_cast<int>(added_column) + 1, "falta added_t (as toneladas que chegam)");
      usable = false;
    } else if ((added = cells.real(row, added_column, "added_t", false))) {
      // Within the model's stock, as stock_t is, not max_magnitude.
      if (!(*added >= 0.0 && *added <= static_cast<double>(max_limits_stock))) {
        cells.add(added_field, added_column,
                  "added_t deve ser um numero de toneladas de 0 a " +
                      std::to_string(max_limits_stock) + ", encontrado " + shown(added_field.text));
        usable = false;
      }
    } else {
      usable = false;
    }
    schedule_addition addition;
    for (std::size_t i = 0; i < grade_columns.size(); ++i) {
      const csv_field& cell = row.fields[grade_columns[i]];
      if (cell.text.empty()) {
        problems.add(problem_kind::missing_value, table.file, row.line,
                     static_cast<int>(grade_columns[i]) + 1,
                     "falta o teor " + parameters[i].name + " do que chega");
        usable = false;
        continue;
      }
      const std::optional<double> grade = cells.real(row, grade_columns[i], parameters[i].name);
      if (!grade) {
        usable = false;
        continue;
      }
      // At 100 % the wet mass would hold no dry mass at all, so that end is left out of the range.
      if (base.moisture && static_cast<std::size_t>(*base.moisture) == i &&
          !(*grade >= 0.0 && *grade < 100.0)) {
        cells.add(cell, grade_columns[i],
                  "a umidade " + parameters[i].name +
                      " deve estar de 0 a 100 (exclusive), em % da massa umida, encontrado " +
                      shown(cell.text));
        usable = false;
      }
      // A skipped cell leaves this list shorter than the parameters, but it has also cleared
      // `usable`, so an addition that is kept has one grade per parameter, in their order.
      addition.grades.push_back(grade.value_or(0.0));
    }
    if (period && pile) {
      // A pile gets one addition per period at most. The pair is entered even when the row's
      // numbers are bad, and the indices are used as the key, so differences in how a name is
      // written do not hide a repetition.
      if (const auto [first, inserted] = seen.emplace(std::pair{*period, *pile}, row.line);
          !inserted) {
        problems.add(problem_kind::repeated_name, table.file, row.line,
                     static_cast<int>(pile_column) + 1,
                     "a pilha " + shown(row.fields[pile_column].text) + " ja recebe no periodo " +
                         shown(row.fields[period_column].text) + " (linha " +
                         std::to_string(first->second) + "); junte as duas linhas");
        usable = false;
      }
    }
    if (usable) {
      addition.period = static_cast<std::int32_t>(*period);
      addition.pile = static_cast<std::int32_t>(*pile);
      double left = 0.0;
      // The model takes whole lots; the tonnes short of a lot go along beside the addition and end
      // up in addition_left_t.
      addition.lots = whole_lots(*added, base.lot_mass, left);
      found.emplace_back(std::move(addition), left);
    }
  }
  // Sorted by period and then by pile, whatever the order in the file. Each remainder moves with
  // its addition, which keeps the two lists filled below in step.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.period != b.first.period ? a.first.period < b.first.period
                                            : a.first.pile < b.first.pile;
  });
  // The whole stock with every addition stays within the model's limit, so that every wet
  // mass stays exact.
  std::int64_t total = 0;
  for (std::size_t j = 0; j < base.capacity.size(); ++j) {
    total += base.capacity[j] * base.lot_mass;
  }
  for (auto& [addition, left] : found) {
    // Compared in lots, by dividing the room left, so that nothing is multiplied before it is
    // known to fit. With a limit of 1000 t, 850 t in stock and lots of 100 t, the room is 1 lot,
    // and 2 would be refused.
    if (addition.lots > (max_limits_stock - total) / base.lot_mass) {
      problems.add(table.file, 0, 0,
                   "o estoque total com as chegadas passa do limite de " +
                       std::to_string(max_limits_stock) + " t");
      // The sum belongs to no single row, so it is told once and without a line. The additions
      // already stored do not matter, as schedule_of throws after this.
      return;
    }
    total += addition.lots * base.lot_mass;
    loaded.schedule.additions.push_back(std::move(addition));
    loaded.addition_left_t.push_back(left);
  }
}

loaded_schedule schedule_of(loaded_instance single, std::string_view toml_name,
                            const std::function<schedule_sources(problem_list&)>& open) {
  problem_list problems;
  if (!single.limits) {
    problems.add(std::string(toml_name), 0, 0,
                 "um plano por periodos precisa do modelo \"limits\" (model = \"limits\")");
    // Sure to throw, as a problem was just added; past this point `limits` can be dereferenced.
    // The same holds for `periods` after the next check.
    problems.throw_if_any();
  }
  if (!single.periods) {
    problems.add(std::string(toml_name), 0, 0,
                 "falta a chave periods (a tabela dos periodos do plano, por exemplo periods = "
                 "\"periods.csv\")");
    problems.throw_if_any();
  }
  loaded_schedule loaded;
  loaded.single = std::move(single);
  // A copy: read_pile_columns replaces max_take in it, and the single instance keeps its own
  // values.
  loaded.schedule.piles = *loaded.single.limits;
  // Opened only after the checks above, because the callback of load_schedule dereferences the
  // name of the periods file.
  schedule_sources sources = open(problems);
  // The readers dereference each source's text without a check, so a source that failed to open
  // must have left a problem by now.
  problems.throw_if_any();
  loaded.periods_file = sources.periods.path;
  if (sources.additions) {
    loaded.additions_file = sources.additions->path;
  }
  read_pile_columns(sources.piles, loaded, problems);
  read_consistency(sources.requirements, loaded, problems);
  read_periods(sources.periods, loaded, problems);
  // Stops here because unusable periods were left out of period_names: additions that name them
  // would be told as unknown, and the other indices would have shifted.
  problems.throw_if_any();
  if (sources.additions) {
    read_additions(*sources.additions, loaded, problems);
  }
  problems.throw_if_any();
  return loaded;
}

}  // namespace
}  // namespace loading

loaded_schedule load_schedule(const std::filesystem::path& toml_file) {
  loaded_instance single = load_instance(toml_file);
  const std::filesystem::path folder = toml_file.parent_path();
  // What the callback needs is copied out first, since `single` is moved into schedule_of before
  // the callback runs.
  const std::optional<std::string> additions = single.additions;
  const std::optional<std::string> periods = single.periods;
  const std::filesystem::path piles = single.piles_file;
  const std::filesystem::path requirements = single.requirements_file;
  return loading::schedule_of(
      std::move(single), toml_file.string(), [&](loading::problem_list& problems) {
        loading::schedule_sources sources{
            loading::from_file(piles, loading::piles_limits, problems),
            loading::from_file(requirements, loading::requirements_limits, problems),
            loading::from_file(folder / *periods, loading::schedule_limits, problems),
            std::nullopt};
        if (additions) {
          sources.additions =
              loading::from_file(folder / *additions, loading::schedule_limits, problems);
        }
        return sources;
      });
}

loaded_schedule load_schedule_from_texts(const schedule_texts& texts) {
  loaded_instance single =
      load_instance_from_texts(texts.toml, texts.toml_name, texts.piles, texts.piles_name,
                               texts.requirements, texts.requirements_name);
  // In memory, the keys periods and additions count only by being present: the texts and their
  // names come from `texts`, and an additions text is ignored when the TOML has no such key.
  const bool additions = single.additions.has_value();
  return loading::schedule_of(
      std::move(single), texts.toml_name, [&](loading::problem_list& problems) {
        loading::schedule_sources sources{
            loading::from_memory(texts.piles, texts.piles_name, loading::piles_limits, problems),
            loading::from_memory(texts.requirements, texts.requirements_name,
                                 loading::requirements_limits, problems),
            loading::from_memory(texts.periods, texts.periods_name, loading::schedule_limits,
                                 problems),
            std::nullopt};
        if (additions) {
          sources.additions = loading::from_memory(texts.additions, texts.additions_name,
                                                   loading::schedule_limits, problems);
        }
        return sources;
      });
}

}  // namespace tolvane
