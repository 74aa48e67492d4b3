// The planner's dialogue on standard input and output, as the real programs run it, with
// a heap that refuses one chosen request of the storage helpers:
//
//   failing_storage_driver EDITION N
//
// EDITION is "target" (the first edition) or "band" (the second), on its quick profile; the
// N-th block the storage helpers ask for is refused (0 refuses none). The link wraps malloc
// for the objects of this program alone (-Wl,--wrap=malloc): the storage helpers are the
// only code here that calls it, while the C++ library and the sanitizers keep the real one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/planner.hpp"
#include "tests/support/quick_profile.hpp"

namespace {

std::int64_t refused_request = 0;
std::int64_t requests = 0;

}  // namespace

extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size) {
  if (++requests == refused_request) {
    return nullptr;
  }
  return __real_malloc(size);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const std::string_view edition = argv[1];
  refused_request = std::strtoll(argv[2], nullptr, 10);
  const tolvane::edition_profile profile = tolvane::testing::quick_profile(
      edition == "target" ? tolvane::target_edition : tolvane::band_edition);
  return tolvane::run_planner(profile);
}
