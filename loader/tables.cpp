#include "loader/tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "loader/csv_text.hpp"
#include "loader/numbers.hpp"
#include "loader/text.hpp"

namespace tolvane::loading {
namespace {

// "1.856", "1,856" or "1 856": one to three digits, then groups of three after one separator.
bool thousands_grouped(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t first = text.find_first_not_of("0123456789");
  if (first == std::string_view::npos || first == 0 || first > 3) {
    return false;
  }
  const char separator = text[first];
  if (separator != '.' && separator != ',' && separator != ' ') {
    return false;
  }
  for (std::size_t at = first; at < text.size(); at += 4) {
    if (text[at] != separator || at + 4 > text.size() || !digit(text[at + 1]) ||
        !digit(text[at + 2]) || !digit(text[at + 3])) {
      return false;
    }
  }
  return true;
}

// Where a stock in tonnes goes instead of a count of lots.
constexpr std::string_view in_tonnes = "; capacity e em lotes; para toneladas use stock_t";

// What a capacity that is no whole number of lots was most likely meant as: a number written
// with a thousands separator, or a stock in tonnes or a fraction of lots. Empty when the text is
// neither.
std::string capacity_hint(std::string_view text) {
  if (thousands_grouped(text)) {
    std::string plain;
    for (const char c : text) {
      if (c >= '0' && c <= '9') {
        plain += c;
      }
    }
    return "; sem separador de milhar (" + plain + ", nao " + std::string(text) + ")" +
           std::string(in_tonnes);
  }
  const float_reading point = read_float(text, '.');
  const float_reading comma = read_float(text, ',');
  if ((point.status == number_status::ok && point.value > 0.0f) ||
      (comma.status == number_status::ok && comma.value > 0.0f)) {
    return "; capacity conta lotes inteiros de lot_mass t, nao toneladas (o que passa do ultimo "
           "lote inteiro fica fora)" +
           std::string(in_tonnes);
  }
  return {};
}

// The dialect's byte order mark and line ends, as the text has them: a table written back for
// the planner keeps them, so a spreadsheet that wrote the file reads its own form again.
csv_dialect with_text_form(csv_dialect dialect, std::string_view text) {
  dialect.byte_order_mark = text.starts_with("\xEF\xBB\xBF");
  const std::size_t line_end = text.find('\n');
  dialect.crlf = line_end != std::string_view::npos && line_end > 0 && text[line_end - 1] == '\r';
  return dialect;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string fields_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " campo" : " campos");
}

// The names of the piles seen so far, matched without regard to case, each with the line it
// was first seen on. A name is held as a view of the text where it is written (a quote of a
// quoted name there twice), so that 100,000 names of 256 bytes take some 6 MB beside the
// text that holds them, not 35 MB more.
class names_seen {
 public:
  // The line of an earlier name that matches the field's, if any; else none, and the name is
  // seen from `line` on.
  std::optional<int> earlier(const csv_field& field, int line) {
    const auto [first, inserted] = lines_.emplace(written_name{field.written, field.quoted}, line);
    if (inserted) {
      return std::nullopt;
    }
    return first->second;
  }

 private:
  struct written_name {
    std::string_view written;
    bool quoted;
    // From one character of the name to the next, past the second of a doubled quote.
    std::size_t step(std::size_t at) const { return quoted && written[at] == '"' ? 2U : 1U; }
  };
  static char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  struct folded_hash {
    std::size_t operator()(const written_name& name) const {
      std::size_t hash = 14695981039346656037U;  // FNV-1a, 64 bits
      for (std::size_t at = 0; at < name.written.size(); at += name.step(at)) {
        hash = (hash ^ static_cast<unsigned char>(folded(name.written[at]))) * 1099511628211U;
      }
      return hash;
    }
  };
  struct folded_equal {
    bool operator()(const written_name& a, const written_name& b) const {
      std::size_t i = 0;
      std::size_t j = 0;
      for (; i < a.written.size() && j < b.written.size(); i += a.step(i), j += b.step(j)) {
        if (folded(a.written[i]) != folded(b.written[j])) {
          return false;
        }
      }
      return i >= a.written.size() && j >= b.written.size();
    }
  };

