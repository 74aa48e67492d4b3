#include "support/child_process.hpp"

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

void redirect(int from, int to) {
  if (::dup2(from, to) < 0) {
    ::_exit(126);
  }
  ::close(from);
}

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

int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace

child_result run_in_child(const std::function<void()>& body) {
  const pipe_ends output = open_pipe();
  flush_parent_output();
  const pid_t pid = fork_or_abort();
  if (pid == 0) {
    ::close(output.read_end);
    redirect(output.write_end, STDOUT_FILENO);
    body();
    flush_parent_output();
    ::_exit(0);
  }
  ::close(output.write_end);
  std::string text = read_all(output.read_end);
  return {std::move(text), wait_for(pid)};
}

running_program start_program(const char* path) {
  // A program that stops reading early must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const pipe_ends to_child = open_pipe();
  const pipe_ends from_child = open_pipe();
  flush_parent_output();
  const pid_t pid = fork_or_abort();
  if (pid == 0) {
    ::close(to_child.write_end);
    ::close(from_child.read_end);
    redirect(to_child.read_end, STDIN_FILENO);
    redirect(from_child.write_end, STDOUT_FILENO);
    ::execl(path, path, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child.read_end);
  ::close(from_child.write_end);
  return {pid, to_child.write_end, from_child.read_end};
}

child_result run_program(const char* path, std::string_view input) {
  const running_program program = start_program(path);
  // The inputs are far smaller than a pipe's buffer, so writing first cannot block.
  write_all(program.to_program, input);
  std::string text = read_all(program.from_program);
  return {std::move(text), wait_for(program.pid)};
}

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

void send(running_program& program, std::string_view input) {
  while (!input.empty()) {
    const ssize_t put = ::write(program.to_program, input.data(), input.size());
    if (put <= 0) {
      return;
    }
    input.remove_prefix(static_cast<std::size_t>(put));
  }
}

int finish(running_program& program) {
  ::close(program.to_program);
  ::close(program.from_program);
  for (int waited = 0; waited < 100; ++waited) {
    int status = 0;
    if (::waitpid(program.pid, &status, WNOHANG) == program.pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(program.pid, SIGKILL);
  wait_for(program.pid);
  return -1;
}

}  // namespace tolvane::testing
