#include "cli/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "console/system_reason.hpp"

namespace tolvane {
namespace {

// One temporary file, removed unless it was renamed onto its name.
struct staged_file {
  std::filesystem::path temporary;
  const file_text* file = nullptr;
};

std::filesystem::path temporary_name(const std::filesystem::path& path, int attempt) {
  static std::atomic<unsigned> counter{0};
  const unsigned number = counter.fetch_add(1, std::memory_order_relaxed);
  // Built by appends: GCC 12 warns falsely (-Wrestrict) on a literal + string chain here.
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".tmp-";
  hidden += std::to_string(getpid());
  hidden += '-';
  hidden += std::to_string(number);
  hidden += '-';
  hidden += std::to_string(attempt);
  std::filesystem::path name = path;
  name.replace_filename(hidden);
  return name;
}

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
  throw output_file_error(file, error,
                          file.string() + ": nao foi possivel gravar: " +
                              system_reason(error, refused_access::writing_file));
}

void write_all(int descriptor, const std::string& text, const std::filesystem::path& file) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(descriptor, text.data() + written, text.size() - written);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(file, errno);
    }
    written += static_cast<std::size_t>(put);
  }
}

// Creates, writes, flushes to the device and closes a temporary file beside `file.path`.
std::filesystem::path stage(const file_text& file) {
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::filesystem::path temporary = temporary_name(file.path, attempt);
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) {
        continue;
      }
      fail(file.path, errno);
    }
    try {
      write_all(descriptor, file.text, file.path);
      if (::fsync(descriptor) != 0) {
        fail(file.path, errno);
      }
    } catch (...) {
      ::close(descriptor);
      ::unlink(temporary.c_str());
      throw;
    }
    if (::close(descriptor) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      fail(file.path, error);
    }
    return temporary;
  }
  fail(file.path, EEXIST);
}

}  // namespace

output_file_error::output_file_error(std::filesystem::path failed_file, int error,
                                     const std::string& message)
    : std::runtime_error(message), file(std::move(failed_file)), error_number(error) {}

void write_whole(std::span<const file_text> files) {
  std::vector<staged_file> staged;
  const auto remove_staged = [&staged] {
    for (const staged_file& file : staged) {
      ::unlink(file.temporary.c_str());
    }
  };
  try {
    for (const file_text& file : files) {
      staged.push_back({stage(file), &file});
    }
  } catch (...) {
    remove_staged();
    throw;
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (::rename(staged[i].temporary.c_str(), staged[i].file->path.c_str()) != 0) {
      const int error = errno;
      for (std::size_t done = 0; done < i; ++done) {
        ::unlink(staged[done].file->path.c_str());
      }
      for (std::size_t left = i; left < staged.size(); ++left) {
        ::unlink(staged[left].temporary.c_str());
      }
      fail(staged[i].file->path, error);
    }
  }
}

void write_whole(const std::filesystem::path& path, const std::string& text) {
  const file_text file{path, text};
  write_whole(std::span<const file_text>(&file, 1));
}

}  // namespace tolvane
