// A test clock for the whole executable that links stepping_clock.cpp: the C library's
// time() is replaced, so every random start of a test draws from a known seed, and each
// call to the clock is one second later than the one before.
#pragma once

#include <cstdint>

namespace tolvane::testing {

// The next call to the clock returns `second`, the one after it `second` + 1, and so on.
void set_stepping_clock(std::int64_t second);

}  // namespace tolvane::testing
