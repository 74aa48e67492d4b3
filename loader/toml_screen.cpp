#include "loader/toml_screen.hpp"

#include "loader/text.hpp"

namespace tolvane::loading {
namespace {

// Walks the text as TOML's lexical rules part it into strings, comments and the rest,
// counting lines and characters.
class screen {
 public:
  explicit screen(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) {
      at_ = 3;
    }
  }

  std::optional<screened_character> run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (is_non_ascii(c)) {
        return found("caractere " + shown(character()) +
                     " fora de um texto entre aspas ou de um comentario");
      }
      if (c == '#') {
        skip_to_line_end();
      } else if ((c == '"' || c == '\'') && !opens_string()) {
        advance();  // part of a bare word, which the reader refuses; so is what follows it
      } else if (starts("\"\"\"")) {
        if (auto problem = multi_line_basic()) {
          return problem;
        }
      } else if (starts("'''")) {
        skip_past("'''", false);
      } else if (c == '"') {
        single_line('"', true);
      } else if (c == '\'') {
        single_line('\'', false);
      } else {
        advance();
      }
    }
    return std::nullopt;
  }

 private:
  static bool is_non_ascii(char c) { return (static_cast<unsigned char>(c) & 0x80U) != 0; }
  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  static bool is_line_break(char c) { return c == '\n' || c == '\r'; }

  bool starts(std::string_view mark) const { return text_.substr(at_).starts_with(mark); }

  // Whether a quote here opens a string, as in TOML it does only where a key or a value
  // begins: first on a line, after a blank, or after one of = [ { , . (a quote anywhere else
  // is a slip the reader refuses, but first it reads on as if within a bare word).
  bool opens_string() const {
    if (at_ == 0 || (at_ == 3 && text_.starts_with("\xEF\xBB\xBF"))) {
      return true;
    }
    const char before = text_[at_ - 1];
    return before == ' ' || before == '\t' || before == '\n' || before == '\r' || before == '=' ||
           before == '[' || before == '{' || before == ',' || before == '.';
  }

  std::string_view character() const {
    std::size_t end = at_ + 1;
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xc0U) == 0x80U) {
      ++end;
    }
    return text_.substr(at_, end - at_);
  }

  // One character forward, counting lines and columns.
  void advance() {
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    at_ += character().size();
  }

  std::optional<screened_character> found(std::string message) const {
    return screened_character{line_, column_, std::move(message)};
  }

  void skip_to_line_end() {
    while (at_ < text_.size() && text_[at_] != '\n') {
      advance();
    }
  }

  // A one-line string: ends at its quote or at the line's end (where the reader stops).
  void single_line(char quote, bool escapes) {
    advance();
    while (at_ < text_.size() && text_[at_] != '\n') {
      const char c = text_[at_];
      advance();
      if (c == quote) {
        return;
      }
      if (escapes && c == '\\' && at_ < text_.size() && text_[at_] != '\n') {
        advance();
      }
    }
  }

  // Past the closing mark and up to two more quotes, which belong to the string.
  void skip_past(std::string_view mark, bool escapes) {
    for (std::size_t k = 0; k < mark.size(); ++k) {
      advance();
    }
    while (at_ < text_.size() && !starts(mark)) {
      if (escapes && text_[at_] == '\\') {
        advance();
        if (at_ >= text_.size()) {
          return;
        }
      }
      advance();
    }
    for (std::size_t k = 0; k < mark.size() + 2 && at_ < text_.size() && text_[at_] == mark[0];
         ++k) {
      advance();
    }
  }

  std::optional<screened_character> multi_line_basic() {
    for (int k = 0; k < 3; ++k) {
      advance();
    }
    while (at_ < text_.size() && !starts("\"\"\"")) {
      if (text_[at_] == '\\') {
        advance();
        bool line_ended = false;
        if (auto problem = after_backslash(line_ended)) {
          return problem;
        }
        if (!line_ended && at_ < text_.size()) {
          advance();  // the escaped character
        }
        continue;
      }
      advance();
    }
    for (int k = 0; k < 5 && at_ < text_.size() && text_[at_] == '"'; ++k) {
      advance();
    }
    return std::nullopt;
  }

  // After a backslash, the reader asks of every blank that follows whether it is blank, and of
  // the first other character too; when that is a line break (the backslash ends the line, and
  // escapes every blank and line break after it), the same of the first character after them.
  std::optional<screened_character> after_backslash(bool& line_ended) {
    while (at_ < text_.size() && is_blank(text_[at_])) {
      advance();
    }
    line_ended = at_ < text_.size() && is_line_break(text_[at_]);
    while (line_ended && at_ < text_.size() &&
           (is_blank(text_[at_]) || is_line_break(text_[at_]))) {
      advance();
    }
    if (at_ < text_.size() && is_non_ascii(text_[at_])) {
      return found("caractere " + shown(character()) +
                   " logo depois de uma barra invertida num texto entre tres aspas (escreva-o "
                   "depois de um caractere ASCII)");
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
};

}  // namespace

std::optional<screened_character> unsafe_for_toml_reader(std::string_view text) {
  return screen(text).run();
}

}  // namespace tolvane::loading
