// The tolvane command: check, anneal and evaluate an instance read from files.
#pragma once

#include <ostream>

namespace tolvane {

// Exit statuses (sysexits.h where one fits); 1 (memory ran out) and 3 (standard output lost)
// are the editions'.
inline constexpr int out_of_memory_status = 1;
inline constexpr int usage_status = 64;          // a bad option or argument
inline constexpr int data_status = 65;           // an instance that cannot be used
inline constexpr int no_input_status = 66;       // an input file missing or unreadable
inline constexpr int internal_status = 70;       // a failure of the program itself
inline constexpr int cannot_create_status = 73;  // an output file not written
// tolvane optimum: the answer is the best found, not proven (the time limit came first); a
// longer limit may prove it, as EX_TEMPFAIL invites a retry.
inline constexpr int not_proven_status = 75;

struct command_setting {
  // Standard error is a terminal: a progress line may be shown (unless --quiet).
  bool errors_on_terminal = false;
  // Threads when --jobs is not given.
  unsigned default_jobs = 1;
};

// Runs the command line argv[0..argc): results on `out`, messages and progress on `err`.
// Returns the exit status; a failure of `out` itself is the caller's to find.
int run_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                const command_setting& setting);

}  // namespace tolvane