  std::unordered_map<written_name, int, folded_hash, folded_equal> lines_;
};

// The header of a table: its names, and the columns found by name.
class table_header {
 public:
  table_header(const csv_row& row, std::string_view file, problem_list& problems)
      : line_(row.line), file_(file), problems_(problems) {
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t column = 0; column < row.fields.size(); ++column) {
      const std::string& name = row.fields[column].text;
      names_.push_back(name);
      if (name.empty()) {
        continue;  // a spreadsheet's unnamed column, never read
      }
      const auto [first, inserted] = seen.emplace(lowered(name), column);
      if (!inserted) {
        add(problem_kind::repeated_column, static_cast<int>(column) + 1,
            [&, earlier = first->second] {
              return "coluna " + shown(name) + " repetida (ja e a coluna " +
                     std::to_string(earlier + 1) + ")";
            });
      }
    }
  }

  std::optional<std::size_t> find(std::string_view name) const {
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (same_name(names_[column], name)) {
        used_.push_back(column);
        return column;
      }
    }
    return std::nullopt;
  }

  // The column of a name, or a problem naming what it holds and the nearest unused header.
  std::optional<std::size_t> require(std::string_view name, std::string_view meaning) {
    const std::optional<std::size_t> column = find(name);
    if (!column) {
      add(0, "falta a coluna " + shown(name) + " (" + std::string(meaning) + ")" +
                 suggestion(name, unused_names()));
    }
    return column;
  }

  std::vector<std::string_view> unused_names() const {
    std::vector<bool> used(names_.size(), false);
    for (const std::size_t column : used_) {
      used[column] = true;
    }
    std::vector<std::string_view> unused;
    for (std::size_t column = 0; column < names_.size(); ++column) {
      if (!used[column] && !names_[column].empty()) {
        unused.push_back(names_[column]);
      }
    }
    return unused;
  }

  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t column) const { return names_[column]; }
  int line() const { return line_; }

  void add(int column, std::string message) {
    problems_.add(file_, line_, column, std::move(message));
    failed_ = true;
  }
  template <typename Message>
  void add(problem_kind kind, int column, Message&& message) {
    problems_.add(kind, file_, line_, column, std::forward<Message>(message));
    failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  int line_;
  std::string_view file_;
  problem_list& problems_;
  std::vector<std::string> names_;
  mutable std::vector<std::size_t> used_;
  bool failed_ = false;
};

// The cells of one file: numbers read in the file's one decimal mark, found from the first
// number that has one (`,` only in a file separated by `;`, or in quotes).
class cell_reader {
 public:
  cell_reader(std::string_view file, problem_list& problems, char separator)
      : file_(file), problems_(problems), separator_(separator) {}

  csv_dialect dialect() const {
    return {separator_, decimal_ ? *decimal_ : (separator_ == ';' ? ',' : '.')};
  }

  template <typename Message>
  void add(problem_kind kind, const csv_field& field, std::size_t column, Message&& message) {
    problems_.add(kind, file_, field.line, static_cast<int>(column) + 1,
                  std::forward<Message>(message));
  }

  std::optional<float> number(const csv_field& field, std::size_t column, std::string_view what) {
    return real<float>(field, column, what, true);
  }

  // The double nearest to the number written (the limits model's values), held to the
  // magnitude limit when `bounded`.
  std::optional<double> wide(const csv_field& field, std::size_t column, std::string_view what,
                             bool bounded = true) {
    return real<double>(field, column, what, bounded);
  }

  // A name: not empty, on one line.
  std::optional<std::string> name(const csv_field& field, std::size_t column,
                                  std::string_view what) {
    if (field.text.empty()) {
      add(problem_kind::name, field, column, [&] { return "falta o nome " + std::string(what); });
      return std::nullopt;
    }
    if (has_control_character(field.text)) {
      add(problem_kind::name, field, column, [&] {
        return "o nome " + std::string(what) +
               " nao pode ter quebras de linha nem tabulacoes, encontrado " + shown(field.text);
      });
      return std::nullopt;
    }
    return field.text;
  }

