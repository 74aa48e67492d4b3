// Numbers as the files write them, read to the values the model holds: a decimal to the 32-bit
// float nearest to it (read from its digits in one rounding, never through a double, which
// would round twice and can land on the other neighbour of a decimal near halfway).
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane::loading {

enum class number_status { ok, not_a_number, not_finite, out_of_range };

struct float_reading {
  number_status status = number_status::not_a_number;
  float value = 0.0f;
};

struct double_reading {
  number_status status = number_status::not_a_number;
  double value = 0.0;
};

struct integer_reading {
  number_status status = number_status::not_a_number;
  std::int64_t value = 0;
};

// A decimal number: an optional sign, digits with at most one `decimal` mark, an optional
// exponent (`e` or `E`). NaN and infinity, in any spelling, are read as not_finite; a value
// beyond the float range, or so small it would round to 0, as out_of_range.
float_reading read_float(std::string_view text, char decimal);

// The same syntax read to the nearest double (the limits model's grades and tonnes).
double_reading read_double(std::string_view text, char decimal);

// A whole number: an optional sign and decimal digits; out_of_range beyond 64 bits.
integer_reading read_integer(std::string_view text);

}  // namespace tolvane::loading
