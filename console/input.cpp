#include "console/input.hpp"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "console/system_reason.hpp"

namespace tolvane {
namespace {

// Thrown out of a failed read: the stream catches it and marks itself bad.
struct read_failed {};

// Reads standard input's descriptor, and notes errno as the first failed read left it.
class failure_noting_input final : public std::streambuf {
 public:
  // errno of the failed read; meaningful once one failed.
  int failure() const { return failure_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    if (failed_) {
      throw read_failed{};
    }
    ssize_t got = 0;
    do {
      got = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      failed_ = true;
      failure_ = errno;
      throw read_failed{};
    }
    if (got == 0) {
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  char buffer_[4096];
  bool failed_ = false;
  int failure_ = 0;
};

void report_unreadable_input(int error_number) {
  std::cerr << "Nao foi possivel ler a entrada padrao: "
            << system_reason(error_number, refused_access::reading_stream) << '\n';
}

}  // namespace

int run_on_standard_input(const std::function<int(std::istream& in)>& program) {
  failure_noting_input noted;
  std::istream in(&noted);
  in.tie(&std::cout);
  const int status = program(in);
  if (status == unreadable_input_status) {
    report_unreadable_input(noted.failure());
  }
  return status;
}

}  // namespace tolvane