 private:
  template <typename Real>
  std::optional<Real> real(const csv_field& field, std::size_t column, std::string_view what,
                           bool bounded) {
    const std::string& text = field.text;
    if (text.empty()) {
      add(problem_kind::missing_value, field, column,
          [&] { return "falta o valor de " + std::string(what); });
      return std::nullopt;
    }
    const bool point = text.find('.') != std::string::npos;
    const bool comma = text.find(',') != std::string::npos;
    if (point && comma) {
      add(problem_kind::number, field, column, [&] {
        return std::string(what) + " deve ser um numero, sem separador de milhar, encontrado " +
               shown(text);
      });
      return std::nullopt;
    }
    if (point || comma) {
      const char mark = point ? '.' : ',';
      if (!decimal_) {
        decimal_ = mark;
        decimal_line_ = field.line;
      } else if (*decimal_ != mark) {
        add(problem_kind::number, field, column, [&] {
          return std::string(what) + " usa " + mark_name(mark) + ", mas o arquivo usa " +
                 mark_name(*decimal_) + " desde a linha " + std::to_string(decimal_line_) +
                 ", encontrado " + shown(text);
        });
        return std::nullopt;
      }
    }
    const char decimal = decimal_ ? *decimal_ : '.';
    const auto reading = [&] {
      if constexpr (std::is_same_v<Real, float>) {
        return read_float(text, decimal);
      } else {
        return read_double(text, decimal);
      }
    }();
    switch (reading.status) {
      case number_status::ok:
        break;
      case number_status::not_finite:
        add(problem_kind::number, field, column, [&] {
          return std::string(what) + " deve ser um numero finito, encontrado " + shown(text);
        });
        return std::nullopt;
      case number_status::out_of_range:
        add(problem_kind::number, field, column, [&] {
          return std::string(what) +
                 (std::is_same_v<Real, float> ? " passa do alcance de um float de 32 bits"
                                              : " passa do alcance de um double de 64 bits") +
                 ", encontrado " + shown(text);
        });
        return std::nullopt;
      case number_status::not_a_number:
        add(problem_kind::number, field, column,
            [&] { return std::string(what) + " deve ser um numero, encontrado " + shown(text); });
        return std::nullopt;
    }
    if (bounded && !(std::fabs(static_cast<double>(reading.value)) <= max_magnitude)) {
      add(problem_kind::number, field, column, [&] {
        return std::string(what) + " deve estar entre -1000000000 e 1000000000, encontrado " +
               shown(text);
      });
      return std::nullopt;
    }
    return reading.value;
  }

  static std::string mark_name(char mark) {
    return mark == '.' ? "ponto decimal" : "virgula decimal";
  }

  std::string_view file_;
  problem_list& problems_;
  char separator_;
  std::optional<char> decimal_;
  int decimal_line_ = 0;
};

// One cell of the limits model's requirements: empty is no value, else a number.
bool read_optional_cell(const csv_row& row, cell_reader& cells, std::optional<std::size_t> column,
                        std::string_view what, std::optional<double>& value) {
  if (!column || row.fields[*column].text.empty()) {
    return true;
  }
  value = cells.wide(row.fields[*column], *column, what);
  return value.has_value();
}

// The limits, target and weight of one parameter of the limits model; false with a problem.
bool read_limits_row(const csv_row& row, cell_reader& cells, std::optional<std::size_t> min_column,
                     std::optional<std::size_t> max_column,
                     std::optional<std::size_t> target_column,
                     std::optional<std::size_t> weight_column, limits_parameter& parameter) {
  bool read = read_optional_cell(row, cells, min_column, "min", parameter.min);
  read = read_optional_cell(row, cells, max_column, "max", parameter.max) && read;
  read = read_optional_cell(row, cells, target_column, "target", parameter.target) && read;
  std::optional<double> weight;
  if (read_optional_cell(row, cells, weight_column, "weight", weight)) {
    if (weight && *weight < 0.0) {
      cells.add(problem_kind::number, row.fields[*weight_column], *weight_column, [&] {
        return "weight deve ser um numero >= 0, encontrado " +
               shown(row.fields[*weight_column].text);
      });
      read = false;
    }
    parameter.weight = weight.value_or(1.0);
  } else {
    read = false;
  }
  if (parameter.min && parameter.max && *parameter.min > *parameter.max) {
    cells.add(problem_kind::min_above_max, row.fields[*min_column], *min_column, [&] {
      return "min " + shown(row.fields[*min_column].text) + " maior que max " +
             shown(row.fields[*max_column].text);
    });
    read = false;
  }
  return read;
}

