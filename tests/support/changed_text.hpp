// A fixture's text with one change: `from` replaced by `to` at its first occurrence, or `to`
// appended when `from` is empty. A `from` the text does not hold fails the test that asked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tolvane::testing {

inline std::string changed(std::string_view text, const std::string& from, const std::string& to) {
  std::string out(text);
  if (from.empty()) {
    return out + to;
  }
  const std::size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? out : out.replace(at, from.size(), to);
}

}  // namespace tolvane::testing
