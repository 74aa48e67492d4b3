/*
 * Names the decision on stderr and aborts when an answer from bounds contradicts the exact one.
 */
#include "search/accelerator.hpp"

#include <cstdio>
#include <cstdlib>

namespace tolvane {

void detail::report_uncertified_decision(const char* decision) {
  std::fprintf(stderr, "tolvane: a decision taken from fo bounds differs from the exact one (%s)\n",
               decision);
  std::abort();
}

}  // namespace tolvane
