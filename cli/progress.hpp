// A progress line on standard error while annealing runs go: the levels done, the runs done and
// the best fo so far, rewritten in place a few times a second once the work has taken a while,
// and wiped when it ends. Only for a terminal: the caller decides whether to show one at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>

#include "cli/runs.hpp"

namespace tolvane {

class progress_line {
 public:
  // Starts watching; nothing is written before `quiet_for` seconds have passed.
  progress_line(std::ostream& err, const run_watch& watch, std::int32_t runs,
                double quiet_for = 1.0);
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  // Stops, and wipes the line if one was written.
  ~progress_line();

 private:
  void show();
  void keep_showing();

  std::ostream& err_;
  const run_watch& watch_;
  std::int32_t runs_;
  double quiet_for_;
  std::size_t shown_width_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread painter_;
};

}  // namespace tolvane
