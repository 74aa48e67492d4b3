/*
 * Turns text from the input into a float, a double or a 64-bit integer, and reports bad text by a
 * status instead of throwing. Both real types share read_real, which settles special names and the
 * written form before std::from_chars sees the text; integers go to it almost directly. The value
 * is 0 whenever the status is not ok, so callers must look at the status first.
 */
#include "loader/numbers.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "loader/text.hpp"

namespace tolvane::loading {
namespace {

// Defined for negative char values too, which bytes outside ASCII may have; std::isdigit is not.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the text is a plain decimal: sign, digits and one mark, exponent. from_chars also
// takes "inf", "nan" and hexadecimal forms, which a file of grades never means; they are told
// apart first.
bool is_plain_decimal(std::string_view text, char decimal) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    ++at;
  }
  bool digits = false;
  while (at < text.size() && is_digit(text[at])) {
    ++at;
    digits = true;
  }
  if (at < text.size() && text[at] == decimal) {
    ++at;
    while (at < text.size() && is_digit(text[at])) {
      ++at;
      digits = true;
    }
  }
  // One digit on either side of the mark is enough: "5." and ".5" pass, "." does not.
  if (!digits) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    bool exponent_digits = false;
    while (at < text.size() && is_digit(text[at])) {
      ++at;
      exponent_digits = true;
    }
    if (!exponent_digits) {
      return false;
    }
  }
  // Anything left over refuses the text: with `,` as the mark, "1.5" stops at the point.
  return at == text.size();
}

bool names_infinity_or_nan(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    text.remove_prefix(1);
  }
  return same_name(text, "inf") || same_name(text, "infinity") || same_name(text, "nan");
}

// The decimal to the nearest Real, in one rounding.
template <typename Real>
std::pair<number_status, Real> read_real(std::string_view text, char decimal) {
  if (names_infinity_or_nan(text)) {
    return {number_status::not_finite, Real{0}};
  }
  if (!is_plain_decimal(text, decimal)) {
    return {number_status::not_a_number, Real{0}};
  }
  // from_chars takes neither a leading `+` nor a decimal comma, so "+1,5" becomes "1.5". front()
  // needs no check for empty text, because is_plain_decimal demands a digit.
  std::string digits(text.front() == '+' ? text.substr(1) : text);
  for (char& c : digits) {
    if (c == decimal) {
      c = '.';
    }
  }
  Real value{0};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // 1e39 ends here as a float, but is read as a double.
  if (error == std::errc::result_out_of_range) {
    return {number_status::out_of_range, Real{0}};
  }
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return {number_status::not_a_number, Real{0}};
  }
  return {number_status::ok, value};
}

}  // namespace

float_reading read_float(std::string_view text, char decimal) {
  const auto [status, value] = read_real<float>(text, decimal);
  return {status, value};
}

double_reading read_double(std::string_view text, char decimal) {
  const auto [status, value] = read_real<double>(text, decimal);
  return {status, value};
}

integer_reading read_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would lose its plus and be read as -5.
    if (!text.empty() && text.front() == '-') {
      return {number_status::not_a_number, 0};
    }
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    return {number_status::out_of_range, 0};
  }
  // A stop before the end refuses texts such as "5.0" and "5 t".
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return {number_status::not_a_number, 0};
  }
  return {number_status::ok, value};
}

}  // namespace tolvane::loading