bool row_has_header_length(const csv_row& row, const table_header& header, std::string_view file,
                           problem_list& problems) {
  if (row.fields.size() == header.size()) {
    return true;
  }
  problems.add(problem_kind::row_length, file, row.line, 0, [&] {
    return "a linha tem " + fields_text(row.fields.size()) + ", o cabecalho (linha " +
           std::to_string(header.line()) + ") tem " + std::to_string(header.size());
  });
  return false;
}

// A table's text, split twice. The first time finds the problems of splitting, the header and
// the count of rows, keeping no row but the header: a table's checks need the count before the
// rows (a table with more rows than its limit is refused for its size, telling none of its
// rows' problems), and a quote left open anywhere leaves no row to tell. The second time hands
// the rows after the header over one at a time, its problems of splitting told already. A
// table is so read in the memory of its widest row and of what it keeps of each row, never in
// that of the whole file split: a field takes some 56 bytes, and a file of 64 MiB of one-byte
// fields would take 1.9 GB.
class table_text {
 public:
  // The text split once, or nothing when it cannot be split; an empty file has no header.
  static std::optional<table_text> split(std::string_view text, std::string_view file,
                                         std::string_view header_hint, problem_list& problems) {
    table_text table(text, file);
    bool header_seen = false;
    const std::optional<char> separator = split_csv(text, file, problems, [&](const csv_row& row) {
      if (header_seen) {
        ++table.row_count_;
      } else {
        table.header_ = row;
        header_seen = true;
      }
    });
    if (!separator) {
      return std::nullopt;
    }
    if (!header_seen) {
      problems.add(file, 0, 0,
                   "o arquivo esta vazio: falta o cabecalho (" + std::string(header_hint) + ")");
      return std::nullopt;
    }
    table.separator_ = *separator;
    return table;
  }

  char separator() const { return separator_; }
  const csv_row& header() const { return header_; }
  std::size_t row_count() const { return row_count_; }  // the rows after the header

  // Hands each row after the header to `take_row`, in the order of the file.
  void for_each_row(const std::function<void(const csv_row&)>& take_row) const {
    problem_list told_already;
    bool header_seen = false;
    split_csv(text_, file_, told_already, [&](const csv_row& row) {
      if (header_seen) {
        take_row(row);
      }
      header_seen = true;
    });
  }

 private:
  table_text(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  std::string_view text_;
  std::string_view file_;
  char separator_ = ',';
  csv_row header_;
  std::size_t row_count_ = 0;
};

}  // namespace

