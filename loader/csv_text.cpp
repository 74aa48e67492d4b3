#include "loader/csv_text.hpp"

#include <algorithm>

#include "loader/text.hpp"

namespace tolvane::loading {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

// The line of a byte offset.
int line_of(std::string_view text, std::size_t offset) {
  int line = 1;
  for (std::size_t at = 0; at < offset; ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// `;` when the first line that is not blank holds one outside quotes, else `,`.
char separator_of(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (is_line_end(text[at]) || text[at] == ' ' || text[at] == '\t')) {
    ++at;
  }
  bool in_quotes = false;
  bool comma = false;
  bool tab = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && is_line_end(c)) {
      break;
    } else if (!in_quotes && c == ';') {
      return ';';
    } else if (!in_quotes) {
      comma = comma || c == ',';
      tab = tab || c == '\t';
    }
  }
  // A spreadsheet's "text (tab delimited)" export: tabs between the names and no comma.
  return tab && !comma ? '\t' : ',';
}

class splitter {
 public:
  splitter(std::string_view text, std::string_view file, problem_list& problems, char separator)
      : text_(text), file_(file), problems_(problems), separator_(separator) {}

  // False when a quote is left open: nothing after it can be told apart.
  bool split(const std::function<void(const csv_row&)>& take_row) {
    csv_row row;
    while (at_ < text_.size()) {
      row.line = line_;
      row.fields.clear();
      bool row_ends = false;
      while (!row_ends) {
        csv_field field{"", line_, false, {}};
        const int number = static_cast<int>(row.fields.size()) + 1;
        if (!read_field(field, number)) {
          return false;
        }
        row.fields.push_back(std::move(field));
        if (at_separator()) {
          ++at_;
        } else {
          row_ends = true;
          skip_line_end();
        }
      }
      const bool blank = std::all_of(row.fields.begin(), row.fields.end(),
                                     [](const csv_field& field) { return field.text.empty(); });
      if (!blank) {
        take_row(row);
      }
    }
    return true;
  }

 private:
  bool at_separator() const { return at_ < text_.size() && text_[at_] == separator_; }
  bool at_field_end() const {
    return at_ >= text_.size() || is_line_end(text_[at_]) || at_separator();
  }

  // Past the line end at at_, if any: "\r\n", "\n" or a lone "\r".
  void skip_line_end() {
    if (at_ >= text_.size()) {
      return;
    }
    if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') {
      ++at_;
    }
    ++at_;
    ++line_;
  }

  // Spaces and tabs, but for a tab that separates the fields.
  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || (text_[at_] == '\t' && separator_ != '\t'))) {
      ++at_;
    }
  }

  // The field at at_, as written from one separator to the next: within its limit, or a problem
  // of its own, the field keeping no more than its limit's worth of text (cut after a whole
  // character), so that no check after it works on more.
  bool read_field(csv_field& field, int number) {
    const std::size_t written_from = at_;
    const int line = line_;
    if (!read_field_text(field, number)) {
      return false;
    }
    if (at_ - written_from > max_field_bytes) {
      problems_.add(problem_kind::long_field, file_, line, number, [] {
        return "o campo passa de " + std::to_string(max_field_bytes) +
               " bytes, o limite de um campo";
      });
      std::string& out = field.text;
      if (out.size() > max_field_bytes) {
        std::size_t cut = max_field_bytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0U) == 0x80U) {
          --cut;
        }
        out.resize(cut);
        std::size_t written = 0;
        for (std::size_t kept = 0; kept < cut; ++kept) {
          written += field.quoted && field.written[written] == '"' ? 2U : 1U;
        }
        field.written = field.written.substr(0, written);
      }
    }
    return true;
  }

  bool read_field_text(csv_field& field, int number) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == '"') {
      return read_quoted(field, number);
    }
    const std::size_t start = at_;
    bool quote_seen = false;
    while (!at_field_end()) {
      if (text_[at_] == '"' && !quote_seen) {
        quote_seen = true;
        problem(number,
                "aspas dentro de um campo sem aspas (um campo com aspas comeca e termina "
                "com elas, e aspas dentro dele sao dobradas)");
      }
      ++at_;
    }
    field.written = trimmed(text_.substr(start, at_ - start));
    field.text = field.written;
    return true;
  }

  bool read_quoted(csv_field& field, int number) {
    std::string& out = field.text;
    const int opening_line = line_;
    ++at_;
    const std::size_t inside = at_;
    field.quoted = true;
    for (;;) {
      if (at_ >= text_.size()) {
        problems_.add(file_, opening_line, number, "as aspas que abrem este campo nunca se fecham");
        return false;
      }
      const char c = text_[at_];
      if (c == '"') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          out += '"';
          at_ += 2;
          continue;
        }
        // No quote is blank, so the blanks trimmed from the text are those written.
        field.written = trimmed(text_.substr(inside, at_ - inside));
        ++at_;
        break;
      }
      if (c == '\n' || (c == '\r' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '\n'))) {
        ++line_;
      }
      out += c;
      ++at_;
    }
    skip_blanks();
    if (!at_field_end()) {
      problem(number, "texto depois das aspas que fecham o campo");
      while (!at_field_end()) {
        ++at_;
      }
    }
    out = std::string(trimmed(out));
    return true;
  }

  // A quote out of place.
  void problem(int number, std::string_view message) {
    problems_.add(problem_kind::misplaced_quote, file_, line_, number, message);
  }

  std::string_view text_;
  std::string_view file_;
  problem_list& problems_;
  char separator_;
  std::size_t at_ = 0;
  int line_ = 1;
};

}  // namespace

std::optional<char> split_csv(std::string_view text, std::string_view file, problem_list& problems,
                              const std::function<void(const csv_row&)>& take_row) {
  if (text.starts_with(byte_order_mark)) {
    text.remove_prefix(byte_order_mark.size());
  }
  if (const std::optional<std::size_t> invalid = invalid_utf8_at(text)) {
    problems.add(file, line_of(text, *invalid), 0,
                 "o texto nao e UTF-8 (salve o arquivo como CSV UTF-8)");
    return std::nullopt;
  }
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
    problems.add(file, line_of(text, zero), 0,
                 "o texto tem bytes nulos, como um texto UTF-16 (salve o arquivo como CSV UTF-8)");
    return std::nullopt;
  }
  const char separator = separator_of(text);
  splitter split(text, file, problems, separator);
  if (!split.split(take_row)) {
    return std::nullopt;
  }
  return separator;
}

}  // namespace tolvane::loading
