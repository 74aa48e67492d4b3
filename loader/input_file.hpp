// The instance's files read within their limits: regular files alone, opened so that none can
// block (a FIFO without a writer, a terminal), and read up to their limit and not a byte past
// it; texts given in memory held to the same limits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "loader/instance_file.hpp"
#include "loader/problems.hpp"

namespace tolvane::loading {

// What a file may hold: its bytes, and the bytes of one line (those between two line breaks,
// `\n`, `\r` or both), with the words that name its limit in a message.
struct text_limits {
  std::size_t file_bytes = 0;
  std::size_t line_bytes = 0;
  std::string_view file_limit_name;
};

inline constexpr text_limits plan_limits{max_plan_file_bytes,
                                         std::numeric_limits<std::size_t>::max(),
                                         "de um arquivo TOML de instancia"};
inline constexpr text_limits piles_limits{max_piles_file_bytes, max_line_bytes,
                                          "de uma tabela de pilhas"};
inline constexpr text_limits requirements_limits{max_requirements_file_bytes, max_line_bytes,
                                                 "de uma tabela de requisitos"};

// Follows a text given piece by piece, and stops at the first byte past a limit.
class limit_watch {
 public:
  explicit limit_watch(const text_limits& limits) : limits_(limits) {}

  // Takes the next piece; false from the byte that passes a limit on (the rest of the piece
  // is not looked at).
  bool take(std::string_view piece);
  // The file's size told before its first byte is read (a regular file's); false when beyond.
  bool take_size(std::size_t bytes);
  // The problem of the limit passed, under `file`.
  void report(std::string_view file, problem_list& problems) const;

 private:
  text_limits limits_;
  std::size_t bytes_ = 0;
  std::size_t line_length_ = 0;
  int line_ = 1;
  char last_ = '\0';
  bool file_passed_ = false;
  bool line_passed_ = false;
};

// The whole file, or nothing and the problem that says why: unreadable (missing, not a regular
// file, refused by the system: load_failure::unreadable_file) or beyond its limits (unusable
// data, named with the limit, and the line where a line passed it).
std::optional<std::string> read_input_file(const std::filesystem::path& path,
                                           const text_limits& limits, problem_list& problems);

// Whether a text in memory lies within the limits; the problem goes to `problems` if not.
bool within_limits(std::string_view text, std::string_view file, const text_limits& limits,
                   problem_list& problems);

}  // namespace tolvane::loading
