/*
 * Runs a function or a whole program in a forked child, exchanges text with it over pipes and
 * reports how it ended. For a program, start makes the pipes and forks; the child puts the
 * requested descriptors in place before execv, while the parent keeps the opposite ends in a
 * running_program, with -1 for an end that is not there. Each process closes the ends it does not
 * use, because a reader meets the end of the data only once every writing end is closed. A
 * dialogue goes from start_program through send and read_until to finish, which closes the pipes
 * and reaps the child.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace tolvane::testing {
namespace {

struct pipe_ends {
  int read_end;
  int write_end;
};

pipe_ends open_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("pipe");
    std::abort();
  }
  return {fds[0], fds[1]};
}

// Leaves -1 behind, so a second call does nothing instead of closing a number the system may have
// given to another file since.
void close_if_open(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// The child inherits the parent's buffers: anything still in them would be written twice.
void flush_parent_output() {
  std::cout.flush();
  std::fflush(stdout);
}

pid_t fork_or_abort() {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  return pid;
}

// Runs in the child, where a failure leaves by _exit with 126, distinct from the 127 of a failed
// execv, and without running the exit handlers inherited from the parent.
void redirect(int from, int to) {
  if (::dup2(from, to) < 0) {
    ::_exit(126);
  }
  ::close(from);
}

// Opens `path` as descriptor `fd`, in a child.
void open_as(const char* path, int flags, int fd) {
  const int opened = ::open(path, flags);
  if (opened < 0) {
    ::_exit(126);
  }
  redirect(opened, fd);
}

// Takes over `fd`: reads until the end of the data or an error, then closes it. The end comes only
// when no process holds a writing end, so callers close their own copy first.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Takes over `fd`: closing it after the last byte is what tells the program that its input has
// ended. A write may accept only part of the text, hence the loop.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put <= 0) {
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(fd);
}

// An exit with status 3 becomes {true, 3, 0}; a death by SIGKILL becomes {true, -1, 9}.
program_end end_of(int status) {
  if (WIFEXITED(status)) {
    return {true, WEXITSTATUS(status), 0};
  }
  return {true, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Standard output as the setup asks, in the child; the pipe's writing end serves a pipe and
// is closed otherwise.
void set_up_output(output_target target, int pipe_write_end) {
  switch (target) {
    case output_target::pipe:
    case output_target::readerless_pipe:
      redirect(pipe_write_end, STDOUT_FILENO);
      return;
    case output_target::full_device:
      ::close(pipe_write_end);
      open_as("/dev/full", O_WRONLY, STDOUT_FILENO);
      return;
    case output_target::closed:
      ::close(pipe_write_end);
      ::close(STDOUT_FILENO);
      return;
  }
}

// Standard input as the setup asks, in the child; the pipe's reading end serves a pipe and
// is closed otherwise (the test keeps its own reading end when it asks what was left unread).
void set_up_input(input_source source, int pipe_read_end) {
  // The pipe is dealt with first because redirect closes the reading end itself; the same case in
  // the switch below is there but not reached.
  if (source == input_source::pipe) {
    redirect(pipe_read_end, STDIN_FILENO);
    return;
  }
  ::close(pipe_read_end);
  switch (source) {
    case input_source::pipe:
      return;
    case input_source::directory:
      open_as("/", O_RDONLY | O_DIRECTORY, STDIN_FILENO);
      return;
    case input_source::closed:
      ::close(STDIN_FILENO);
      return;
    case input_source::write_only:
      open_as("/dev/null", O_WRONLY, STDIN_FILENO);
      return;
  }
}

// Reads standard output and standard error together until both are closed, so that neither
// can fill up while the other is waited on.
void read_both(int& output_fd, std::string& output, int& errors_fd, std::string& errors) {
  while (output_fd >= 0 || errors_fd >= 0) {
    // poll passes over a negative descriptor and sets its revents to 0, so a stream already closed
    // can stay in the array.
    pollfd ready[2] = {{output_fd, POLLIN, 0}, {errors_fd, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? output_fd : errors_fd;
      // Not a test for POLLIN alone: a writer that has gone may show as POLLHUP, and the read that
      // follows then returns 0 and closes the stream.
      if (fd < 0 || ready[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close_if_open(fd);
      } else {
        (i == 0 ? output : errors).append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

struct started_program {
  running_program program;
  int input_reader;  // a reading end of the program's input kept by the test, or -1
};

started_program start(const char* path, const program_setup& setup, bool keep_input_reader) {
  // A program that stops reading early must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const pipe_ends to_child = open_pipe();
  const pipe_ends from_child = open_pipe();
  const pipe_ends errors = setup.capture_errors ? open_pipe() : pipe_ends{-1, -1};
  // Closed before the fork, so that neither process holds a reader when the program makes its
  // first write.
  if (setup.output == output_target::readerless_pipe) {
    ::close(from_child.read_end);
  }
  // The pointers borrow from `path` and `setup`, which outlive the execv; the list ends in a null
  // pointer, as execv requires.
  std::vector<char*> argv{const_cast<char*>(path)};
  for (const std::string& argument : setup.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  flush_parent_output();
  const pid_t pid = fork_or_abort();
  if (pid == 0) {
    // An ignored signal stays ignored across fork and execv, so the default has to be put back
    // here for a program that should die of SIGPIPE.
    std::signal(SIGPIPE, setup.sigpipe_ignored ? SIG_IGN : SIG_DFL);
    ::close(to_child.write_end);
    set_up_input(setup.input, to_child.read_end);
    if (setup.output != output_target::readerless_pipe) {
      ::close(from_child.read_end);
    }
    set_up_output(setup.output, from_child.write_end);
    if (setup.capture_errors) {
      ::close(errors.read_end);
      redirect(errors.write_end, STDERR_FILENO);
    }
    ::execv(path, argv.data());
    ::_exit(127);
  }
  int input_reader = to_child.read_end;
  if (!keep_input_reader) {
    close_if_open(input_reader);
  }
  ::close(from_child.write_end);
  const bool output_read = setup.output == output_target::pipe;
  if (!output_read && setup.output != output_target::readerless_pipe) {
    ::close(from_child.read_end);
  }
  if (setup.capture_errors) {
    ::close(errors.write_end);
  }
  return {{pid,
           to_child.write_end,
           output_read ? from_child.read_end : -1,
           errors.read_end,
           {false, -1, 0}},
          input_reader};
}

}  // namespace

child_end run_in_child_to_end(const std::function<void()>& body) {
  const pipe_ends output = open_pipe();
  flush_parent_output();
  const pid_t pid = fork_or_abort();
  if (pid == 0) {
    ::close(output.read_end);
    redirect(output.write_end, STDOUT_FILENO);
    body();
    // _exit does not flush the stream buffers, so what the body printed would be lost without
    // this.
    flush_parent_output();
    ::_exit(0);
  }
  ::close(output.write_end);
  // Read before waiting: a child with more output than the pipe holds would block on its write and
  // never end.
  std::string text = read_all(output.read_end);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return {std::move(text), -1, 0};
  }
  const program_end end = end_of(status);
  return {std::move(text), end.exit_status, end.signal};
}

child_result run_in_child(const std::function<void()>& body) {
  child_end end = run_in_child_to_end(body);
  return {std::move(end.output), end.exit_status};
}

running_program start_program(const char* path, const program_setup& setup) {
  return start(path, setup, false).program;
}

child_result run_program(const char* path, std::string_view input) {
  const running_program program = start_program(path);
  // The inputs are far smaller than a pipe's buffer, so writing first cannot block.
  write_all(program.to_program, input);
  std::string text = read_all(program.from_program);
  return {std::move(text), wait_for(program.pid)};
}

program_run run_program(const char* path, std::string_view input, const program_setup& setup) {
  program_setup capturing = setup;
  capturing.capture_errors = true;
  // The test keeps a reading end of the program's input: what is left in it once the
  // program has ended is what the program never read.
  started_program started = start(path, capturing, true);
  running_program& program = started.program;
  write_all(program.to_program, input);
  // write_all has closed the descriptor; -1 keeps finish from closing that number again.
  program.to_program = -1;
  program_run run{};
  read_both(program.from_program, run.output, program.from_errors, run.errors);
  const program_end end = wait_for_end(program, 60);
  if (!end.ended) {
    finish(program);
  }
  run.exit_status = end.ended ? end.exit_status : -1;
  run.signal = end.signal;
  // This read reaches its end because write_all closed the parent's writing end and the child
  // closed its copy at the start. It comes after the program has ended or been killed, so nothing
  // else is still taking bytes from the pipe.
  run.unread_input = read_all(started.input_reader);
  return run;
}

program_end wait_for_end(running_program& program, int seconds) {
  // Looks 20 times a second, 50 ms apart: 5 seconds make 100 looks. An end already recorded is
  // returned at once, since a child can be waited for only once.
  for (int waited = 0; !program.end.ended && waited < seconds * 20; ++waited) {
    int status = 0;
    if (::waitpid(program.pid, &status, WNOHANG) == program.pid) {
      program.end = end_of(status);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return program.end;
}

std::string read_errors(running_program& program) {
  if (program.from_errors < 0) {
    return {};
  }
  std::string text = read_all(program.from_errors);
  program.from_errors = -1;
  return text;
}

void stop_reading(running_program& program) {
  close_if_open(program.from_program);
}

// `seen` is added to, not cleared: if it already ends with `text`, the call returns true without
// reading, so clear it before waiting for the same prompt again. The time limit applies to each
// wait for more output, not to the whole call.
bool read_until(running_program& program, std::string_view text, int seconds, std::string& seen) {
  while (!seen.ends_with(text)) {
    pollfd ready{program.from_program, POLLIN, 0};
    if (::poll(&ready, 1, seconds * 1000) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(program.from_program, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Unlike write_all, leaves the pipe open for the next message. A failed write, as when the program
// has gone, drops the rest silently.
void send(running_program& program, std::string_view input) {
  while (!input.empty()) {
    const ssize_t put = ::write(program.to_program, input.data(), input.size());
    if (put <= 0) {
      return;
    }
    input.remove_prefix(static_cast<std::size_t>(put));
  }
}

// The pipes are closed before the wait, so a program waiting for input meets its end and can exit
// by itself within the 5 seconds. After a kill, wait_for reaps the child and the result is -1.
int finish(running_program& program) {
  close_if_open(program.to_program);
  close_if_open(program.from_program);
  close_if_open(program.from_errors);
  if (wait_for_end(program, 5).ended) {
    return program.end.exit_status;
  }
  ::kill(program.pid, SIGKILL);
  wait_for(program.pid);
  return -1;
}

}  // namespace tolvane::testing
