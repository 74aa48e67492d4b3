// libFuzzer target: any bytes as the three texts of an instance (see instance_check.hpp). Any
// exception but load_error escapes and is reported by libFuzzer as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/instance_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string finding = tolvane::testing::check_instance_input({data, size});
  if (!finding.empty()) {
    std::fprintf(stderr, "instance check failed: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
