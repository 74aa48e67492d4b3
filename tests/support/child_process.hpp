// Running code in a child process and capturing what it writes on standard output: the
// out-of-memory paths end the process, and the end-to-end tests run the real programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvane::testing {

struct child_result {
  std::string output;  // everything the child wrote on standard output
  int exit_status;     // the child's exit status, or -1 when it did not exit normally
};

// Runs `body` in a forked child whose standard output goes into a pipe. A body that returns
// ends the child with status 0.
child_result run_in_child(const std::function<void()>& body);

// Runs the program at `path` with `input` as its whole standard input.
child_result run_program(const char* path, std::string_view input);

// A program started on two pipes, for a dialogue with it one answer at a time.
struct running_program {
  int pid;
  int to_program;
  int from_program;
};

running_program start_program(const char* path);

// Reads the program's output into `seen` until it ends with `text`; false when the program
// writes nothing more within `seconds`, or ends.
bool read_until(running_program& program, std::string_view text, int seconds, std::string& seen);

void send(running_program& program, std::string_view input);

// Closes the program's input, kills it if it has not ended within a while, and returns its
// exit status (-1 when it did not exit normally).
int finish(running_program& program);

}  // namespace tolvane::testing
