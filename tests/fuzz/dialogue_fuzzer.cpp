// libFuzzer target: any bytes as a whole dialogue of either edition, every promise of the
// dialogue checked on the output; a broken one aborts with what was wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/dialogue_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string finding = tolvane::testing::check_fuzz_input({data, size});
  if (!finding.empty()) {
    std::fprintf(stderr, "dialogue check failed: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
