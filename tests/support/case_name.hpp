// Names each case of a parameterised test after the `name` field of its row, in the test's
// name and wherever GoogleTest prints the row (the test list, a failure), so that a case
// always names itself and never shows as the bytes of its row.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace tolvane::fixtures {

template <typename Row>
concept named_row = requires(const Row& row) {
  { row.name } -> std::convertible_to<std::string>;
};

struct case_name {
  template <named_row Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// GoogleTest finds a printer by argument-dependent lookup in the namespace of the row, so
// each test file brings this one in beside its rows: `using fixtures::PrintTo;`. Being the
// more constrained, it is chosen over GoogleTest's own printer of any value.
template <named_row Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace tolvane::fixtures
