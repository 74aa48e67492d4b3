#include "loader/toml_screen.hpp"

#include <vector>

#include "loader/instance_file.hpp"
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
        continue;
      }
      if (auto problem = nesting(c)) {
        return problem;
      }
      if ((c == '"' || c == '\'') && !opens_string()) {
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

  // --- Nesting -----------------------------------------------------------------------------
  // The depth of a value is the number of keys and lists on the way to it from the top: a
  // header's keys (and one more for the element of a [[list]]), then the parts of a dotted
  // key, and inside its value one more per list, with the keys of every inline table in it.
  // The depths are followed as the reader meets them, and counted on the safe side where the
  // text is no TOML (a bracket not closed opens a list as far as this count goes).

  enum class place { key, header, value, after_header };
  struct frame {
    bool list = false;  // else an inline table
    int depth = 0;      // of a list's elements; of the table an inline table is
  };

  std::optional<screened_character> too_deep() const {
    return found("mais de " + std::to_string(max_plan_nesting) +
                 " niveis de aninhamento (chaves com pontos, tabelas e listas umas dentro das "
                 "outras); as chaves deste arquivo usam 2");
  }

  void start_key(int depth) {
    place_ = place::key;
    key_depth_ = depth;
    key_base_ = depth;
    part_open_ = false;
  }

  void start_line() {
    start_key(header_depth_);
    list_header_ = false;
  }

  // After a list or an inline table closes: back in the value that holds it.
  void close_frame() {
    frames_.pop_back();
    place_ = place::value;
    value_depth_ = frames_.empty() ? 0 : frames_.back().depth;
  }

  // A character outside strings and comments, or the quote that opens a string.
  std::optional<screened_character> nesting(char c) {
    if (c == '\n') {
      if (frames_.empty()) {
        start_line();
      }
      return std::nullopt;
    }
    switch (place_) {
      case place::key:
      case place::header:
        return nesting_in_key(c);
      case place::value:
        return nesting_in_value(c);
      case place::after_header:
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<screened_character> nesting_in_key(char c) {
    if (is_blank(c) || c == '\r') {
      return std::nullopt;
    }
    if (c == '.') {
      part_open_ = false;
      return std::nullopt;
    }
    if (place_ == place::header) {
      if (c == '[' && key_depth_ == 0 && !part_open_ && !list_header_) {
        list_header_ = true;
        return std::nullopt;
      }
      if (c == ']') {
        header_depth_ = key_depth_ + (list_header_ ? 1 : 0);
        place_ = place::after_header;
        return header_depth_ > max_plan_nesting ? too_deep() : std::nullopt;
      }
    } else if (c == '=') {
      place_ = place::value;
      value_depth_ = key_depth_;
      return std::nullopt;
    } else if (c == '[' && frames_.empty() && key_depth_ == key_base_ && !part_open_) {
      place_ = place::header;
      key_depth_ = 0;
      return std::nullopt;
    } else if (c == '}' && !frames_.empty() && !frames_.back().list) {
      close_frame();
      return std::nullopt;
    }
    if (!part_open_) {
      part_open_ = true;
      if (++key_depth_ > max_plan_nesting) {
        return too_deep();
      }
    }
    return std::nullopt;
  }

  std::optional<screened_character> nesting_in_value(char c) {
    switch (c) {
      case '[':
        if (value_depth_ + 1 > max_plan_nesting ||
            frames_.size() >= static_cast<std::size_t>(max_plan_nesting)) {
          return too_deep();
        }
        frames_.push_back({true, value_depth_ + 1});
        value_depth_ += 1;
        break;
      case '{':
        // In TOML an inline table is the value of a key, which has a level of its own; here
        // it takes one too, should the text not be TOML.
        if (frames_.size() >= static_cast<std::size_t>(max_plan_nesting)) {
          return too_deep();
        }
        frames_.push_back({false, value_depth_});
        start_key(value_depth_);
        break;
      case ']':
        if (!frames_.empty() && frames_.back().list) {
          close_frame();
        }
        break;
      case '}':
        if (!frames_.empty() && !frames_.back().list) {
          close_frame();
        }
        break;
      case ',':
        if (!frames_.empty() && frames_.back().list) {
          value_depth_ = frames_.back().depth;
        } else if (!frames_.empty()) {
          start_key(frames_.back().depth);
        }
        break;
      default:
        break;
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
  place place_ = place::key;
  int header_depth_ = 0;
  int key_base_ = 0;
  int key_depth_ = 0;
  int value_depth_ = 0;
  bool part_open_ = false;
  bool list_header_ = false;
  std::vector<frame> frames_;  // the lists and inline tables open, at most max_plan_nesting
};

}  // namespace

std::optional<screened_character> unsafe_for_toml_reader(std::string_view text) {
  return screen(text).run();
}

std::string plain_non_ascii(std::string_view text) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  constexpr std::string_view safe_letter = "\xD4\x80";  // U+0500
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  if (text.starts_with(byte_order_mark)) {
    out += byte_order_mark;
    at = byte_order_mark.size();
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80U) {
      out += text[at];
    } else if ((byte & 0xc0U) == 0xc0U) {
      out += safe_letter;  // the lead byte of a sequence; its continuation bytes are dropped
    }
  }
  return out;
}

}  // namespace tolvane::loading
