// What a write of the command's files has made and must take back. Every temporary, backup
// and probe name and every folder a write makes is a provisional_name until the write hands
// it over, and a signal that ends the program (SIGINT, SIGTERM, SIGHUP) while a write is under
// way removes them all before the program ends by that signal. Only the writer
// (whole_file.cpp) uses these.
#pragma once

#include <signal.h>

#include <filesystem>
#include <mutex>

namespace tolvane {

enum class name_kind { file, folder };

struct name_slot;  // an entry of the table, in provisional_name.cpp

// A name a write has made, in a table the signal handler reads: removed by the destructor (or
// by the handler) unless keep() hands it over. Made with the signals held, so that it is in
// the table exactly while it exists and is the write's.
class provisional_name {
 public:
  provisional_name(std::filesystem::path path, name_kind kind);
  ~provisional_name();
  provisional_name(const provisional_name&) = delete;
  provisional_name& operator=(const provisional_name&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Handed over: the name stays (a temporary renamed onto its target, a folder holding the
  // set, a backup that is the only copy left of an old file).
  void keep() noexcept;
  // Removed first, taken off the table after: a signal in between only removes it again.
  void remove() noexcept;
  // The same, telling errno when the name could not be removed (0 when it is gone).
  int remove_or_error() noexcept;

 private:
  void remove_now() const noexcept;

  std::filesystem::path path_;
  name_kind kind_;
  name_slot* slot_ = nullptr;
};

// The ending signals wait on this thread while the object lives; one that came meanwhile is
// delivered when it goes.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t previous_{};
};

// While a write is under way, one at a time in the process (nested scopes are one): the ending
// signals remove the provisional names before they end the program (where they would end it:
// a signal the program ignores, as under nohup, stays ignored; one another thread takes is
// passed on to the writing thread), and SIGXFSZ is ignored, so that a file-size limit fails
// the write (EFBIG) instead of ending the program halfway.
class write_scope {
 public:
  write_scope();
  ~write_scope();
  write_scope(const write_scope&) = delete;
  write_scope& operator=(const write_scope&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace tolvane
