// Standard output that cannot be written is a failure of its own: the programs stop at the
// first write or flush of it that fails, say why on standard error, and end with a status
// of its own instead of claiming success for a report nobody got.
#pragma once

#include <functional>
#include <ostream>

namespace tolvane {

// Exit status when standard output could not be written (0 is success, 1 running out of
// memory, 2 a bad argument of the optimum tool).
inline constexpr int unwritable_output_status = 3;

// Runs `program` on a stream into standard output and flushes that stream at the end. When
// a write or a flush failed, prints one line on standard error that says standard output
// could not be written and why, and returns unwritable_output_status; otherwise returns what
// `program` returned. The stream has no buffer of its own: bytes reach standard output when
// and in the order they would through std::cout, with which they mix (the out-of-memory
// message is written to std::cout directly).
int run_on_standard_output(const std::function<int(std::ostream& out)>& program);

}  // namespace tolvane
