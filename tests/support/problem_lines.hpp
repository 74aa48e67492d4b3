// The problems a load finds, each as to_string writes it: none when the load reads. A load
// refused for an unreadable file, rather than unusable data, fails the test that asked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/instance_file.hpp"

namespace tolvane::testing {

template <typename Load>
std::vector<std::string> problem_lines(Load load) {
  try {
    static_cast<void>(load());
  } catch (const load_error& error) {
    EXPECT_EQ(error.kind, load_failure::unusable_data);
    std::vector<std::string> lines;
    for (const load_problem& problem : error.problems) {
      lines.push_back(to_string(problem));
    }
    return lines;
  }
  return {};
}

}  // namespace tolvane::testing
