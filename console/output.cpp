#include "console/output.hpp"

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "console/system_reason.hpp"

namespace tolvane {
namespace {

// Hands every byte straight on to `target` and notes errno as the first refused write or
// flush left it, before anything run after it (an exponential in the search) can change it.
class failure_noting_buffer final : public std::streambuf {
 public:
  explicit failure_noting_buffer(std::streambuf& target) : target_(target) {}

  // errno of the first refusal; 0 when there was none, or when it set no errno.
  int first_failure() const { return first_failure_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    errno = 0;
    const int_type put = target_.sputc(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(put, traits_type::eof())) {
      note_failure();
    }
    return put;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    errno = 0;
    const std::streamsize put = target_.sputn(text, count);
    if (put != count) {
      note_failure();
    }
    return put;
  }

  int sync() override {
    errno = 0;
    const int result = target_.pubsync();
    if (result != 0) {
      note_failure();
    }
    return result;
  }

 private:
  void note_failure() {
    if (!failed_) {
      failed_ = true;
      first_failure_ = errno;
    }
  }

  std::streambuf& target_;
  bool failed_ = false;
  int first_failure_ = 0;
};

void report_unwritable_output(int error_number) {
  std::cerr << "Nao foi possivel escrever na saida padrao: "
            << system_reason(error_number, refused_access::writing_stream) << '\n';
}

}  // namespace

int run_on_standard_output(const std::function<int(std::ostream& out)>& program) {
  failure_noting_buffer noted(*std::cout.rdbuf());
  std::ostream out(&noted);
  const int status = program(out);
  out.flush();
  if (!out) {
    report_unwritable_output(noted.first_failure());
    return unwritable_output_status;
  }
  return status;
}

}  // namespace tolvane
