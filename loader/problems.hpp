// The problems found while reading an instance, gathered until the reading ends.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "loader/instance_file.hpp"

namespace tolvane::loading {

// The problems that a file can hold once per row, per field or per key, and so by the
// thousand: of each kind, a file's first few are told one by one, and the rest, when more
// than one, in one line ("e mais 524280 colunas repetidas") at the place of the first of them.
enum class problem_kind {
  repeated_column,
  parameter_without_column,
  row_length,
  long_field,
  misplaced_quote,
  missing_value,
  number,
  name,
  repeated_name,
  unit,
  capacity,
  min_above_max,
  unknown_key,
  pile_rule,
};
inline constexpr std::size_t problem_kind_count = 14;

// How many problems of one kind a file tells one by one.
inline constexpr std::size_t problems_told_per_kind = 5;

class problem_list {
 public:
  void add(std::string_view file, int line, int column, std::string message) {
    problems_.push_back({std::string(file), line, column, std::move(message)});
  }
  // A problem of a kind that can repeat. `message` is the text, or what makes it (called only
  // for a problem that is told, so that a costly one is not made for nothing).
  template <typename Message>
  void add(problem_kind kind, std::string_view file, int line, int column, Message&& message) {
    kind_count& count = count_of(kind, file);
    if (count.told == problems_told_per_kind && count.left_out > 0) {
      ++count.left_out;  // its words are never needed
      return;
    }
    std::string text;
    if constexpr (std::is_invocable_v<Message>) {
      text = message();
    } else {
      text = std::forward<Message>(message);
    }
    if (count.told < problems_told_per_kind) {
      ++count.told;
      add(file, line, column, std::move(text));
    } else {
      count.first_left_out = {std::string(file), line, column, std::move(text)};
      count.left_out = 1;
    }
  }
  // A file that is missing or cannot be read.
  void add_unreadable(std::string_view file, std::string message) {
    add(file, 0, 0, std::move(message));
    unreadable_ = true;
  }
  bool empty() const { return problems_.empty(); }
  std::size_t size() const { return problems_.size(); }
  // Orders the problems added since `first` by line and column, keeping the order of equals,
  // with the line of each kind's problems left out among them.
  void sort_from(std::size_t first);
  // Throws load_error when any problem was found.
  void throw_if_any();

 private:
  // The problems of one kind in one file: how many were told, and the first of those left out
  // and how many they are, until their line is added (the problem itself when it is alone).
  struct kind_count {
    std::size_t told = 0;
    std::size_t left_out = 0;
    load_problem first_left_out;
  };
  struct file_counts {
    std::string file;
    std::array<kind_count, problem_kind_count> kinds{};
  };
  kind_count& count_of(problem_kind kind, std::string_view file);
  // Adds one line for each kind with problems left out since the last time.
  void tell_left_out();

  std::vector<load_problem> problems_;
  bool unreadable_ = false;
  std::vector<file_counts> counts_;  // one per file with problems of a kind, a handful
};

}  // namespace tolvane::loading
