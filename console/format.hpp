// printf-style output to a stream: every number the program shows is formatted by the C
// conversions ("%f" of a float widened to double, "%i").
#pragma once

#include <ostream>

namespace tolvane {

[[gnu::format(printf, 2, 3)]] void print_format(std::ostream& out, const char* format, ...);

}  // namespace tolvane
