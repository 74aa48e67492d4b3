// Reading a menu answer: one white-space separated decimal integer, as "%d" reads it.
#pragma once

#include <cstdint>
#include <istream>

namespace tolvane {

// `unreadable`: a read failed (the stream went bad) before the answer was whole, so no
// answer was given, not even the digits read before it.
enum class answer_kind { integer, not_integer, end_of_input, unreadable };

struct answer {
  answer_kind kind;
  // For an integer: its value, clamped to just outside the 32-bit range when it lies
  // beyond it, so that it still counts as out of range.
  std::int64_t value;
};

// Skips white space, then reads an optional sign and the digits that follow. Reads nothing
// past the first character that cannot belong to the number, and leaves that character in
// the stream.
answer read_answer(std::istream& in);

// Discards what is left of the current input line, its line break included.
void discard_line(std::istream& in);

}  // namespace tolvane
