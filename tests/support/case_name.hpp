// Names each case of a parameterised test after the `name` field of its row.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tolvane::fixtures {

struct case_name {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

}  // namespace tolvane::fixtures
