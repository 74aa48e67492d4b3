#include "console/menu_answer.hpp"

#include <limits>

namespace tolvane {
namespace {

constexpr std::int64_t beyond_int32 = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

answer read_answer(std::istream& in) {
  using traits = std::istream::traits_type;
  // Every character is looked at with peek: where it finds none, in.bad() tells a failed
  // read from the end of the input.
  int c = in.peek();
  while (c != traits::eof() && is_space(c)) {
    in.get();
    c = in.peek();
  }
  if (c == traits::eof()) {
    return {in.bad() ? answer_kind::unreadable : answer_kind::end_of_input, 0};
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.get();
    c = in.peek();
  }
  if (!is_digit(c)) {
    return {in.bad() ? answer_kind::unreadable : answer_kind::not_integer, 0};
  }
  std::int64_t magnitude = 0;
  while (is_digit(c)) {
    in.get();
    if (magnitude < beyond_int32) {
      magnitude = magnitude * 10 + (c - '0');
    }
    c = in.peek();
  }
  if (in.bad()) {
    // More digits may have followed: "1" then a failed read is no answer 1.
    return {answer_kind::unreadable, 0};
  }
  magnitude = magnitude > beyond_int32 ? beyond_int32 : magnitude;
  return {answer_kind::integer, negative ? -magnitude : magnitude};
}

void discard_line(std::istream& in) {
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

}  // namespace tolvane
