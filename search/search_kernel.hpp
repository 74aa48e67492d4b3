// The kernel the programs search with: the certified kernel; in the checking build
// (TOLVANE_CHECK_DECISIONS) the certified and the exact kernel side by side; in the
// benchmarks' yardstick programs (TOLVANE_EXACT_SEARCH) the exact kernel alone.
#pragma once

#if defined(TOLVANE_CHECK_DECISIONS)
#include "search/checked_kernel.hpp"
#elif defined(TOLVANE_EXACT_SEARCH)
#include "search/exact_kernel.hpp"
#else
#include "search/certified_kernel.hpp"
#endif

namespace tolvane {

#if defined(TOLVANE_CHECK_DECISIONS)
template <typename Rule>
using search_kernel = checked_kernel<Rule>;
#elif defined(TOLVANE_EXACT_SEARCH)
template <typename Rule>
using search_kernel = exact_kernel<Rule>;
#else
template <typename Rule>
using search_kernel = certified_kernel<Rule>;
#endif

}  // namespace tolvane
