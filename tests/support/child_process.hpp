// Running code in a child process and capturing what it writes on standard output: the
// out-of-memory paths end the process, and the end-to-end tests run the real programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

struct child_result {
  std::string output;  // everything the child wrote on standard output
  int exit_status;     // the child's exit status, or -1 when it did not exit normally
};

// Runs `body` in a forked child whose standard output goes into a pipe. A body that returns
// ends the child with status 0.
child_result run_in_child(const std::function<void()>& body);

// How a child ended, and what it wrote on standard output.
struct child_end {
  std::string output;
  int exit_status;  // -1 when a signal ended it
  int signal;       // the signal that ended it, 0 when it exited
};

// As run_in_child, telling also the signal that ended the child, if one did.
child_end run_in_child_to_end(const std::function<void()>& body);

// Runs the program at `path` with `input` as its whole standard input.
child_result run_program(const char* path, std::string_view input);

// Where a program's standard output goes.
enum class output_target {
  pipe,             // a pipe the test reads
  readerless_pipe,  // a pipe whose reading end is closed before the program starts
  full_device,      // /dev/full, where every write fails for want of space
  closed,           // nowhere: the descriptor is closed
};

// Where a program's standard input comes from. Only the pipe is readable: the test writes
// into it, and what the program leaves unread stays in it.
enum class input_source {
  pipe,        // a pipe the test writes
  directory,   // the root directory, opened for reading: every read fails with EISDIR
  closed,      // nowhere: the descriptor is closed, every read fails with EBADF
  write_only,  // /dev/null opened for writing only: every read fails with EBADF
};

struct program_setup {
  input_source input = input_source::pipe;
  output_target output = output_target::pipe;
  // Ignored, a write into a pipe without reader fails with EPIPE (the test process ignores
  // SIGPIPE, and so would its children); otherwise it ends the program, as from a shell.
  bool sigpipe_ignored = true;
  // Standard error into a pipe of its own (running_program::from_errors).
  bool capture_errors = false;
  std::vector<std::string> arguments{};
};

// A whole run of a program, standard error included.
struct program_run {
  std::string output;        // standard output, when it is a pipe
  std::string errors;        // standard error
  std::string unread_input;  // the part of the input the program never read
  int exit_status;           // -1 when it did not exit normally
  int signal;                // the signal that ended it, 0 when it exited
};

// Runs the program at `path` as `setup` says, standard error captured, with `input` as its
// whole standard input.
program_run run_program(const char* path, std::string_view input, const program_setup& setup);

// How a program ended.
struct program_end {
  bool ended;       // false: it was still running
  int exit_status;  // -1 when it did not exit normally
  int signal;       // the signal that ended it, 0 when it exited
};

// A program started on pipes, for a dialogue with it one answer at a time.
struct running_program {
  int pid;
  int to_program;
  int from_program;  // -1 unless standard output is a pipe
  int from_errors;   // -1 unless standard error is captured
  program_end end;   // how it ended, once it has been waited for
};

running_program start_program(const char* path, const program_setup& setup = {});

// Waits up to `seconds` for the program to end by itself, its input left open. Once it has
// ended, finish only closes the pipes and returns the same exit status.
program_end wait_for_end(running_program& program, int seconds);

// Everything the program writes on standard error until it closes it.
std::string read_errors(running_program& program);

// Stops reading the program's standard output: its next write finds a pipe without reader.
void stop_reading(running_program& program);

// Reads the program's output into `seen` until it ends with `text`; false when the program
// writes nothing more within `seconds`, or ends.
bool read_until(running_program& program, std::string_view text, int seconds, std::string& seen);

void send(running_program& program, std::string_view input);

// Closes the program's pipes, kills it if it has not ended within a while, and returns its
// exit status (-1 when it did not exit normally).
int finish(running_program& program);

}  // namespace tolvane::testing
