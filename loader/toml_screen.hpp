// A screen before the TOML reader. toml++ 3.3 (Debian 12) reaches an unreachable point, which
// is undefined behaviour, when it asks whether a non-ASCII character is blank: for such a
// character outside strings and comments (where TOML allows none anyway), and for one that
// follows a backslash inside a multi-line basic string (after blanks, or after the line
// breaks and blanks a backslash ending its line escapes). A text with either is
// refused here, at the character, and never reaches it.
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

// The first character the TOML reader must not see, or none. The text must be valid UTF-8
// (a byte order mark first is allowed).
std::optional<screened_character> unsafe_for_toml_reader(std::string_view text);

}  // namespace tolvane::loading
