// Standard input that cannot be read is a failure of its own, apart from its end: the
// dialogue ends at the first read that fails, as it does at the end of input, but the
// programs then say why on standard error and end with a status of their own instead of
// taking the failure for the user's last word.
#pragma once

#include <functional>
#include <istream>

namespace tolvane {

// Exit status when standard input could not be read (3 is standard output that could not
// be written).
inline constexpr int unreadable_input_status = 4;

// Runs `program` on a stream from standard input. A read that fails, rather than finding
// the end of the input, leaves the stream bad (`bad()`, as the standard library marks a
// read error of its own streams) with nothing more to read. When `program` returns
// unreadable_input_status, prints one line on standard error that says standard input could
// not be read and why; returns what `program` returned. The stream reads the descriptor as
// std::cin would, as much as it holds at a time, and flushes std::cout before it waits, as
// std::cin does.
int run_on_standard_input(const std::function<int(std::istream& in)>& program);

}  // namespace tolvane
