/*
 * Formats on the stack first, and a second time on the heap when the text is longer.
 */
#include "console/format.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tolvane {

void print_format(std::ostream& out, const char* format, ...) {
  char small[256];
  std::va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args; a second pass needs this copy.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // Strict, for the terminating null: 255 characters fit, 256 do not.
  if (static_cast<std::size_t>(length) < sizeof small) {
    out.write(small, length);
  } else {
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    out.write(large.data(), length);
  }
  va_end(again);
}

}  // namespace tolvane
