#include "cli/provisional_name.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace tolvane {

// Fixed slots, each an atomic pointer to a name that lives as long as its registration, so
// that the signal handler can read them.
struct name_slot {
  std::atomic<const char*> path{nullptr};
  std::atomic<name_kind> kind{name_kind::file};
};

namespace {

constexpr std::size_t most_names = 64;
std::array<name_slot, most_names> registered_names;

// Files first, then folders, so that a folder made for the set is empty when it goes.
void remove_registered_names() noexcept {
  for (const name_kind pass : {name_kind::file, name_kind::folder}) {
    for (name_slot& slot : registered_names) {
      const char* path = slot.path.load();
      if (path != nullptr && slot.kind.load() == pass) {
        if (pass == name_kind::file) {
          ::unlink(path);
        } else {
          ::rmdir(path);
        }
      }
    }
  }
}

constexpr std::array ending_signals{SIGINT, SIGTERM, SIGHUP};

// The thread that writes; a signal another thread takes is passed on to it.
std::atomic<pid_t> writing_thread{0};

void on_ending_signal(int signal) {
  const int saved_error = errno;
  const pid_t writer = writing_thread.load();
  if (writer != 0 && writer != ::gettid()) {
    // The writing thread acts on it, at once or, in a commit, once the renames are done.
    ::tgkill(::getpid(), writer, signal);
    errno = saved_error;
    return;
  }
  remove_registered_names();
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  ::sigaction(signal, &usual, nullptr);
  // Held while the handler runs: delivered, with the default action, as it returns.
  ::raise(signal);
}

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : ending_signals) {
    sigaddset(&set, signal);
  }
  return set;
}

struct saved_action {
  bool taken = false;
  struct sigaction action {};
};

struct scope_state {
  std::recursive_mutex mutex;
  int depth = 0;
  std::array<saved_action, ending_signals.size() + 1> saved{};  // SIGXFSZ last
};

scope_state& state() {
  static scope_state shared;
  return shared;
}

// Only a signal at its default action is taken over.
void take_over(int signal, const struct sigaction& action, saved_action& saved) {
  saved.taken = false;
  if (::sigaction(signal, nullptr, &saved.action) == 0 &&
      (saved.action.sa_flags & SA_SIGINFO) == 0 && saved.action.sa_handler == SIG_DFL) {
    saved.taken = ::sigaction(signal, &action, nullptr) == 0;
  }
}

void give_back(int signal, const saved_action& saved) {
  if (saved.taken) {
    ::sigaction(signal, &saved.action, nullptr);
  }
}

}  // namespace

provisional_name::provisional_name(std::filesystem::path path, name_kind kind)
    : path_(std::move(path)), kind_(kind) {
  for (name_slot& slot : registered_names) {
    if (slot.path.load() == nullptr) {
      slot.kind.store(kind_);
      slot.path.store(path_.c_str());
      slot_ = &slot;
      return;
    }
  }
  // Never more than a few names per file of a set: running out is a fault of the program.
  remove_now();
  throw std::logic_error("provisional_name: too many names at once");
}

provisional_name::~provisional_name() {
  if (slot_ != nullptr) {
    remove();
  }
}

void provisional_name::keep() noexcept {
  slot_->path.store(nullptr);
  slot_ = nullptr;
}

void provisional_name::remove() noexcept {
  remove_now();
  keep();
}

int provisional_name::remove_or_error() noexcept {
  const int result = kind_ == name_kind::file ? ::unlink(path_.c_str()) : ::rmdir(path_.c_str());
  const int error = result != 0 && errno != ENOENT ? errno : 0;
  keep();
  return error;
}

void provisional_name::remove_now() const noexcept {
  if (kind_ == name_kind::file) {
    ::unlink(path_.c_str());
  } else {
    ::rmdir(path_.c_str());
  }
}

signals_held::signals_held() {
  const sigset_t held = ending_signal_set();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

signals_held::~signals_held() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

write_scope::write_scope() : lock_(state().mutex) {
  if (state().depth++ > 0) {
    return;
  }
  writing_thread.store(::gettid());
  struct sigaction ours {};
  ours.sa_handler = on_ending_signal;
  ours.sa_mask = ending_signal_set();
  ours.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < ending_signals.size(); ++i) {
    take_over(ending_signals[i], ours, state().saved[i]);
  }
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  take_over(SIGXFSZ, ignored, state().saved.back());
}

write_scope::~write_scope() {
  if (--state().depth > 0) {
    return;
  }
  for (std::size_t i = 0; i < ending_signals.size(); ++i) {
    give_back(ending_signals[i], state().saved[i]);
  }
  give_back(SIGXFSZ, state().saved.back());
  writing_thread.store(0);
}

}  // namespace tolvane