std::optional<requirements_table> read_requirements(std::string_view text, std::string_view file,
                                                    std::optional<file_model> model,
                                                    problem_list& problems) {
  const bool band = model == file_model::band;
  const bool target_model = model == file_model::target;
  const bool limits = model == file_model::limits;
  const std::optional<table_text> csv =
      table_text::split(text, file,
                        band     ? "parameter, unit, min, max, target"
                        : limits ? "parameter, unit, min, max, target, weight"
                                 : "parameter, unit, target",
                        problems);
  if (!csv) {
    return std::nullopt;
  }
  table_header header(csv->header(), file, problems);
  const auto name_column = header.require("parameter", "o nome de cada parametro");
  const auto unit_column = header.require("unit", "a unidade de cada parametro");
  std::optional<std::size_t> min_column;
  std::optional<std::size_t> max_column;
  std::optional<std::size_t> target_column;
  std::optional<std::size_t> weight_column;
  if (limits) {
    min_column = header.find("min");
    max_column = header.find("max");
    target_column = header.find("target");
    weight_column = header.find("weight");
  } else if (band) {
    min_column = header.require("min", "o limite inferior de cada parametro, no modelo band");
    max_column = header.require("max", "o limite superior de cada parametro, no modelo band");
    target_column = header.find("target");
  } else if (target_model) {
    target_column = header.require("target", "a meta de cada parametro, no modelo target");
  }
  if (header.failed()) {
    return std::nullopt;
  }

  cell_reader cells(file, problems, csv->separator());
  requirements_table table;
  std::unordered_map<std::string, int> seen;
  bool failed = false;
  const std::size_t row_count = csv->row_count();
  if (row_count == 0) {
    problems.add(file, 0, 0, "nenhum parametro: a tabela so tem o cabecalho");
    return std::nullopt;
  }
  if (row_count > static_cast<std::size_t>(max_parameters)) {
    problems.add(file, 0, 0,
                 std::to_string(row_count) + " parametros passam do limite de " +
                     std::to_string(max_parameters));
    return std::nullopt;
  }
  csv->for_each_row([&](const csv_row& row) {
    if (!row_has_header_length(row, header, file, problems)) {
      failed = true;
      return;
    }
    requirements_row parameter;
    parameter.line = row.line;
    const auto name = cells.name(row.fields[*name_column], *name_column, "do parametro");
    const auto unit_field = row.fields[*unit_column];
    bool row_failed = !name;
    if (name) {
      const auto [first, inserted] = seen.emplace(lowered(*name), row.line);
      if (!inserted) {
        cells.add(problem_kind::repeated_name, row.fields[*name_column], *name_column,
                  [&, earlier = first->second] {
                    return "parametro " + shown(*name) + " repetido (ja na linha " +
                           std::to_string(earlier) + ")";
                  });
        row_failed = true;
      }
      parameter.parameter.name = *name;
    }
    if (has_control_character(unit_field.text)) {
      cells.add(problem_kind::unit, unit_field, *unit_column,
                "a unidade nao pode ter quebras de linha nem tabulacoes");
      row_failed = true;
    }
    parameter.parameter.unit = unit_field.text;
    if (limits) {
      row_failed = !read_limits_row(row, cells, min_column, max_column, target_column,
                                    weight_column, parameter.limits) ||
                   row_failed;
    } else if (target_column) {
      const csv_field& field = row.fields[*target_column];
      if (!field.text.empty() || target_model) {
        parameter.target = cells.number(field, *target_column, "target");
        row_failed = row_failed || !parameter.target;
      }
    }
    if (band) {
      const auto lower = cells.number(row.fields[*min_column], *min_column, "min");
      const auto upper = cells.number(row.fields[*max_column], *max_column, "max");
      if (lower && upper && *lower > *upper) {
        cells.add(problem_kind::min_above_max, row.fields[*min_column], *min_column, [&] {
          return "min " + shown(row.fields[*min_column].text) + " maior que max " +
                 shown(row.fields[*max_column].text);
        });
        row_failed = true;
      }
      row_failed = row_failed || !lower || !upper;
      parameter.lower = lower.value_or(0.0f);
      parameter.upper = upper.value_or(0.0f);
    }
    failed = failed || row_failed;
    if (name) {
      table.rows.push_back(std::move(parameter));
    }
  });
  table.dialect = with_text_form(cells.dialect(), text);
  table.complete = !failed;
  return table;
}

namespace {

// The columns of the piles table besides the parameters': the name, the stock (one of two
// ways) and the rules.
struct pile_columns {
  std::optional<std::size_t> name;
  std::optional<std::size_t> capacity;
  std::optional<std::size_t> stock;
  std::optional<std::size_t> min_take;
  std::optional<std::size_t> max_take;
  std::optional<std::size_t> cost;
};

constexpr std::array<std::string_view, 6> fixed_pile_columns = {"pile",     "capacity", "stock_t",
                                                                "min_take", "max_take", "cost"};

bool fixed_pile_column(std::string_view name) {
  return std::any_of(fixed_pile_columns.begin(), fixed_pile_columns.end(),
                     [&](std::string_view fixed) { return same_name(name, fixed); });
}

pile_columns find_pile_columns(table_header& header) {
  pile_columns columns;
  columns.name = header.require("pile", "o nome de cada pilha");
  columns.capacity = header.find("capacity");
  columns.stock = header.find("stock_t");
  columns.min_take = header.find("min_take");
  columns.max_take = header.find("max_take");
  columns.cost = header.find("cost");
  if (columns.capacity && columns.stock) {
    header.add(static_cast<int>(*columns.stock) + 1,
               "as colunas \"capacity\" (lotes) e \"stock_t\" (toneladas) dizem o estoque duas "
               "vezes; deixe so uma delas");
  } else if (!columns.capacity && !columns.stock) {
    std::string hint = suggestion("capacity", header.unused_names());
    if (hint.empty()) {
      hint = suggestion("stock_t", header.unused_names());
    }
    header.add(0,
               "falta a coluna \"capacity\" (os lotes de cada pilha) ou \"stock_t\" (as "
               "toneladas de cada pilha)" +
                   hint);
  }
  return columns;
}

// The rules of one pile as read: none where the cell is empty.
struct pile_rules {
  std::optional<std::int64_t> min_take;
  std::optional<std::int64_t> max_take;
  std::optional<double> cost;
};

}  // namespace

