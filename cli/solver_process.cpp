#include "cli/solver_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace tolvane {
namespace {

// A message on the pipe: its kind, its length (32 bits) and its bytes.
enum class frame : char {
  progress = 'P',
  result = 'R',
  failure = 'F',
  out_of_memory = 'M',
};

// The threads at work and the forks waiting for them (solver_work_scope). A fork waits for no
// thread at work; a thread takes up work only when no fork waits or is being made.
class fork_gate {
 public:
  void enter() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return forks_waiting_ == 0 && !forking_; });
    ++working_;
  }
  void leave() {
    const std::lock_guard<std::mutex> hold(mutex_);
    --working_;
    changed_.notify_all();
  }
  void begin_fork() {
    std::unique_lock<std::mutex> hold(mutex_);
    ++forks_waiting_;
    changed_.wait(hold, [this] { return working_ == 0 && !forking_; });
    --forks_waiting_;
    forking_ = true;
  }
  void end_fork() {
    const std::lock_guard<std::mutex> hold(mutex_);
    forking_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int working_ = 0;
  int forks_waiting_ = 0;
  bool forking_ = false;
};

fork_gate& gate() {
  static fork_gate one;
  return one;
}

thread_local bool at_work = false;

// While it lives, the calling thread, if it holds a work scope, is not at work: it only waits
// (for its child's pipe, or for its turn to fork) and touches no lock another's child may need.
class idle {
 public:
  idle() : holds_(at_work) {
    if (holds_) {
      gate().leave();
    }
  }
  ~idle() {
    if (holds_) {
      gate().enter();
    }
  }
  idle(const idle&) = delete;
  idle& operator=(const idle&) = delete;

 private:
  bool holds_;
};

std::string& task_name() {
  thread_local std::string name;
  return name;
}

solver_hook& installed_hook() {
  static solver_hook hook;
  return hook;
}

void at(solver_point point) {
  if (const solver_hook& hook = installed_hook()) {
    hook(point);
  }
}

// Writes every byte, or ends the child: a parent that stopped reading has ended it already,
// or is about to.
void write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(descriptor, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      ::_exit(1);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void send_frame(int descriptor, frame kind, std::string_view payload) {
  std::string bytes;
  bytes.reserve(payload.size() + 5);
  bytes.push_back(static_cast<char>(kind));
  const auto length = static_cast<std::uint32_t>(payload.size());
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(payload);
  write_all(descriptor, bytes);
}

// The child: nothing of the command's output is its to write, and it must not outlive the
// parent (which may be ended by a signal while the solve runs).
[[noreturn]] void run_child(int descriptor, pid_t parent,
                            const std::function<std::string(solver_channel&)>& solve) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) {
    ::_exit(1);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::signal(signal, SIG_DFL);
  }
  // Of the parent's descriptors the child keeps its own pipe alone: the other threads' pipes
  // among them would keep their children's ends from being seen, and the command's files are
  // none of the child's business.
  if (descriptor > STDERR_FILENO + 1) {
    ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(descriptor) - 1, 0);
  }
  ::close_range(static_cast<unsigned>(descriptor) + 1, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) {
      ::close(null);
    }
  }
  try {
    at(solver_point::started);
    solver_channel channel(descriptor);
    const std::string result = solve(channel);
    send_frame(descriptor, frame::result, result);
  } catch (const std::bad_alloc&) {
    send_frame(descriptor, frame::out_of_memory, {});
  } catch (const std::exception& failure) {
    send_frame(descriptor, frame::failure, failure.what());
  } catch (...) {
    send_frame(descriptor, frame::failure, "excecao desconhecida");
  }
  ::_exit(0);
}

// The parent's end of one child: it is ended and reaped whatever leaves the parent's loop (an
// exception of `on_message` included).
struct child_process {
  pid_t pid = -1;
  int descriptor = -1;
  bool reaped = false;
  int status = 0;

  void end() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      reap();
    }
  }
  void reap() {
    while (!reaped) {
      const pid_t done = ::waitpid(pid, &status, 0);
      if (done == pid || (done < 0 && errno != EINTR)) {
        reaped = true;
      }
    }
  }
  ~child_process() {
    end();
    if (descriptor >= 0) {
      ::close(descriptor);
    }
  }
};

// The frames read so far, taken whole as they complete.
struct frame_reader {
  std::string pending;
  std::optional<std::string> result;
  std::optional<std::string> failure;
  bool out_of_memory = false;

