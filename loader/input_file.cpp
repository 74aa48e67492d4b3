/*
 * Reads a whole regular file into memory under a limit on its total bytes and on the bytes of one
 * line. One watch does the counting both for a file read piece by piece and for a text already at
 * hand, so the two are held to the same rules and reported in the same words. The file is opened
 * first and judged by its descriptor, then read to its end; any failure adds a problem and gives
 * no text, not even the part already read.
 */
#include "loader/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "console/system_reason.hpp"

namespace tolvane::loading {

// Once a limit is passed the watch stays refused, so the counts and the line number still describe
// the place where it happened when report is called.
bool limit_watch::take(std::string_view piece) {
  if (file_passed_ || line_passed_) {
    return false;
  }
  for (const char c : piece) {
    // A file of exactly the limit is accepted; the byte after it is refused. Line ends count here,
    // though not towards the length of a line.
    if (++bytes_ > limits_.file_bytes) {
      file_passed_ = true;
      return false;
    }
    if (c == '\n' || c == '\r') {
      // "\r\n" raises the line once, at its first byte. Since last_ outlives the call, this holds
      // even when the pair is split between two pieces.
      if (c == '\r' || last_ != '\r') {
        ++line_;
      }
      line_length_ = 0;
    } else if (++line_length_ > limits_.line_bytes) {
      line_passed_ = true;
      return false;
    }
    last_ = c;
  }
  return true;
}

// Checks a size told in advance without adding it to the bytes counted, so the pieces taken later
// still count from the start.
bool limit_watch::take_size(std::size_t bytes) {
  file_passed_ = file_passed_ || bytes > limits_.file_bytes;
  return !file_passed_;
}

void limit_watch::report(std::string_view file, problem_list& problems) const {
  if (file_passed_) {
    problems.add(file, 0, 0,
                 "o arquivo passa de " + std::to_string(limits_.file_bytes) + " bytes, o limite " +
                     std::string(limits_.file_limit_name));
  } else if (line_passed_) {
    problems.add(
        file, line_, 0,
        "a linha passa de " + std::to_string(limits_.line_bytes) + " bytes, o limite de uma linha");
  }
}

namespace {

// Closes the descriptor when the reading ends, however it ends.
struct open_descriptor {
  int number;
  explicit open_descriptor(int opened) : number(opened) {}
  ~open_descriptor() { ::close(number); }
  // A copy would close the same number a second time, perhaps after the system had given it to
  // another file.
  open_descriptor(const open_descriptor&) = delete;
  open_descriptor& operator=(const open_descriptor&) = delete;
};

// Why a file of this type is no input, or empty for a regular file.
std::string_view not_a_regular_file(mode_t mode) {
  if (S_ISREG(mode)) {
    return {};
  }
  if (S_ISDIR(mode)) {
    return "e uma pasta, nao um arquivo";
  }
  if (S_ISFIFO(mode)) {
    return "e um pipe com nome (FIFO), nao um arquivo";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "e um dispositivo, nao um arquivo";
  }
  if (S_ISSOCK(mode)) {
    return "e um socket, nao um arquivo";
  }
  return "nao e um arquivo comum";
}

std::string cannot_read(int error_number) {
  return "nao foi possivel ler o arquivo: " +
         system_reason(error_number, refused_access::reading_file);
}

}  // namespace

std::optional<std::string> read_input_file(const std::filesystem::path& path,
                                           const text_limits& limits, problem_list& problems) {
  const std::string name = path.string();
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is then told from the
  // descriptor itself, so that what is read is what was checked.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    // These two numbers are worded here because system_reason speaks of a folder for them.
    problems.add_unreadable(
        name, errno == ENOENT || errno == ENOTDIR ? "arquivo nao encontrado" : cannot_read(errno));
    return std::nullopt;
  }
  const open_descriptor descriptor(opened);
  struct stat status {};
  if (::fstat(descriptor.number, &status) != 0) {
    problems.add_unreadable(name, cannot_read(errno));
    return std::nullopt;
  }
  if (const std::string_view why = not_a_regular_file(status.st_mode); !why.empty()) {
    problems.add_unreadable(name, std::string(why));
    return std::nullopt;
  }
  // Non-blocking mode was wanted for the opening alone; it is taken off, with the other flags
  // kept, so that a read waits for data instead of failing with EAGAIN.
  const int flags = ::fcntl(descriptor.number, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor.number, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    problems.add_unreadable(name, cannot_read(errno));
    return std::nullopt;
  }

  limit_watch watch(limits);
  // A negative size would turn into a huge unsigned one in the cast, so it counts as 0.
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  if (!watch.take_size(size)) {
    watch.report(name, problems);
    return std::nullopt;
  }
  // The size is only a hint (a file of /proc tells 0, and a file may grow while read): the
  // watch follows what is read.
  std::string text;
  text.reserve(size + 1);
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const ssize_t count = ::read(descriptor.number, buffer.data(), buffer.size());
    if (count < 0) {
      // A signal came before any byte was read: nothing is lost by reading again.
      if (errno == EINTR) {
        continue;
      }
      problems.add_unreadable(name, cannot_read(errno));
      return std::nullopt;
    }
    if (count == 0) {
      // Only a read of zero bytes, the end of the file, hands the text over.
      return text;
    }
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(count));
    if (!watch.take(piece)) {
      watch.report(name, problems);
      return std::nullopt;
    }
    text += piece;
  }
}

bool within_limits(std::string_view text, std::string_view file, const text_limits& limits,
                   problem_list& problems) {
  limit_watch watch(limits);
  if (watch.take(text)) {
    return true;
  }
  watch.report(file, problems);
  return false;
}

}  // namespace tolvane::loading
