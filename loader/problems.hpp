// The problems found while reading an instance, gathered until the reading ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"

namespace tolvane::loading {

class problem_list {
 public:
  void add(std::string_view file, int line, int column, std::string message) {
    problems_.push_back({std::string(file), line, column, std::move(message)});
  }
  // A file that is missing or cannot be read.
  void add_unreadable(std::string_view file, std::string message) {
    add(file, 0, 0, std::move(message));
    unreadable_ = true;
  }
  bool empty() const { return problems_.empty(); }
  std::size_t size() const { return problems_.size(); }
  // Orders the problems added since `first` by line and column, keeping the order of equals.
  void sort_from(std::size_t first);
  // Throws load_error when any problem was found.
  void throw_if_any();

 private:
  std::vector<load_problem> problems_;
  bool unreadable_ = false;
};

}  // namespace tolvane::loading
