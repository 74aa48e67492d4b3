#include "testkit/stepping_clock.hpp"

#include <ctime>

namespace {

// Any fixed start will do; this one is a plausible calendar time.
std::time_t next_second = 1'700'000'000;

}  // namespace

namespace tolvane::testing {

void set_stepping_clock(std::int64_t second) {
  next_second = second;  // time_t is 64 bits wide here
}

}  // namespace tolvane::testing

// Defined in the executable, this time() takes the place of the C library's for every
// caller linked into it, the random start among them.
extern "C" std::time_t time(std::time_t* result) noexcept {
  const std::time_t now = next_second++;
  if (result != nullptr) {
    *result = now;
  }
  return now;
}