  void take(const std::function<void(std::string_view)>& on_message) {
    for (;;) {
      constexpr std::size_t head = 1 + sizeof(std::uint32_t);
      if (pending.size() < head) {
        return;
      }
      std::uint32_t length = 0;
      std::memcpy(&length, pending.data() + 1, sizeof length);
      if (pending.size() < head + length) {
        return;
      }
      const auto kind = static_cast<frame>(pending[0]);
      const std::string payload = pending.substr(head, length);
      pending.erase(0, head + length);
      switch (kind) {
        case frame::progress:
          on_message(payload);
          break;
        case frame::result:
          result = payload;
          break;
        case frame::failure:
          failure = payload;
          break;
        case frame::out_of_memory:
          out_of_memory = true;
          break;
      }
    }
  }
  bool ended() const { return result || failure || out_of_memory; }
};

// Reads what the pipe holds now; false at its end (the child closed it, by exiting).
bool read_available(int descriptor, frame_reader& frames,
                    const std::function<void(std::string_view)>& on_message) {
  char buffer[1 << 14];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      frames.pending.append(buffer, static_cast<std::size_t>(got));
      frames.take(on_message);
      continue;
    }
    if (got == 0) {
      return false;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;
    }
    return false;
  }
}

int poll_timeout(std::optional<solver_clock::time_point> deadline) {
  if (!deadline) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - solver_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

void solver_channel::send(std::string_view message) {
  send_frame(descriptor_, frame::progress, message);
  at(solver_point::reported);
}

solver_work_scope::solver_work_scope() : outer_(!at_work) {
  if (outer_) {
    gate().enter();
    at_work = true;
  }
}

solver_work_scope::~solver_work_scope() {
  if (outer_) {
    at_work = false;
    gate().leave();
  }
}

solver_task_scope::solver_task_scope(std::string name) : previous_(std::move(task_name())) {
  task_name() = std::move(name);
}

solver_task_scope::~solver_task_scope() {
  task_name() = std::move(previous_);
}

const std::string& solver_task() {
  return task_name();
}

solver_hook set_solver_hook(solver_hook hook) {
  solver_hook previous = std::move(installed_hook());
  installed_hook() = std::move(hook);
  return previous;
}

solver_ending run_solver_process(const std::function<std::string(solver_channel&)>& solve,
                                 const std::function<void(std::string_view)>& on_message,
                                 std::optional<solver_clock::time_point> deadline) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  const auto began = solver_clock::now();
  const pid_t parent = ::getpid();
  pid_t pid = -1;
  int error = 0;
  {
    const idle waiting;
    gate().begin_fork();
    pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      run_child(ends[1], parent, solve);
    }
    error = errno;
    gate().end_fork();
  }
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  ::close(ends[1]);
  child_process child;
  child.pid = pid;
  child.descriptor = ends[0];
  ::fcntl(child.descriptor, F_SETFL, ::fcntl(child.descriptor, F_GETFL) | O_NONBLOCK);

  frame_reader frames;
  bool stopped = false;
  for (;;) {
    pollfd watched{child.descriptor, POLLIN, 0};
    const int timeout = poll_timeout(deadline);
    int ready = 0;
    int poll_error = 0;
    {
      const idle waiting;
      ready = ::poll(&watched, 1, timeout);
      poll_error = errno;
    }
    if (ready < 0 && poll_error == EINTR) {
      continue;
    }
    if (ready > 0 && !read_available(child.descriptor, frames, on_message)) {
      child.reap();
      break;
    }
    if (deadline && solver_clock::now() >= *deadline) {
      child.end();
      // What the child wrote before it was ended is still in the pipe: a result among it is
      // whole and is taken.
      read_available(child.descriptor, frames, on_message);
      stopped = !frames.ended();
      break;
    }
  }

  solver_ending ending;
  ending.seconds = std::chrono::duration<double>(solver_clock::now() - began).count();
  if (frames.result) {
    ending.how = solver_ending::kind::finished;
    ending.result = std::move(*frames.result);
  } else if (frames.failure || frames.out_of_memory) {
    ending.how = solver_ending::kind::failed;
    ending.reason = frames.failure.value_or("falta memoria");
    ending.out_of_memory = frames.out_of_memory;
  } else if (stopped) {
    ending.how = solver_ending::kind::stopped;
  } else {
    ending.how = solver_ending::kind::died;
    if (WIFSIGNALED(child.status)) {
      ending.signal = WTERMSIG(child.status);
    } else if (WIFEXITED(child.status)) {
      ending.exit_status = WEXITSTATUS(child.status);
    }
  }
  return ending;
}

std::string death_reason(const solver_ending& ending) {
  if (ending.signal != 0) {
    const char* name = ::sigabbrev_np(ending.signal);
    return "sinal " + std::to_string(ending.signal) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
  }
  return "saiu com o status " + std::to_string(ending.exit_status) + " sem resultado";
}

}  // namespace tolvane