std::optional<pile_table> read_piles(std::string_view text, std::string_view file,
                                     const requirements_table& requirements,
                                     std::string_view requirements_file,
                                     const pile_context& context, problem_list& problems) {
  const bool limits = context.model == file_model::limits;
  const std::optional<std::int64_t> lot_mass = context.lot_mass;
  const std::int64_t stock_limit = limits ? max_limits_stock : max_total_stock;
  const std::optional<table_text> csv =
      table_text::split(text, file, "pile, capacity e uma coluna por parametro", problems);
  if (!csv) {
    return std::nullopt;
  }
  table_header header(csv->header(), file, problems);
  const pile_columns columns = find_pile_columns(header);
  std::vector<std::size_t> quality_columns;
  for (const requirements_row& parameter : requirements.rows) {
    const std::string& name = parameter.parameter.name;
    if (fixed_pile_column(name)) {
      header.add(problem_kind::parameter_without_column, 0, [&] {
        return "o parametro " + shown(name) + " (" + std::string(requirements_file) + ":" +
               std::to_string(parameter.line) +
               ") tem o nome de uma coluna fixa desta tabela; de outro nome a ele";
      });
    } else if (const auto column = header.find(name)) {
      quality_columns.push_back(*column);
    } else {
      header.add(problem_kind::parameter_without_column, 0, [&] {
        return "o parametro " + shown(parameter.parameter.name) + " (" +
               std::string(requirements_file) + ":" + std::to_string(parameter.line) +
               ") nao tem coluna aqui" +
               suggestion(parameter.parameter.name, header.unused_names());
      });
    }
  }
  if (header.failed()) {
    return std::nullopt;
  }

  const std::size_t row_count = csv->row_count();
  if (row_count == 0) {
    problems.add(file, 0, 0, "nenhuma pilha: a tabela so tem o cabecalho");
    return std::nullopt;
  }
  if (row_count > static_cast<std::size_t>(max_piles)) {
    problems.add(
        file, 0, 0,
        std::to_string(row_count) + " pilhas passam do limite de " + std::to_string(max_piles));
    return std::nullopt;
  }

  // The rules of a row, each checked; a rule of the limits model alone is refused in the
  // others (max_take there only caps the capacity).
  const auto read_rules = [&](const csv_row& row, cell_reader& cells, pile_rules& rules) {
    bool read = true;
    const auto take = [&](std::optional<std::size_t> column, std::string_view what,
                          std::optional<std::int64_t>& value) {
      if (!column || row.fields[*column].text.empty()) {
        return;
      }
      const csv_field& field = row.fields[*column];
      if (!limits && what == "min_take") {
        cells.add(problem_kind::pile_rule, field, *column,
                  "min_take precisa do modelo \"limits\" (model = \"limits\")");
        read = false;
        return;
      }
      const integer_reading lots = read_integer(field.text);
      if (lots.status != number_status::ok || lots.value < 0) {
        cells.add(problem_kind::pile_rule, field, *column, [&] {
          return std::string(what) + " deve ser um inteiro >= 0 (lotes), encontrado " +
                 shown(field.text);
        });
        read = false;
        return;
      }
      value = lots.value;
    };
    take(columns.min_take, "min_take", rules.min_take);
    take(columns.max_take, "max_take", rules.max_take);
    if (columns.cost && !row.fields[*columns.cost].text.empty()) {
      if (!limits) {
        cells.add(problem_kind::pile_rule, row.fields[*columns.cost], *columns.cost,
                  "cost precisa do modelo \"limits\" (model = \"limits\")");
        read = false;
      } else {
        rules.cost = cells.wide(row.fields[*columns.cost], *columns.cost, "cost");
        read = read && rules.cost.has_value();
      }
    }
    return read;
  };

  // The whole lots of a row's stock, from `capacity` or from `stock_t` (rounded down, the
  // tonnes left out into `left`), or none with a problem.
  const auto read_stock = [&](const csv_row& row, cell_reader& cells,
                              double& left) -> std::optional<std::int64_t> {
    if (columns.capacity) {
      const csv_field& field = row.fields[*columns.capacity];
      const integer_reading capacity = read_integer(field.text);
      const std::int64_t most_lots = limits ? std::numeric_limits<std::int64_t>::max()
                                            : std::numeric_limits<std::int32_t>::max();
      if (capacity.status != number_status::ok || capacity.value < 0 ||
          capacity.value > most_lots) {
        cells.add(problem_kind::capacity, field, *columns.capacity, [&] {
          return "capacity deve ser um inteiro >= 0 (lotes), encontrado " + shown(field.text) +
                 capacity_hint(field.text);
        });
        return std::nullopt;
      }
      return capacity.value;
    }
    const csv_field& field = row.fields[*columns.stock];
    const std::optional<double> stock = cells.wide(field, *columns.stock, "stock_t", false);
    if (!stock) {
      return std::nullopt;
    }
    if (!(*stock >= 0.0 && *stock <= static_cast<double>(max_limits_stock))) {
      cells.add(problem_kind::capacity, field, *columns.stock, [&] {
        return "stock_t deve ser um numero de toneladas de 0 a " +
               std::to_string(max_limits_stock) + ", encontrado " + shown(field.text);
      });
      return std::nullopt;
    }
    if (!lot_mass) {
      return 0;  // the lot mass has its own problem
    }
    // Rounded down in double, then set right by exact integer steps: lots x lot_mass is an
    // integer below 2^53, so each comparison with the stock is exact.
    auto lots = static_cast<std::int64_t>(std::floor(*stock / static_cast<double>(*lot_mass)));
    while (lots > 0 && static_cast<double>(lots * *lot_mass) > *stock) {
      --lots;
    }
    while (static_cast<double>((lots + 1) * *lot_mass) <= *stock) {
      ++lots;
    }
    left = *stock - static_cast<double>(lots * *lot_mass);
    return lots;
  };

  // The rows are read twice: checked first, keeping of them only the names seen, then kept,
  // in a table without problems. A table refused at its last row would otherwise have held
  // every row before it, and a quality takes 4 bytes of memory for 2 of text (a digit and its
  // separator): twice the file. The problems are those of the check; the second reading,
  // of the same text, finds none.
  const auto read_rows = [&](problem_list& told, pile_table* kept) -> std::optional<csv_dialect> {
    cell_reader cells(file, told, csv->separator());
    if (kept) {
      kept->names.reserve(row_count);
      kept->lines.reserve(row_count);
      kept->capacity.reserve(row_count);
      if (limits) {
        kept->wide_quality.reserve(row_count * quality_columns.size());
      } else {
        kept->quality.reserve(row_count * quality_columns.size());
      }
    }
    names_seen seen;
    bool failed = false;
    // In the limits model held at most one past the limit, so that it cannot overflow.
    std::int64_t total_stock = 0;
    csv->for_each_row([&](const csv_row& row) {
      if (!row_has_header_length(row, header, file, told)) {
        failed = true;
        return;
      }
      bool row_failed = false;
      const csv_field& name_field = row.fields[*columns.name];
      const auto name = cells.name(name_field, *columns.name, "da pilha");
      if (name) {
        if (const std::optional<int> earlier = seen.earlier(name_field, row.line)) {
          cells.add(problem_kind::repeated_name, name_field, *columns.name,
                    [&, earlier = *earlier] {
                      return "pilha " + shown(*name) + " repetida (ja na linha " +
                             std::to_string(earlier) + ")";
                    });
          row_failed = true;
        }
      }
      row_failed = row_failed || !name;

      double left = 0.0;
      const std::optional<std::int64_t> whole_lots = read_stock(row, cells, left);
      pile_rules rules;
      const bool rules_read = read_rules(row, cells, rules);
      row_failed = row_failed || !whole_lots || !rules_read;
      std::int64_t lots = whole_lots.value_or(0);
      if (!limits && rules.max_take) {
        lots = std::min(lots, *rules.max_take);
      }
      const std::size_t stock_column = columns.capacity ? *columns.capacity : *columns.stock;
      const csv_field& stock_field = row.fields[stock_column];
      if (whole_lots && lot_mass && lots > stock_limit / *lot_mass) {
        cells.add(problem_kind::capacity, stock_field, stock_column, [&] {
          if (limits) {
            return "a pilha guarda mais de " + std::to_string(stock_limit) +
                   " t, o limite do estoque do modelo limits, encontrado " +
                   shown(stock_field.text);
          }
          return "a pilha guarda " + std::to_string(lots * *lot_mass) +
                 (columns.capacity ? " t (capacity x lot_mass)" : " t em lotes inteiros") +
                 ", acima do limite de " + std::to_string(stock_limit) + " t" +
                 (columns.capacity ? std::string(in_tonnes) : std::string());
        });
        row_failed = true;
      } else if (whole_lots && lot_mass) {
        total_stock += lots * *lot_mass;
        if (limits) {
          total_stock = std::min(total_stock, stock_limit + 1);
        }
      }

      for (std::size_t k = 0; k < quality_columns.size(); ++k) {
        const std::size_t column = quality_columns[k];
        const csv_field& field = row.fields[column];
        if (limits) {
          const auto quality = cells.wide(field, column, header.name(column));
          if (quality && context.moisture && k == *context.moisture &&
              !(*quality >= 0.0 && *quality < 100.0)) {
            cells.add(problem_kind::number, field, column, [&] {
              return "a umidade " + header.name(column) +
                     " deve estar de 0 a 100 (exclusive), em % da massa umida, encontrado " +
                     shown(field.text);
            });
            row_failed = true;
          }
          row_failed = row_failed || !quality;
          if (kept) {
            kept->wide_quality.push_back(quality.value_or(0.0));
          }
        } else {
          const auto quality = cells.number(field, column, header.name(column));
          row_failed = row_failed || !quality;
          if (kept) {
            kept->quality.push_back(quality.value_or(0.0f));
          }
        }
      }
      failed = failed || row_failed;
      if (kept) {
        kept->names.push_back(name.value_or(""));
        kept->lines.push_back(row.line);
        kept->capacity.push_back(lots);
        if (columns.stock) {
          kept->stock_left_t.push_back(left);
        }
        if (limits) {
          kept->min_take.push_back(rules.min_take.value_or(0));
          kept->max_take.push_back(std::min(rules.max_take.value_or(lots), lots));
          kept->cost.push_back(rules.cost.value_or(0.0));
        }
      }
    });
    if (total_stock > stock_limit) {
      if (limits) {
        told.add(file, 0, 0,
                 "o estoque total passa do limite de " + std::to_string(stock_limit) +
                     " t do modelo limits (a soma dos lotes x lot_mass)");
      } else {
        told.add(file, 0, 0,
                 "o estoque total, " + std::to_string(total_stock) +
                     (columns.capacity ? " t (a soma das capacidades x lot_mass)"
                                       : " t (a soma dos lotes inteiros x lot_mass)") +
                     ", passa do limite de " + std::to_string(stock_limit) + " t");
      }
      failed = true;
    }
    if (failed) {
      return std::nullopt;
    }
    return cells.dialect();
  };
  if (!read_rows(problems, nullptr)) {
    return std::nullopt;
  }
  pile_table table;
  problem_list none;
  table.dialect = with_text_form(*read_rows(none, &table), text);
  return table;
}

}  // namespace tolvane::loading
