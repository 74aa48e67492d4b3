// A soak in one process: thousands of random starts and annealing runs of each edition, in
// one long dialogue, on the quick profile. The memory in use is noted every time the main
// menu is shown; from the first menu to the last it must not change by a single byte, and
// after the dialogue it must be what it was before. A short dialogue runs first, so that
// the allocator's caches of freed blocks (counted as in use) hold what the soak reuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "console/planner.hpp"
#include "testkit/stepping_clock.hpp"
#include "tests/support/quick_profile.hpp"
#include "tests/support/under_asan.hpp"

#if defined(TOLVANE_UNDER_ASAN)
// From the sanitizer's allocator interface, whose header not every compiler ships.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace tolvane::testing {
namespace {

// Bytes handed out by the allocator and not yet given back. The sanitizer's allocator
// replaces the C library's, so under it the sanitizer keeps the count.
std::size_t memory_in_use() {
#if defined(TOLVANE_UNDER_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

constexpr std::string_view main_menu_header = "\n***************Menu Principal";

// Drops what the dialogue prints, noting the memory in use at every main menu. It has no
// buffer, so every text reaches xsputn whole; the notes are reserved ahead, so taking one
// allocates nothing.
class menu_sampler : public std::streambuf {
 public:
  explicit menu_sampler(std::size_t expected_menus) { samples_.reserve(expected_menus + 1); }
  const std::vector<std::size_t>& samples() const { return samples_; }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (std::string_view(text, static_cast<std::size_t>(count)).starts_with(main_menu_header) &&
        samples_.size() < samples_.capacity()) {
      samples_.push_back(memory_in_use());
    }
    return count;
  }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }

 private:
  std::vector<std::size_t> samples_;
};

struct soak_case {
  const char* name;
  const edition_profile& edition;
};

// Each cycle: a random start, then two annealing runs, the second from the first's best.
constexpr int cycles = 1000;
constexpr std::string_view cycle = "1 1 2 2\n";
constexpr std::size_t menus_per_cycle = 3;

TEST(soak, memory_in_use_never_grows_over_thousands_of_actions) {
  const soak_case cases[] = {{"first edition", target_edition}, {"second edition", band_edition}};
  for (const soak_case& c : cases) {
    const edition_profile profile = quick_profile(c.edition);
    set_stepping_clock(1'700'000'000);
    std::string script(cycle);
    script += "0\n";
    std::istringstream warm_up_in(script);
    std::ostringstream warm_up_out;
    ASSERT_EQ(run_planner(profile, warm_up_in, warm_up_out), 0) << c.name;

    script.clear();
    for (int i = 0; i < cycles; ++i) {
      script += cycle;
    }
    script += "0\n";
    std::istringstream in(script);
    const std::size_t expected_menus = menus_per_cycle * cycles + 1;
    menu_sampler sampler(expected_menus);
    std::ostream out(&sampler);

    const std::size_t before = memory_in_use();
    EXPECT_EQ(run_planner(profile, in, out), 0) << c.name;
    const std::size_t after = memory_in_use();

    const std::vector<std::size_t>& samples = sampler.samples();
    ASSERT_EQ(samples.size(), expected_menus) << c.name << ": the dialogue did not run whole";
    for (std::size_t menu = 1; menu < samples.size(); ++menu) {
      ASSERT_EQ(samples[menu], samples[0]) << c.name << ": memory grew by main menu " << menu;
    }
    EXPECT_EQ(after, before) << c.name << ": memory left after the dialogue";
  }
}

}  // namespace
}  // namespace tolvane::testing
