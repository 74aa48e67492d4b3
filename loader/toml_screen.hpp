// Guards before the TOML reader. toml++ 3.3 (Debian 12) reaches an unreachable point, which is
// undefined behaviour, when it asks whether a non-ASCII character is blank: it asks of such a
// character outside strings and comments (where TOML allows none anyway), also while it reads
// past a slip to report it, and of one that follows a backslash inside a multi-line basic
// string (after blanks, or after the line breaks and blanks a backslash ending its line
// escapes). Three guards keep every such question from it:
// 1. unsafe_for_toml_reader refuses, with a clear message, a non-ASCII character outside
//    strings and comments as TOML's lexical rules part them, and one after such a backslash;
// 2. the text is then first read with every non-ASCII character as one the reader answers
//    safely (plain_non_ascii), which keeps its lines, columns and grammar: any slip the first
//    guard let through is then found here, by the reader itself, at its place;
// 3. only a text so read without a slip, whose non-ASCII characters all lie in strings and
//    comments, is read as written; there the reader asks its question only after a backslash,
//    which the first guard has refused.
// The reader also recurses once per level of nesting (dotted keys, [a.b] and [[a.b]] headers,
// inline tables and lists), and runs out of stack at some 31,000 levels: the first guard
// refuses, with its place, the first level past max_plan_nesting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::loading {

struct screened_character {
  int line = 0;
  int column = 0;  // in characters, as the TOML reader counts them
  std::string message;
};

// The first character the TOML reader must not see (a non-ASCII one where it must not see it,
// or the first past the nesting limit), or none. The text must be valid UTF-8
// (a byte order mark first is allowed).
std::optional<screened_character> unsafe_for_toml_reader(std::string_view text);

// The text with every non-ASCII character after a leading byte order mark written as U+0500,
// a letter of which the reader asks nothing it cannot answer: the same characters on the same
// lines. The text must be valid UTF-8.
std::string plain_non_ascii(std::string_view text);

}  // namespace tolvane::loading
