// A solver run in a child process, so that a fault inside it (a signal, an abort, an exception
// that escapes) cannot take the command down, and so that its time limit holds whatever the
// solver is doing when it falls: the parent reads the child's messages from a pipe as they
// come, ends the child (SIGKILL) at the deadline, and tells how the child ended. The child
// writes nothing but its messages: its standard output and error go to /dev/null, it leaves
// by _exit (no buffers of the parent's flushed twice, no destructors, no atexit handlers) and
// it dies with its parent; it keeps no descriptor of the parent's but its pipe (another
// thread's child's pipe held open would hide that child's end). Several threads may each run
// a child at once. Used for the MIPs of both models and the schedule's (optimum_process.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tolvane {

// The child's side of the pipe: progress messages, in order, as the solver makes them.
class solver_channel {
 public:
  explicit solver_channel(int descriptor) : descriptor_(descriptor) {}
  void send(std::string_view message);

 private:
  int descriptor_;
};

struct solver_ending {
  enum class kind {
    finished,  // the child handed back its result (`result`)
    failed,    // the solve threw: `reason` is its what(), `out_of_memory` for std::bad_alloc
    stopped,   // the deadline came first: the parent ended the child
    died,      // the child ended without a result: by `signal`, or exiting with `exit_status`
  };
  kind how = kind::died;
  std::string result;
  std::string reason;
  bool out_of_memory = false;
  int signal = 0;
  int exit_status = 0;
  double seconds = 0.0;  // from the fork to the child's end, as the parent measures it
};

using solver_clock = std::chrono::steady_clock;

// Runs `solve` in a child process and returns how it ended. `solve` gets the channel for its
// progress messages and returns its result; the parent hands every progress message to
// `on_message`, on the calling thread, as it arrives (and before the ending is returned). With
// a deadline the child is ended at it if still running; a result already in the pipe then is
// still taken. Throws std::system_error when no child or pipe can be made.
solver_ending run_solver_process(const std::function<std::string(solver_channel&)>& solve,
                                 const std::function<void(std::string_view)>& on_message,
                                 std::optional<solver_clock::time_point> deadline);

// The reason of a child's end without result, for a message: "sinal 11 (SIGSEGV)", or "saiu
// com o status 3".
std::string death_reason(const solver_ending& ending);

// For tests only: a hook the child calls at fixed points, so that a test can make it die by a
// signal, abort or throw at a moment it chooses. The command never sets it.
enum class solver_point {
  started,   // in the child, before the solve
  reported,  // in the child, after a progress message has been sent
};
using solver_hook = std::function<void(solver_point)>;
// Sets the hook (an empty one for none) and returns the one it replaces.
solver_hook set_solver_hook(solver_hook hook);

// Threads that each run solvers' children while the process's other threads work (a sweep's
// scenarios): a fork copies the forking thread alone, so a lock another thread holds at that
// instant (the allocator's under AddressSanitizer, the locale's, the dynamic loader's) would
// stay held for ever in the child, which then hangs at its first use of it. A thread holds a
// solver_work_scope while it works; a fork waits until every other holder is blocked on its
// own child's pipe or has left its scope, and no holder takes up work again until the fork is
// made. A thread without a scope forks at once when no holder works.
class solver_work_scope {
 public:
  solver_work_scope();
  ~solver_work_scope();
  solver_work_scope(const solver_work_scope&) = delete;
  solver_work_scope& operator=(const solver_work_scope&) = delete;

 private:
  bool outer_;  // a scope within another of the same thread does nothing
};

// The name of what the solves started on this thread are for (a sweep's scenario), while the
// scope lives: the child, a fork of this thread, sees it, so a test's hook can tell solves
// apart that run at once. Empty outside every scope.
class solver_task_scope {
 public:
  explicit solver_task_scope(std::string name);
  ~solver_task_scope();
  solver_task_scope(const solver_task_scope&) = delete;
  solver_task_scope& operator=(const solver_task_scope&) = delete;

 private:
  std::string previous_;
};
const std::string& solver_task();

// The messages' bytes: plain values and vectors of them, in the machine's own layout (the
// child is a fork of the same program).
class wire_writer {
 public:
  template <typename T>
  wire_writer& put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const char*>(&value);
    text_.append(bytes, sizeof value);
    return *this;
  }
  template <typename T>
  wire_writer& put_vector(const std::vector<T>& values) {
    put<std::uint64_t>(values.size());
    for (const T& value : values) {
      put(value);
    }
    return *this;
  }
  wire_writer& put_text(std::string_view text) {
    put<std::uint64_t>(text.size());
    text_.append(text);
    return *this;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Throws std::runtime_error when a message is shorter than what is read from it.
class wire_reader {
 public:
  explicit wire_reader(std::string_view text) : text_(text) {}
  template <typename T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    need(sizeof value);
    std::memcpy(&value, text_.data(), sizeof value);
    text_.remove_prefix(sizeof value);
    return value;
  }
  template <typename T>
  std::vector<T> get_vector() {
    const auto count = get<std::uint64_t>();
    if (count > text_.size() / sizeof(T)) {
      throw std::runtime_error("mensagem do resolvedor incompleta");
    }
    std::vector<T> values(static_cast<std::size_t>(count));
    for (T& value : values) {
      value = get<T>();
    }
    return values;
  }
  std::string get_text() {
    const auto count = get<std::uint64_t>();
    need(count);
    std::string text(text_.substr(0, static_cast<std::size_t>(count)));
    text_.remove_prefix(static_cast<std::size_t>(count));
    return text;
  }

 private:
  void need(std::uint64_t bytes) const {
    if (bytes > text_.size()) {
      throw std::runtime_error("mensagem do resolvedor incompleta");
    }
  }
  std::string_view text_;
};

}  // namespace tolvane
