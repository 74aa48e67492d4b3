// Faults for the test hook of the solver's child process to meet: a segmentation fault, and a
// solver stuck where it never looks at the clock.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/under_asan.hpp"

namespace tolvane::testing {

// A segmentation fault, and the reason the command gives for it. AddressSanitizer takes
// SIGSEGV for its own report and exits instead, so under it the fault is an abort.
struct segmentation_fault {
#ifdef TOLVANE_UNDER_ASAN
  std::function<void()> fault = [] { std::abort(); };
  std::string reason = "sinal 6 (SIGABRT)";
#else
  std::function<void()> fault = [] { std::raise(SIGSEGV); };
  std::string reason = "sinal 11 (SIGSEGV)";
#endif
};

// Waits for signals for ever: only the command's end of the child stops it.
[[noreturn]] inline void stuck_for_ever() {
  for (;;) {
    ::pause();
  }
}

}  // namespace tolvane::testing
